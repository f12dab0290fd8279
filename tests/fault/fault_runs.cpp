/*
 * Builds a tree of orphan files, runs the tool as a child process on chosen streams, and turns its
 * output and the remaining files into values a test can compare. The file names follow one
 * numbering, used both to create the files and to work out which are gone, so the two must change
 * together. For a blocked run, control goes from the fork to a full pipe, an optional signal and a
 * bounded wait, and what the pipe still holds is read only after the process has been reaped.
 */
#include "fault_runs.h"

#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

} // namespace

std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines_of(out)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    }
    return found;
}

void make_orphans(const fixture_tree& t, int orphans)
{
    t.host({"Installed"}, {});
    t.dir("WTF/Account/A/SavedVariables");
    int dir = open(t.path("WTF/Account/A/SavedVariables").c_str(), O_RDONLY | O_DIRECTORY);
    // Counting from 100000 keeps the number at six digits, so names stay equally long for up to
    // 900000 orphans.
    for (int i = 0; i < orphans; ++i)
        close(openat(dir, ("Orphan" + std::to_string(100000 + i) + ".lua").c_str(), O_CREAT | O_WRONLY, 0644));
    close(dir);
}

std::size_t orphans_gone(const fixture_tree& t, int orphans)
{
    // Counts what is left in the whole fixture, so the tree must hold no files besides the
    // orphans.
    return static_cast<std::size_t>(orphans) - t.files().size();
}

std::size_t deleted_lines(const std::string& out)
{
    std::size_t n = 0;
    for (const std::string& line : lines_of(out))
        n += ends_with(line, ".lua deleted.") ? 1 : 0;
    // A last line without its line feed was cut short.
    if (!out.empty() && out.back() != '\n' && ends_with(out, ".lua deleted."))
        --n;
    return n;
}

std::set<std::string> gone_paths(const fixture_tree& t, int orphans)
{
    std::set<std::string> left = t.files();
    std::set<std::string> gone;
    for (int i = 0; i < orphans; ++i) {
        std::string rel = sv + "Orphan" + std::to_string(100000 + i) + ".lua";
        if (left.count(rel) == 0)
            gone.insert(t.root() + "/" + rel);
    }
    return gone;
}

std::set<std::string> reported_paths(const std::string& out, const std::string& done)
{
    std::set<std::string> paths;
    std::vector<std::string> lines = lines_of(out);
    // A last line without its line feed was cut short.
    if (!out.empty() && out.back() != '\n')
        lines.pop_back();
    for (const std::string& line : lines) {
        // With done " deleted.", the line "/r/Old.lua deleted." gives "/r/Old.lua".
        if (ends_with(line, done))
            paths.insert(line.substr(0, line.size() - done.size()));
    }
    return paths;
}

std::set<std::string> deleted_paths(const std::string& out)
{
    return reported_paths(out, " deleted.");
}

std::string lost_lines(const std::set<std::string>& paths)
{
    std::string lines;
    // The set yields its paths sorted, so the lines come in path order, not in order of deletion.
    for (const std::string& path : paths)
        lines += path + " was deleted; its report line could not be written\n";
    return lines;
}

pid_t start_with_streams(const fixture_tree& t, const std::vector<std::string>& launcher,
                         const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::vector<int>& blocked, int in, int out, int err)
{
    std::vector<std::string> argv_s = launcher;
    argv_s.push_back(tool_binary());
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_s, which must not change from here until the exec.
    for (std::string& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The three descriptors must be above 2, or an earlier dup2 could overwrite one still to
        // be copied.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        if (chdir(t.root().c_str()) != 0)
            _exit(126);
        // putenv keeps the pointer itself; the child's copy of env lives until the exec.
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal : blocked)
            sigaddset(&mask, signal);
        // The mask survives the exec, and SIG_SETMASK also drops whatever the test process had
        // blocked.
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int status_of(int wait_status)
{
    // A run killed by SIGKILL (9) gives 137.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

run_result run_blocked_on_report(const fixture_tree& t, const held_run& how, bool* ended)
{
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    if (how.non_blocking)
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    stream_file err;
    pid_t pid = start_with_streams(t, how.launcher, how.args, how.env, how.blocked, in[0], out[1], err.fd);
    // While the parent held this writing end, the final read loop would never see the end of the
    // pipe.
    close(out[1]);
    close(in[0]);
    if (how.signal != 0) {
        // Full once the pipe has held the same bytes for a while.
        int held = -1;
        // Five repeats of a non-zero count are needed: samples 0, 4096 and then 4096 five more
        // times end the loop. Requiring more than zero keeps a slow start from passing for a full
        // pipe.
        for (int still = 0; still < 5;) {
            usleep(100 * 1000);
            int now = 0;
            ioctl(out[0], FIONREAD, &now);
            still = now == held && now > 0 ? still + 1 : 0;
            held = now;
        }
        kill(pid, how.signal);
    }
    run_result r;
    if (how.after_signal)
        r.out = how.after_signal(pid, out[0]);
    int status = 0;
    *ended = false;
    for (int i = 0; i < 50 && !*ended; ++i) {
        *ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!*ended)
            usleep(100 * 1000);
    }
    if (!*ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Held open until here so that the tool's standard input never reached its end during the run.
    close(in[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    r.err = err.text();
    r.status = status_of(status);
    return r;
}

std::vector<int> report_poll_waits(const std::string& log)
{
    std::vector<int> waits;
    for (const std::string& line : lines_of(slurp(log))) {
        // The wait is the last field: "1 OUT 250" gives 250.
        std::size_t last = line.rfind(' ');
        if (line.starts_with("1 OUT ") && last != std::string::npos)
            waits.push_back(std::atoi(line.c_str() + last + 1));
    }
    return waits;
}

bool wait_within(pid_t pid, int* status)
{
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 5) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(5000);
    }
    // The process is reaped on this path too, so status is filled in even when the result is
    // false.
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}
