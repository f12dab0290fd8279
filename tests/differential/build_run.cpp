// Runs of the builds compared (see build_run.h).

#include "build_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace differential {

namespace {

constexpr auto stop_after = std::chrono::seconds(20);
constexpr auto kill_after = std::chrono::seconds(25);

// A temporary file, already unlinked: it goes when fd is closed.
int scratch_file()
{
    char name[] = "/tmp/varsweep-compare-XXXXXX";
    // mkostemp writes the chosen name into the array, which unlink then needs. O_CLOEXEC closes
    // this descriptor when a build is executed; the copies dup2 makes on 0, 1 and 2 lack the flag
    // and stay open.
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0)
        unlink(name);
    return fd;
}

std::string slurp(int fd)
{
    std::string text;
    char buffer[65536];
    // The build wrote through a copy of this descriptor, which shares its offset, so reading
    // starts at the end unless rewound.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// The caller's environment less the home, which only the case gives, then
// the case's.
std::vector<std::string> run_environment(const invocation& inv, const std::string& root)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // The lengths include the '=', so a variable such as HOMEPAGE is kept.
        if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
            env.push_back(*e);
    }
    for (const std::string& e : environment(inv, root))
        env.push_back(e);
    return env;
}

// The pointers lead into words, which must outlive them and stay unchanged; the null at the end is
// what execve stops at.
std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> p;
    for (std::string& w : words)
        p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

build_run start_build(const std::string& binary, const invocation& inv, const std::string& root)
{
    build_run run;
    run.marks.root = root;
    std::vector<std::string> words = {binary};
    for (const std::string& w : arguments(inv, root + "/App"))
        words.push_back(w);
    // The strings and pointer arrays are built before the fork, because a child forked from a
    // threaded process may find the allocator's lock held.
    std::vector<std::string> env = run_environment(inv, root);
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(env);
    std::string cwd = start_directory(inv, root);

    int input = scratch_file();
    run.out_fd = scratch_file();
    run.err_fd = scratch_file();
    // The input is written in full and rewound before the fork, since the child reads from the
    // shared offset.
    bool ready = input >= 0 && run.out_fd >= 0 && run.err_fd >= 0 &&
                 write(input, inv.input.data(), inv.input.size()) == static_cast<ssize_t>(inv.input.size()) &&
                 lseek(input, 0, SEEK_SET) == 0;
    if (!ready) {
        run.failure = std::string("cannot make a file for the run: ") + std::strerror(errno);
    } else {
        std::fflush(nullptr);
        // Taken before the fork, as the end is taken after the wait, so the two enclose the whole
        // run.
        run.marks.started = std::time(nullptr);
        run.clock_start = std::chrono::steady_clock::now();
        run.marks.pid = fork();
        if (run.marks.pid == 0) {
            // A child that cannot set up its streams or directory exits with 126, and one whose
            // execve returns with 127; finish_builds sees either as an ordinary exit status.
            if (dup2(input, 0) < 0 || dup2(run.out_fd, 1) < 0 || dup2(run.err_fd, 2) < 0 || chdir(cwd.c_str()) != 0)
                _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (run.marks.pid < 0)
            run.failure = std::string("cannot start a run: ") + std::strerror(errno);
    }
    if (input >= 0)
        close(input);
    // A run that failed to start has no child to wait for. After a failed fork the pid is -1,
    // which waitpid would take to mean any child.
    run.reaped = !run.failure.empty();
    return run;
}

void finish_builds(const std::vector<build_run*>& runs)
{
    for (bool all_reaped = false; !all_reaped;) {
        all_reaped = true;
        for (build_run* run : runs) {
            if (run->reaped)
                continue;
            int status = 0;
            // Returns 0 while the child still runs. Naming the pid keeps one worker thread from
            // reaping another's child.
            pid_t got = waitpid(run->marks.pid, &status, WNOHANG);
            if (got == run->marks.pid || got < 0) {
                run->marks.ended = std::time(nullptr);
                run->reaped = true;
                // A build ended by SIGTERM (15) gives 143.
                run->status = got < 0         ? -1
                              : WIFEXITED(status) ? WEXITSTATUS(status)
                                                  : 128 + WTERMSIG(status);
                continue;
            }
            all_reaped = false;
            auto ran = std::chrono::steady_clock::now() - run->clock_start;
            // The longer limit is tested first, and timed_out keeps SIGTERM from being sent twice.
            // The child is not reaped yet, so its pid cannot have passed to another process.
            if (ran > kill_after) {
                kill(run->marks.pid, SIGKILL);
            } else if (ran > stop_after && !run->timed_out) {
                run->timed_out = true;
                kill(run->marks.pid, SIGTERM);
            }
        }
        if (!all_reaped) {
            // A fifth of a millisecond between rounds of polling.
            struct timespec pause = {0, 200000};
            nanosleep(&pause, nullptr);
        }
    }
    // Files rather than pipes hold the output, so no build blocks on a full pipe and reading can
    // wait until the runs have ended. Files of a run that failed to start are closed here too.
    for (build_run* run : runs) {
        for (int* fd : {&run->out_fd, &run->err_fd}) {
            if (*fd < 0)
                continue;
            (fd == &run->out_fd ? run->out : run->err) = slurp(*fd);
            close(*fd);
            *fd = -1;
        }
    }
}

} // namespace differential
