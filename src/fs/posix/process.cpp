// The process on Linux, macOS and the BSDs (process.h): the standard
// streams the report is written to and the answer is read from, the
// console's start, and the stop signals.
//
// Its state is the process's, not a run's: the stop flag and the tick's
// handler, global because a signal handler can be handed none of the run's
// values, and a stop signal that came is the process's to answer.

#include "fs/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The first stop signal that came. Global because a signal handler can be
// handed none of the run's values.
volatile std::sig_atomic_t interrupt_signal = 0;
// A second stop signal came: the grace of the report's writes is over.
volatile std::sig_atomic_t grace_cut = 0;
// When the first stop signal came, on the monotonic clock: written by its
// handler before interrupt_signal, read only once that is set.
timespec stop_time{};

// A write that began just after a stop signal came (the flag looked at, the
// call not yet in the kernel) would wait for as long as nobody reads the
// report, as the signal has already been handled. So a stop signal also
// starts a clock that ticks every tick_ms until the run ends: each tick
// interrupts whatever call waits, and the report, seeing the flag, waits
// on only within the grace.
constexpr long tick_ms = 250;

extern "C" void tick_after_interrupt(int)
{
    // Its work is done by coming: the call it interrupts returns.
}

// The tick's handler, made ready by watch_interrupts and installed by the
// first stop signal only: until then SIGALRM is the parent's (timeout -s
// ALRM ends the run as SIGALRM's own action does), and a SIGALRM from
// outside starts no tick. Global for the same reason as the flag.
struct sigaction tick_action{};

extern "C" void note_interrupt(int signal, siginfo_t*, void* context)
{
    if (interrupt_signal != 0) {
        grace_cut = 1;
        return;
    }
    clock_gettime(CLOCK_MONOTONIC, &stop_time);
    std::atomic_signal_fence(std::memory_order_release);
    interrupt_signal = signal;
    sigaction(SIGALRM, &tick_action, nullptr);
    // A SIGALRM the parent blocked would never tick: it is unblocked in the
    // mask the run goes back to when this handler returns (a mask set here
    // would be undone then).
    sigdelset(&static_cast<ucontext_t*>(context)->uc_sigmask, SIGALRM);
    constexpr long us_per_ms = 1000;
    itimerval tick{{0, tick_ms * us_per_ms}, {0, tick_ms * us_per_ms}};
    setitimer(ITIMER_REAL, &tick, nullptr);
}

// What is left of the grace after a stop signal, in milliseconds: 0 once
// stop_grace_ms have gone by since the first, or a second came.
int grace_left_ms()
{
    if (grace_cut != 0)
        return 0;
    std::atomic_signal_fence(std::memory_order_acquire);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long long ms_per_s = 1000;
    constexpr long long ns_per_ms = 1000000;
    long long gone = (now.tv_sec - stop_time.tv_sec) * ms_per_s + (now.tv_nsec - stop_time.tv_nsec) / ns_per_ms;
    if (gone >= stop_grace_ms)
        return 0;
    return gone <= 0 ? stop_grace_ms : static_cast<int>(stop_grace_ms - gone);
}

// What a stream full for the moment (a pipe in non-blocking mode whose
// reader is slow) waits for before no stop signal came: room, or at most a
// second, so that a stop signal that came just before the wait began is
// seen within a second.
constexpr int room_wait_ms = 1000;

bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

void start_console()
{
    // A standard stream started closed is held by /dev/null, read only: a
    // directory or file the run opens never takes its number (and gets the
    // report written into it), and a write to it fails and is reported.
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) == -1 && errno == EBADF) {
            int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && fd != stream) {
                dup2(fd, stream);
                close(fd);
            }
        }
    }
    // A reader that went away (varsweep | head) is a failed write, which
    // the report answers (a run that deletes stops and says so, a dry run
    // ends); a signal would kill it mid-report.
    std::signal(SIGPIPE, SIG_IGN);
}

bool stream_is_terminal(int stream)
{
    return isatty(stream) != 0;
}

void watch_interrupts()
{
    struct sigaction action{};
    action.sa_sigaction = note_interrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a write blocked on a report nobody reads (a pager left
    // open, "varsweep | sleep 60") returns with EINTR, and the report then
    // gives up, so that the run stops there too. Other calls the run makes
    // are to local disks, which a signal does not interrupt; the run looks
    // at the flag between files.
    action.sa_flags = SA_SIGINFO;
    // One stop signal's handler is not cut into by another's: the second
    // waits, and ends the grace once the first is noted.
    for (int stop_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&action.sa_mask, stop_signal);
    tick_action.sa_handler = tick_after_interrupt;
    sigemptyset(&tick_action.sa_mask);
    tick_action.sa_flags = 0;
    sigset_t caught;
    sigemptyset(&caught);
    for (int stop_signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal ignored when the run started stays ignored: nohup, or a
        // shell starting a job in the background, asked for that.
        struct sigaction before{};
        if (sigaction(stop_signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(stop_signal, &action, nullptr);
        sigaddset(&caught, stop_signal);
    }
    // A stop signal the parent left blocked would never reach the run: a
    // SIGTERM at the prompt or mid-run would do nothing, and every file go.
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

int interrupt_status()
{
    constexpr int signal_status_base = 128;
    return interrupt_signal == 0 ? 0 : signal_status_base + interrupt_signal;
}

platform_facts help_facts()
{
    // "/?" is an ordinary path here: a directory named "?" at the root.
    return {nullptr, 0};
}

input_result read_input_byte()
{
    // Waiting in short polls, the flag looked at before each: a stop signal
    // that came just before a wait began would not end it, and ppoll, which
    // closes that gap, is not on every platform this file serves.
    constexpr int wait_ms = 100;
    for (;;) {
        if (interrupt_status() != 0)
            return {input_status::interrupted, 0};
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        int polled = poll(&ready, 1, wait_ms);
        if (polled == 0 || (polled < 0 && errno == EINTR))
            continue;
        if (polled < 0)
            return {input_status::failed, 0};
        char byte = 0;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got == 1)
            return {input_status::read, byte};
        if (got == 0)
            return {input_status::end, 0};
        // An input in non-blocking mode that another program sharing it
        // read first has nothing after all: wait for it again.
        if (errno != EINTR && !would_block(errno))
            return {input_status::failed, 0};
    }
}

write_result write_stream(int stream, const char* data, std::size_t len)
{
    if (interrupt_signal != 0) {
        // After a stop signal no wait may outlast the grace: the wait for
        // room is a poll that ends with it, and the write takes no more
        // than a stream with room takes without waiting (a pipe takes
        // PIPE_BUF bytes whole once it polls as writable). A wait cut short
        // (a tick, its time run out) is asked again by the caller.
        int left = grace_left_ms();
        pollfd room{stream, POLLOUT, 0};
        int polled = poll(&room, 1, left);
        if (polled <= 0 && left == 0)
            return {write_status::would_wait, 0, fs_error::system(EAGAIN)};
        if (polled <= 0)
            return {write_status::interrupted, 0, fs_error::system(EINTR)};
        len = std::min<std::size_t>(len, PIPE_BUF);
    }
    for (;;) {
        ssize_t n = write(stream, data, len);
        if (n > 0)
            return {write_status::written, static_cast<std::size_t>(n), {}};
        if (n < 0 && errno == EINTR)
            return {write_status::interrupted, 0, fs_error::system(EINTR)};
        if (n < 0 && errno == EPIPE)
            return {write_status::reader_gone, 0, fs_error::system(EPIPE)};
        // A pipe in non-blocking mode (an event loop's, handed down and
        // shared with it, so its mode stays) that is full for the moment is
        // waited on here, as the system waits on a blocking one; after a
        // stop signal, by the caller's next call, within the grace.
        if (n < 0 && would_block(errno)) {
            if (interrupt_signal != 0 && grace_left_ms() == 0)
                return {write_status::would_wait, 0, fs_error::system(EAGAIN)};
            if (interrupt_signal != 0)
                return {write_status::interrupted, 0, fs_error::system(EINTR)};
            pollfd room{stream, POLLOUT, 0};
            if (poll(&room, 1, room_wait_ms) < 0 && errno == EINTR)
                return {write_status::interrupted, 0, fs_error::system(EINTR)};
            continue;
        }
        // A write that took nothing and gave no reason would be tried forever.
        return {write_status::failed, 0, fs_error::system(n < 0 ? errno : EIO)};
    }
}

bool stream_is_pipe(int stream)
{
    struct stat st;
    return fstat(stream, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}
