// What the fault tests share: a saved-variables directory of many orphans
// and what of it is gone, the deletion lines of a report and the lines that
// name a file whose line was lost, a start of the tool with standard streams
// of the test's own, a run blocked on a report nobody reads, and a file for
// one stream.
#pragma once

#include "fixture.h"

#include <cstdlib>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// Lines of out that start with prefix.
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix);

// One saved-variables directory (account A's) of orphans, named so that
// each report line is the same length.
void make_orphans(const fixture_tree& t, int orphans);

// How many of the orphans make_orphans made are gone from t.
std::size_t orphans_gone(const fixture_tree& t, int orphans);

// The complete "... deleted." lines of a report.
std::size_t deleted_lines(const std::string& out);

// The orphans of make_orphans gone from t, each by its path as the report
// names it.
std::set<std::string> gone_paths(const fixture_tree& t, int orphans);

// The paths of the complete lines "PATH<done>" of a report.
std::set<std::string> reported_paths(const std::string& out, const std::string& done);

// The paths of the complete " deleted." lines of a report.
std::set<std::string> deleted_paths(const std::string& out);

// The lines on standard error that name each file deleted whose line could
// not be written.
std::string lost_lines(const std::set<std::string>& paths);

// Starts the tool in t with the given standard streams (descriptors of the
// caller's, left open there), launcher in front of it, extra environment,
// and signals blocked in the mask it starts with, as a parent may hand one
// down. Every other descriptor is closed in the child, so that the tool
// holds no end of a pipe the test makes.
pid_t start_with_streams(const fixture_tree& t, const std::vector<std::string>& launcher,
                         const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::vector<int>& blocked, int in, int out, int err);

// The exit status as a shell gives it.
int status_of(int wait_status);

// A file for one stream of one run (not in the fixture, which counts what
// is left): its descriptor, and its text once the run is over.
struct stream_file {
    stream_file()
    {
        char name[] = "/tmp/varsweep-stream-XXXXXX";
        fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        path = name;
    }
    ~stream_file()
    {
        close(fd);
        std::remove(path.c_str());
    }
    std::string text() const { return slurp(path); }
    int fd;
    std::string path;
};

// How a run blocked on its report is started, and what stops it.
struct held_run {
    std::vector<std::string> args;
    std::vector<std::string> launcher;
    std::vector<std::string> env;
    // Blocked in the mask the run starts with.
    std::vector<int> blocked;
    // Sent once the pipe has held the same bytes for a while; with 0 the run
    // must stop by itself (the preload library, or the launcher, sends one).
    int signal = 0;
    // Called right after the signal, with the run's process and the reading
    // end of its pipe: a second signal, or a reader that comes back. What it
    // gives is put before what the pipe holds at the end.
    std::function<std::string(pid_t pid, int reader)> after_signal;
    // Standard output in non-blocking mode, as an event loop may hand one
    // down.
    bool non_blocking = false;
};

// A run of the tool in t whose standard output is a pipe nobody reads, so
// that it blocks in a write once the pipe is full, and whose standard input
// is a pipe held open with nothing in it, so that a prompt waits. Waits up
// to 5 s for the end (after the signal, if one is sent; *ended false when
// it had to be killed) and gives what the pipe holds, standard error and
// the status.
run_result run_blocked_on_report(const fixture_tree& t, const held_run& how, bool* ended);

// The longest wait each poll of standard output in the preload library's
// poll log asked for (VARSWEEP_POLL_LOG), in milliseconds.
std::vector<int> report_poll_waits(const std::string& log);

// Waits up to 20 s for pid to end; false, once it is killed, when it did
// not.
bool wait_within(pid_t pid, int* status);
