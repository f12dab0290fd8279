// Faults the tool meets in the field, injected with LD_PRELOAD so that they
// happen even when the tests run as root. Every setting it reads, each an
// environment variable:
//
// Listings, deletions and memory:
//
// VARSWEEP_FAIL_LISTING=NAME:K
//   A directory opened (opendir, open or openat) whose last path component
//   is NAME (ASCII letter case ignored) returns K entries other than "." and
//   "..", then reading it (readdir or getdents64, also of a duplicate read
//   through fdopendir) fails with EIO: a listing that breaks part way, or at
//   once with K = 0.
// VARSWEEP_NO_TYPES=1
//   Every entry read comes with the type DT_UNKNOWN, as on file systems that
//   report none.
// VARSWEEP_INTERRUPT_AFTER=N:SIGNAL
//   Right after the N-th successful unlinkat the process sends itself
//   SIGNAL (a number): an interrupt in the middle of a run.
// VARSWEEP_SWAP=NAME:TARGET
//   The first time a directory whose last path component is exactly NAME is
//   opened, it is first renamed to NAME.swapped and a symbolic link to TARGET
//   put in its place: a directory swapped for a link while a run is under
//   way, at the worst moment.
// VARSWEEP_KILL_AT_OPEN=NAME
//   Opening a directory (opendir, or open or openat with O_DIRECTORY) whose
//   last path component is exactly NAME first sends the process SIGKILL:
//   what the run had written until then is all its readers get.
// VARSWEEP_VANISH=NAME
//   unlink (or unlinkat) of a path whose last component is exactly NAME first
//   removes the file, as the host rewriting its files would, and then does the
//   unlink it was asked for, which finds nothing.
// VARSWEEP_REALLOC_LIMIT=N
//   realloc asked for more than N bytes fails with ENOMEM: memory that
//   cannot be had when the add-on index grows.
//
// Directories looked at (fstat) as the walk opens them:
//
// VARSWEEP_MOVE=NAME:FROM:TO
//   The first time the tool looks at an open directory (fstat) whose last
//   path component is exactly NAME, which it does right after opening it,
//   FROM is first renamed to TO (absolute paths): a directory moved out of
//   the tree while the walk is below it.
// VARSWEEP_SAME_INODE=PATH
//   fstat of a directory open at exactly PATH (absolute, as the system
//   resolves it) reports the device and inode number that the first such
//   fstat found: a directory removed and made anew gets its old file
//   number every time, as ext4 often gives it.
//
// The standard streams, standard input and signals:
//
// VARSWEEP_WRITE_FAULT=N:SIGNAL:ERRNO
//   The N-th write to standard output first sends the process SIGNAL (a
//   number, 0 for none), then fails with ERRNO (a number; 0 writes as
//   asked): a terminal that hangs up while the report is written, or a
//   write a signal interrupts.
// VARSWEEP_SIGNAL_WHEN_FULL=SIGNAL or SIGNAL:MS
//   The first write to standard output that finds it unable to take more
//   (a pipe nobody reads) fills it to the brim with line feeds, sends the
//   process SIGNAL, waits MS milliseconds (0 without), then waits in the
//   write as asked: a stop signal that comes just after the report looked
//   at its stop flag and before its write began to wait, or long before.
// VARSWEEP_HALVE_WRITES=1
//   Every second write to standard output or standard error takes only the
//   first half of its bytes (at least one) and says so, as a pipe or a
//   terminal may: the caller must send the rest, not the start again.
// VARSWEEP_WAKE_LOG=FILE
//   Each write to standard output that a signal ended early (EINTR, or
//   fewer bytes than asked) appends to FILE a line with the number of the
//   signal whose handler ran last while it waited: which signal woke a
//   write blocked on the report. The tool's handlers are wrapped for that
//   (sigaction), and called as installed.
// VARSWEEP_INPUT_TAKEN=1
//   The first read of standard input fails with EAGAIN, as when another
//   program sharing an input in non-blocking mode read its bytes first.
// VARSWEEP_POLL_LOG=FILE
//   Each poll appends to FILE a line per descriptor it asks about, "FD
//   EVENTS TIMEOUT" with EVENTS the names of what it waits for (IN, OUT, or
//   the number of anything else), joined with "|", and TIMEOUT the longest
//   it may wait, in milliseconds: what a wait asked for, which the time it
//   took does not tell.
// VARSWEEP_STILL_CLOCK=1
//   clock_gettime of CLOCK_MONOTONIC always gives the time its first call
//   gave: a time limit measured on that clock never runs out by itself.
//
// The trash's renames, links, directories and descriptors:
//
// VARSWEEP_DIR_AT_RENAME=NAME or NAME:taken
//   The first rename (renameat2 or renameat) of an entry named exactly NAME
//   first replaces it by a directory holding a file "inside.txt": another
//   program putting a directory in a file's place at the worst moment. With
//   ":taken", a file named NAME is put in its place again right after the
//   rename, so that nothing can be moved back there.
// VARSWEEP_RENAME_BEFORE_MOVE=N:FROM:TO
//   Right before the N-th rename of an entry whose name ends in ".lua", the
//   directory FROM is renamed to TO (both absolute paths): a user renaming
//   an account folder while a run moves its files.
// VARSWEEP_KILL_AT_WRITE=N
//   The N-th write to a descriptor other than standard output and standard
//   error writes half of its bytes, then the process sends itself SIGKILL.
// VARSWEEP_NO_LINKS=1
//   linkat fails with EPERM, as on a file system without hard links.
// VARSWEEP_NO_NOREPLACE=1
//   renameat2 with flags fails with EINVAL, as on a file system that refuses
//   RENAME_NOREPLACE.
// VARSWEEP_FILL_DESCRIPTORS_AT=NAME
//   mkdirat of an entry named NAME first takes every free descriptor (for
//   the rest of the run): a run that runs out just as it makes a trash.
// VARSWEEP_DIR_AT_MKDIR=NAME:PATH
//   The first mkdirat of an entry named NAME first replaces the file PATH
//   (absolute) by a directory holding a file "inside.txt". The home trash's
//   "info" is made (or found made) on the first move, just before the move
//   looks at its file: another program putting a directory in the file's
//   place after the listing and before the look.
// VARSWEEP_RENAME_LOG=FILE
//   Every rename (renameat2 or renameat) is appended to FILE as a line
//   "OLD -> NEW", each as the call names it: what a run moved, even when
//   the end state hides it.
//
// Kept free of the C++ runtime and of sanitizers: it is loaded into a tool
// that may be built either way.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

using opendir_fn = DIR* (*)(const char*);
using closedir_fn = int (*)(DIR*);
using readdir_fn = dirent* (*)(DIR*);
using readdir64_fn = dirent64* (*)(DIR*);
using unlink_fn = int (*)(const char*);
using unlinkat_fn = int (*)(int, const char*, int);
using realloc_fn = void* (*)(void*, std::size_t);
using openat_fn = int (*)(int, const char*, int, ...);
using open_fn = int (*)(const char*, int, ...);
using close_fn = int (*)(int);
using getdents64_fn = ssize_t (*)(int, void*, std::size_t);

template <class Fn>
Fn next_definition(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The listings being broken; a tool holds one per level of its walk.
struct failing_listing {
    DIR* dir;
    long left;
};
failing_listing failing[64];

// The same for listings read with getdents64, by descriptor.
struct failing_descriptor {
    int fd;
    long left;
};
failing_descriptor failing_fds[64] = {};
bool failing_fds_ready = false;

const char* last_component(const char* path)
{
    std::size_t len = std::strlen(path);
    while (len > 1 && path[len - 1] == '/')
        --len;
    std::size_t start = len;
    while (start > 0 && path[start - 1] != '/')
        --start;
    static char component[256];
    std::size_t n = len - start < sizeof component - 1 ? len - start : sizeof component - 1;
    std::memcpy(component, path + start, n);
    component[n] = '\0';
    return component;
}

bool same_nocase(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 0x20);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 0x20);
        if (x != y)
            return false;
    }
    return true;
}

// The entry budget for a listing of path, or -1 when it is not to fail.
long budget_for(const char* path)
{
    const char* failing = std::getenv("VARSWEEP_FAIL_LISTING");
    if (failing == nullptr)
        return -1;
    const char* colon = std::strrchr(failing, ':');
    if (colon == nullptr)
        return -1;
    const char* name = last_component(path);
    std::size_t len = static_cast<std::size_t>(colon - failing);
    if (std::strlen(name) != len || !same_nocase(name, failing, len))
        return -1;
    return std::strtol(colon + 1, nullptr, 10);
}

failing_listing* find_failing(DIR* dir)
{
    for (failing_listing& f : failing) {
        if (f.dir == dir && dir != nullptr)
            return &f;
    }
    return nullptr;
}

bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool no_types()
{
    const char* v = std::getenv("VARSWEEP_NO_TYPES");
    return v != nullptr && v[0] == '1';
}

// Shared by readdir and readdir64: passes entries through until the
// listing's budget is spent, then fails.
template <class Entry>
Entry* read_through(DIR* dir, Entry* (*next)(DIR*))
{
    failing_listing* f = find_failing(dir);
    if (f == nullptr) {
        Entry* e = next(dir);
        if (e != nullptr && no_types())
            e->d_type = DT_UNKNOWN;
        return e;
    }
    // With the budget spent even the end of the listing is an error.
    Entry* e = next(dir);
    if (e != nullptr && is_dot_or_dot_dot(e->d_name))
        return e;
    if (f->left > 0) {
        if (e != nullptr)
            --f->left;
        return e;
    }
    errno = EIO;
    return nullptr;
}

void remember_failing_fd(int fd, const char* path)
{
    if (!failing_fds_ready) {
        for (failing_descriptor& f : failing_fds)
            f.fd = -1;
        failing_fds_ready = true;
    }
    long budget = fd >= 0 ? budget_for(path) : -1;
    if (budget < 0)
        return;
    for (failing_descriptor& f : failing_fds) {
        if (f.fd < 0) {
            f = {fd, budget};
            return;
        }
    }
}

failing_descriptor* find_failing_fd(int fd)
{
    if (!failing_fds_ready || fd < 0)
        return nullptr;
    for (failing_descriptor& f : failing_fds) {
        if (f.fd == fd)
            return &f;
    }
    return nullptr;
}

// Swaps the directory path (relative to dir_fd) for a link, once, when its
// last component is the one named in VARSWEEP_SWAP.
void swap_if_asked(int dir_fd, const char* path)
{
    static bool swapped = false;
    const char* swap = std::getenv("VARSWEEP_SWAP");
    const char* colon = swap != nullptr ? std::strchr(swap, ':') : nullptr;
    if (swapped || colon == nullptr)
        return;
    const char* name = last_component(path);
    if (std::strlen(name) != static_cast<std::size_t>(colon - swap) || std::strncmp(name, swap, colon - swap) != 0)
        return;
    swapped = true;
    char moved[4096];
    std::snprintf(moved, sizeof moved, "%s.swapped", path);
    renameat(dir_fd, path, dir_fd, moved);
    symlinkat(colon + 1, dir_fd, path);
}

// Ends the process at once when path's last component is the one named in
// VARSWEEP_KILL_AT_OPEN.
void kill_if_asked(const char* path)
{
    const char* name = std::getenv("VARSWEEP_KILL_AT_OPEN");
    if (name != nullptr && std::strcmp(last_component(path), name) == 0)
        kill(getpid(), SIGKILL);
}

// Passes getdents64 entries through until the descriptor's budget is spent:
// the batch is cut there and the next read fails.
ssize_t cut_batch(failing_descriptor* f, char* buffer, ssize_t got)
{
    if (got == 0) {
        if (f->left > 0)
            return 0;
        errno = EIO;
        return -1;
    }
    for (ssize_t at = 0; at < got;) {
        auto* d = reinterpret_cast<dirent64*>(buffer + at);
        if (!is_dot_or_dot_dot(d->d_name)) {
            if (f->left == 0) {
                if (at > 0)
                    return at;
                errno = EIO;
                return -1;
            }
            --f->left;
        }
        at += d->d_reclen;
    }
    return got;
}

// The mode an open that creates a file was given, 0 for any other.
mode_t mode_of(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int openat(int dir_fd, const char* path, int flags, ...)
{
    static openat_fn next = next_definition<openat_fn>("openat");
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if ((flags & O_DIRECTORY) != 0) {
        kill_if_asked(path);
        swap_if_asked(dir_fd, path);
    }
    int fd = next(dir_fd, path, flags, mode);
    if ((flags & O_DIRECTORY) != 0)
        remember_failing_fd(fd, path);
    return fd;
}

int openat64(int dir_fd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    return openat(dir_fd, path, flags, mode);
}

int open(const char* path, int flags, ...)
{
    static open_fn next = next_definition<open_fn>("open");
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if ((flags & O_DIRECTORY) != 0)
        kill_if_asked(path);
    int fd = next(path, flags, mode);
    if ((flags & O_DIRECTORY) != 0)
        remember_failing_fd(fd, path);
    return fd;
}

int close(int fd)
{
    static close_fn next = next_definition<close_fn>("close");
    if (failing_descriptor* f = find_failing_fd(fd))
        f->fd = -1;
    return next(fd);
}

ssize_t getdents64(int fd, void* buffer, std::size_t size)
{
    static getdents64_fn next = next_definition<getdents64_fn>("getdents64");
    ssize_t got = next(fd, buffer, size);
    if (got > 0 && no_types()) {
        for (ssize_t at = 0; at < got;) {
            auto* d = reinterpret_cast<dirent64*>(static_cast<char*>(buffer) + at);
            d->d_type = DT_UNKNOWN;
            at += d->d_reclen;
        }
    }
    failing_descriptor* f = find_failing_fd(fd);
    if (f == nullptr || got < 0)
        return got;
    return cut_batch(f, static_cast<char*>(buffer), got);
}

DIR* opendir(const char* path)
{
    static opendir_fn next = next_definition<opendir_fn>("opendir");
    kill_if_asked(path);
    swap_if_asked(AT_FDCWD, path);
    DIR* dir = next(path);
    long budget = dir != nullptr ? budget_for(path) : -1;
    if (budget >= 0) {
        for (failing_listing& f : failing) {
            if (f.dir == nullptr) {
                f = {dir, budget};
                break;
            }
        }
    }
    return dir;
}

int closedir(DIR* dir)
{
    static closedir_fn next = next_definition<closedir_fn>("closedir");
    if (failing_listing* f = find_failing(dir))
        f->dir = nullptr;
    return next(dir);
}

dirent* readdir(DIR* dir)
{
    static readdir_fn next = next_definition<readdir_fn>("readdir");
    return read_through(dir, next);
}

dirent64* readdir64(DIR* dir)
{
    static readdir64_fn next = next_definition<readdir64_fn>("readdir64");
    return read_through(dir, next);
}

int unlink(const char* path)
{
    static unlink_fn next = next_definition<unlink_fn>("unlink");
    const char* vanish = std::getenv("VARSWEEP_VANISH");
    if (vanish != nullptr && std::strcmp(last_component(path), vanish) == 0)
        next(path);
    return next(path);
}

// The tool removes a file of the directory it is listing relative to that
// directory.
int unlinkat(int dir_fd, const char* path, int flags)
{
    static unlinkat_fn next = next_definition<unlinkat_fn>("unlinkat");
    static long done = 0;
    const char* vanish = std::getenv("VARSWEEP_VANISH");
    if (vanish != nullptr && std::strcmp(last_component(path), vanish) == 0)
        next(dir_fd, path, flags);
    int result = next(dir_fd, path, flags);
    const char* interrupt = std::getenv("VARSWEEP_INTERRUPT_AFTER");
    const char* colon = interrupt != nullptr ? std::strchr(interrupt, ':') : nullptr;
    if (result == 0 && colon != nullptr && ++done == std::strtol(interrupt, nullptr, 10))
        kill(getpid(), static_cast<int>(std::strtol(colon + 1, nullptr, 10)));
    return result;
}

void* realloc(void* ptr, std::size_t size)
{
    static realloc_fn next = next_definition<realloc_fn>("realloc");
    const char* limit = std::getenv("VARSWEEP_REALLOC_LIMIT");
    if (limit != nullptr && size > static_cast<std::size_t>(std::strtoul(limit, nullptr, 10))) {
        errno = ENOMEM;
        return nullptr;
    }
    return next(ptr, size);
}

} // extern "C"

// The portable listing (fdopendir and readdir, as macOS runs it, built on
// Linux with VARSWEEP_PORTABLE_LISTING) reads a duplicate of a listing's
// descriptor: the duplicate fails as the descriptor would, and once it is
// a DIR the budget goes with the DIR (closedir closes the descriptor
// without passing through close above).
using dup_fn = int (*)(int);
using fdopendir_fn = DIR* (*)(int);

void remember_failing_dir(DIR* dir, long budget)
{
    for (failing_listing& f : failing) {
        if (f.dir == nullptr) {
            f = {dir, budget};
            return;
        }
    }
}

extern "C" {

int dup(int fd)
{
    static dup_fn next = next_definition<dup_fn>("dup");
    int copy = next(fd);
    failing_descriptor* f = find_failing_fd(fd);
    if (copy < 0 || f == nullptr)
        return copy;
    long budget = f->left;
    for (failing_descriptor& slot : failing_fds) {
        if (slot.fd < 0) {
            slot = {copy, budget};
            break;
        }
    }
    return copy;
}

DIR* fdopendir(int fd)
{
    static fdopendir_fn next = next_definition<fdopendir_fn>("fdopendir");
    DIR* dir = next(fd);
    failing_descriptor* f = find_failing_fd(fd);
    if (dir != nullptr && f != nullptr) {
        remember_failing_dir(dir, f->left);
        f->fd = -1;
    }
    return dir;
}

} // extern "C"
// The faults of the standard streams and signals (VARSWEEP_WRITE_FAULT,
// VARSWEEP_SIGNAL_WHEN_FULL, VARSWEEP_HALVE_WRITES, VARSWEEP_WAKE_LOG,
// VARSWEEP_INPUT_TAKEN): see the list at the top.
namespace {

using write_fn = ssize_t (*)(int, const void*, std::size_t);
using read_fn = ssize_t (*)(int, void*, std::size_t);
using sigaction_fn = int (*)(int, const struct sigaction*, struct sigaction*);

// The tool's own handlers, by signal, and the last signal one of them was
// called for, for VARSWEEP_WAKE_LOG.
constexpr int signals_max = 65;
struct sigaction tool_actions[signals_max];
volatile std::sig_atomic_t last_signal = 0;
volatile std::sig_atomic_t signals_handled = 0;

extern "C" void call_tool_handler(int signal, siginfo_t* info, void* context)
{
    last_signal = signal;
    signals_handled = signals_handled + 1;
    const struct sigaction& a = tool_actions[signal];
    if ((a.sa_flags & SA_SIGINFO) != 0)
        a.sa_sigaction(signal, info, context);
    else if (a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN)
        a.sa_handler(signal);
}

// Appends the last signal handled to the wake log, keeping errno.
void log_wake(const char* log)
{
    static write_fn next = next_definition<write_fn>("write");
    int saved = errno;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[16];
        int len = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(last_signal));
        if (len > 0)
            next(fd, line, static_cast<std::size_t>(len));
        close(fd);
    }
    errno = saved;
}

// Waits ms milliseconds, however often a signal interrupts the wait.
void wait_ms(long ms)
{
    // The system's clock, not the one VARSWEEP_STILL_CLOCK holds still.
    using clock_gettime_fn = int (*)(clockid_t, timespec*);
    static clock_gettime_fn now = next_definition<clock_gettime_fn>("clock_gettime");
    timespec end{};
    now(CLOCK_MONOTONIC, &end);
    end.tv_sec += ms / 1000;
    end.tv_nsec += (ms % 1000) * 1000000;
    if (end.tv_nsec >= 1000000000) {
        ++end.tv_sec;
        end.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) == EINTR) {
    }
}

struct write_fault {
    long at;
    int signal;
    int error;
};

bool write_fault_asked(write_fault* fault)
{
    const char* v = std::getenv("VARSWEEP_WRITE_FAULT");
    if (v == nullptr)
        return false;
    char* end = nullptr;
    fault->at = std::strtol(v, &end, 10);
    fault->signal = *end == ':' ? static_cast<int>(std::strtol(end + 1, &end, 10)) : 0;
    fault->error = *end == ':' ? static_cast<int>(std::strtol(end + 1, &end, 10)) : 0;
    return true;
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, std::size_t len)
{
    static write_fn next = next_definition<write_fn>("write");
    static long writes = 0;
    static long other_writes = 0;
    const char* kill_at = std::getenv("VARSWEEP_KILL_AT_WRITE");
    if (kill_at != nullptr && fd > STDERR_FILENO && ++other_writes == std::strtol(kill_at, nullptr, 10)) {
        next(fd, data, len / 2);
        kill(getpid(), SIGKILL);
    }
    static bool signalled_when_full = false;
    const char* when_full = std::getenv("VARSWEEP_SIGNAL_WHEN_FULL");
    if (when_full != nullptr && fd == STDOUT_FILENO && !signalled_when_full) {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, 0) == 0) {
            signalled_when_full = true;
            // A pipe that polls as full may still have room in its last
            // page: filled to the brim with line feeds (blank lines between
            // report lines), so that the write below must wait.
            int flags = fcntl(fd, F_GETFL);
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
            while (next(fd, "\n", 1) == 1) {
            }
            fcntl(fd, F_SETFL, flags);
            char* end = nullptr;
            kill(getpid(), static_cast<int>(std::strtol(when_full, &end, 10)));
            if (*end == ':')
                wait_ms(std::strtol(end + 1, nullptr, 10));
        }
    }
    write_fault fault{};
    if (fd == STDOUT_FILENO && write_fault_asked(&fault) && ++writes == fault.at) {
        if (fault.signal != 0)
            kill(getpid(), fault.signal);
        if (fault.error != 0) {
            errno = fault.error;
            return -1;
        }
    }
    static long stream_writes = 0;
    const char* halve = std::getenv("VARSWEEP_HALVE_WRITES");
    if (halve != nullptr && halve[0] == '1' && (fd == STDOUT_FILENO || fd == STDERR_FILENO) && len > 1 &&
        ++stream_writes % 2 == 0)
        len /= 2;
    const char* wake_log = fd == STDOUT_FILENO ? std::getenv("VARSWEEP_WAKE_LOG") : nullptr;
    long handled_before = signals_handled;
    ssize_t n = next(fd, data, len);
    if (wake_log != nullptr && signals_handled != handled_before &&
        ((n < 0 && errno == EINTR) || (n >= 0 && static_cast<std::size_t>(n) < len)))
        log_wake(wake_log);
    return n;
}

extern "C" ssize_t read(int fd, void* data, std::size_t len)
{
    static read_fn next = next_definition<read_fn>("read");
    static bool taken = false;
    const char* take = std::getenv("VARSWEEP_INPUT_TAKEN");
    if (fd == STDIN_FILENO && !taken && take != nullptr && take[0] == '1') {
        taken = true;
        errno = EAGAIN;
        return -1;
    }
    return next(fd, data, len);
}

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    static sigaction_fn next = next_definition<sigaction_fn>("sigaction");
    if (std::getenv("VARSWEEP_WAKE_LOG") == nullptr || action == nullptr || signal <= 0 || signal >= signals_max ||
        ((action->sa_flags & SA_SIGINFO) == 0 && (action->sa_handler == SIG_DFL || action->sa_handler == SIG_IGN)))
        return next(signal, action, old);
    tool_actions[signal] = *action;
    struct sigaction wrapped = *action;
    wrapped.sa_sigaction = call_tool_handler;
    wrapped.sa_flags |= SA_SIGINFO;
    return next(signal, &wrapped, old);
}

// VARSWEEP_POLL_LOG and VARSWEEP_STILL_CLOCK (see the list at the top).
namespace {

using poll_fn = int (*)(pollfd*, nfds_t, int);
using clock_gettime_fn = int (*)(clockid_t, timespec*);

// The names of what one descriptor of a poll waits for, into text.
void poll_events_text(short events, char* text, std::size_t size)
{
    std::size_t len = 0;
    text[0] = '\0';
    auto add = [&](const char* name) {
        int n = std::snprintf(text + len, size - len, "%s%s", len == 0 ? "" : "|", name);
        if (n > 0 && len + static_cast<std::size_t>(n) < size)
            len += static_cast<std::size_t>(n);
    };
    if ((events & POLLIN) != 0)
        add("IN");
    if ((events & POLLOUT) != 0)
        add("OUT");
    short other = static_cast<short>(events & ~(POLLIN | POLLOUT));
    if (other != 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", other);
        add(number);
    }
}

void log_poll(const char* log, const pollfd* fds, nfds_t count, int timeout)
{
    static write_fn write_next = next_definition<write_fn>("write");
    int saved = errno;
    int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        for (nfds_t i = 0; i < count; ++i) {
            char events[64];
            poll_events_text(fds[i].events, events, sizeof events);
            char line[96];
            int len = std::snprintf(line, sizeof line, "%d %s %d\n", fds[i].fd, events, timeout);
            if (len > 0 && static_cast<std::size_t>(len) < sizeof line)
                write_next(fd, line, static_cast<std::size_t>(len));
        }
        close(fd);
    }
    errno = saved;
}

} // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    static poll_fn next = next_definition<poll_fn>("poll");
    const char* log = std::getenv("VARSWEEP_POLL_LOG");
    if (log != nullptr)
        log_poll(log, fds, count, timeout);
    return next(fds, count, timeout);
}

extern "C" int clock_gettime(clockid_t clock, timespec* now)
{
    static clock_gettime_fn next = next_definition<clock_gettime_fn>("clock_gettime");
    static timespec first{};
    static volatile std::sig_atomic_t first_known = 0;
    const char* still = std::getenv("VARSWEEP_STILL_CLOCK");
    if (clock != CLOCK_MONOTONIC || still == nullptr || still[0] != '1')
        return next(clock, now);
    if (first_known == 0) {
        int result = next(clock, &first);
        if (result != 0)
            return result;
        first_known = 1;
    }
    *now = first;
    return 0;
}

// VARSWEEP_MOVE and VARSWEEP_SAME_INODE (see the list at the top).
namespace {

using fstat_fn = int (*)(int, struct stat*);

// The path the system has for fd, into path; false when it has none.
bool path_of_fd(int fd, char (&path)[4096])
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, path, sizeof path - 1);
    if (len <= 0)
        return false;
    path[len] = '\0';
    return true;
}

void move_if_asked(int fd)
{
    static bool moved = false;
    const char* v = std::getenv("VARSWEEP_MOVE");
    const char* first = v != nullptr ? std::strchr(v, ':') : nullptr;
    const char* second = first != nullptr ? std::strchr(first + 1, ':') : nullptr;
    char path[4096];
    if (moved || second == nullptr || !path_of_fd(fd, path))
        return;
    const char* name = last_component(path);
    if (std::strlen(name) != static_cast<std::size_t>(first - v) || std::strncmp(name, v, first - v) != 0)
        return;
    moved = true;
    char from[4096];
    std::size_t from_len = static_cast<std::size_t>(second - first - 1);
    if (from_len >= sizeof from)
        return;
    std::memcpy(from, first + 1, from_len);
    from[from_len] = '\0';
    rename(from, second + 1);
}

struct first_inode {
    bool known;
    dev_t device;
    ino_t inode;
};

template <class Stat>
void same_inode_if_asked(int fd, Stat* st)
{
    static first_inode first = {false, 0, 0};
    const char* v = std::getenv("VARSWEEP_SAME_INODE");
    char path[4096];
    if (v == nullptr || (st->st_mode & S_IFMT) != S_IFDIR || !path_of_fd(fd, path) || std::strcmp(path, v) != 0)
        return;
    if (!first.known) {
        first = {true, st->st_dev, st->st_ino};
        return;
    }
    st->st_dev = first.device;
    st->st_ino = first.inode;
}

} // namespace

extern "C" int fstat(int fd, struct stat* st)
{
    static fstat_fn next = next_definition<fstat_fn>("fstat");
    move_if_asked(fd);
    int result = next(fd, st);
    if (result == 0)
        same_inode_if_asked(fd, st);
    return result;
}

extern "C" int fstat64(int fd, struct stat64* st)
{
    using fstat64_fn = int (*)(int, struct stat64*);
    static fstat64_fn next = next_definition<fstat64_fn>("fstat64");
    move_if_asked(fd);
    int result = next(fd, st);
    if (result == 0)
        same_inode_if_asked(fd, st);
    return result;
}
// A fortified build (_FORTIFY_SOURCE, the release build) calls an open whose
// flags the compiler cannot see, and that passes no mode, as __openat_2 or
// __open_2: the same opens, which must meet the same faults. The mode is
// passed so that a fortified build of this library calls the plain ones.
extern "C" {

int __openat_2(int dir_fd, const char* path, int flags)
{
    return openat(dir_fd, path, flags, 0);
}

int __open_2(const char* path, int flags)
{
    return open(path, flags, 0);
}

} // extern "C"

// --- Faults of the trash ------------------------------------------------------
//
// VARSWEEP_DIR_AT_RENAME, VARSWEEP_RENAME_BEFORE_MOVE, VARSWEEP_KILL_AT_WRITE,
// VARSWEEP_NO_LINKS, VARSWEEP_NO_NOREPLACE, VARSWEEP_FILL_DESCRIPTORS_AT,
// VARSWEEP_DIR_AT_MKDIR and VARSWEEP_RENAME_LOG: see the list at the top.

namespace {

using renameat2_fn = int (*)(int, const char*, int, const char*, unsigned);
using renameat_fn = int (*)(int, const char*, int, const char*);
using linkat_fn = int (*)(int, const char*, int, const char*, int);
using mkdirat_fn = int (*)(int, const char*, mode_t);

bool setting_is_on(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] == '1';
}

bool has_lua_ending(const char* path)
{
    std::size_t len = std::strlen(path);
    return len >= 4 && std::strcmp(path + len - 4, ".lua") == 0;
}

// The NAME of VARSWEEP_DIR_AT_RENAME when path's last component is it (and
// it has not been used yet); *taken for the ":taken" form.
bool is_dir_at_rename_target(const char* path, bool* taken)
{
    const char* setting = std::getenv("VARSWEEP_DIR_AT_RENAME");
    if (setting == nullptr)
        return false;
    const char* colon = std::strchr(setting, ':');
    std::size_t len = colon != nullptr ? static_cast<std::size_t>(colon - setting) : std::strlen(setting);
    const char* name = last_component(path);
    *taken = colon != nullptr && std::strcmp(colon + 1, "taken") == 0;
    return std::strlen(name) == len && std::strncmp(name, setting, len) == 0;
}

void rename_folder_before_move(const char* path)
{
    static long moves = 0;
    const char* setting = std::getenv("VARSWEEP_RENAME_BEFORE_MOVE");
    if (setting == nullptr || !has_lua_ending(path))
        return;
    char* end = nullptr;
    long n = std::strtol(setting, &end, 10);
    if (++moves != n || *end != ':')
        return;
    const char* to = std::strchr(end + 1, ':');
    if (to == nullptr)
        return;
    char from[4096];
    std::snprintf(from, sizeof from, "%.*s", static_cast<int>(to - end - 1), end + 1);
    static renameat_fn next = next_definition<renameat_fn>("renameat");
    next(AT_FDCWD, from, AT_FDCWD, to + 1);
}

// Before a rename of path (relative to dir_fd): true when the entry was
// made a directory and, with taken, is to be put back as a file afterwards.
bool before_rename(int dir_fd, const char* path)
{
    rename_folder_before_move(path);
    static bool replaced = false;
    bool taken = false;
    if (replaced || !is_dir_at_rename_target(path, &taken))
        return false;
    replaced = true;
    static unlinkat_fn unlink_next = next_definition<unlinkat_fn>("unlinkat");
    static mkdirat_fn mkdir_next = next_definition<mkdirat_fn>("mkdirat");
    unlink_next(dir_fd, path, 0);
    mkdir_next(dir_fd, path, 0755);
    char inside[4096];
    std::snprintf(inside, sizeof inside, "%s/inside.txt", path);
    int fd = openat(dir_fd, inside, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    return taken;
}

void after_rename(int dir_fd, const char* path, int result, bool put_file_back)
{
    if (result != 0 || !put_file_back)
        return;
    int fd = openat(dir_fd, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

// A line "OLD -> NEW" in VARSWEEP_RENAME_LOG's file, when it is set.
void log_rename(const char* old_path, const char* new_path)
{
    const char* log = std::getenv("VARSWEEP_RENAME_LOG");
    if (log == nullptr)
        return;
    static open_fn open_next = next_definition<open_fn>("open");
    static write_fn write_next = next_definition<write_fn>("write");
    int fd = open_next(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[8192];
    int len = std::snprintf(line, sizeof line, "%s -> %s\n", old_path, new_path);
    if (len > 0 && static_cast<std::size_t>(len) < sizeof line)
        write_next(fd, line, static_cast<std::size_t>(len));
    close(fd);
}

// Before an mkdirat of name: the file VARSWEEP_DIR_AT_MKDIR names becomes a
// directory, once.
void dir_at_mkdir(const char* name)
{
    static bool done = false;
    const char* setting = std::getenv("VARSWEEP_DIR_AT_MKDIR");
    const char* colon = setting != nullptr ? std::strchr(setting, ':') : nullptr;
    if (done || colon == nullptr || std::strlen(name) != static_cast<std::size_t>(colon - setting) ||
        std::strncmp(name, setting, static_cast<std::size_t>(colon - setting)) != 0)
        return;
    done = true;
    const char* path = colon + 1;
    static unlinkat_fn unlink_next = next_definition<unlinkat_fn>("unlinkat");
    static mkdirat_fn mkdir_next = next_definition<mkdirat_fn>("mkdirat");
    unlink_next(AT_FDCWD, path, 0);
    mkdir_next(AT_FDCWD, path, 0755);
    char inside[4096];
    std::snprintf(inside, sizeof inside, "%s/inside.txt", path);
    int fd = open(inside, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

} // namespace

extern "C" {

int renameat2(int old_fd, const char* old_path, int new_fd, const char* new_path, unsigned flags)
{
    static renameat2_fn next = next_definition<renameat2_fn>("renameat2");
    if (flags != 0 && setting_is_on("VARSWEEP_NO_NOREPLACE")) {
        errno = EINVAL;
        return -1;
    }
    log_rename(old_path, new_path);
    bool put_back = before_rename(old_fd, old_path);
    int result = next(old_fd, old_path, new_fd, new_path, flags);
    int saved = errno;
    after_rename(old_fd, old_path, result, put_back);
    errno = saved;
    return result;
}

int renameat(int old_fd, const char* old_path, int new_fd, const char* new_path)
{
    static renameat_fn next = next_definition<renameat_fn>("renameat");
    log_rename(old_path, new_path);
    bool put_back = before_rename(old_fd, old_path);
    int result = next(old_fd, old_path, new_fd, new_path);
    int saved = errno;
    after_rename(old_fd, old_path, result, put_back);
    errno = saved;
    return result;
}

int linkat(int old_fd, const char* old_path, int new_fd, const char* new_path, int flags)
{
    static linkat_fn next = next_definition<linkat_fn>("linkat");
    if (setting_is_on("VARSWEEP_NO_LINKS")) {
        errno = EPERM;
        return -1;
    }
    return next(old_fd, old_path, new_fd, new_path, flags);
}

int mkdirat(int dir_fd, const char* path, mode_t mode)
{
    static mkdirat_fn next = next_definition<mkdirat_fn>("mkdirat");
    dir_at_mkdir(last_component(path));
    const char* fill = std::getenv("VARSWEEP_FILL_DESCRIPTORS_AT");
    if (fill != nullptr && std::strcmp(last_component(path), fill) == 0) {
        while (dup(STDIN_FILENO) >= 0) {
        }
    }
    return next(dir_fd, path, mode);
}

} // extern "C"
