// A run of one build of the tool in a generated case's fixture: its command
// line, its standard input and its home as the case has them, both streams
// through files, and the marks the comparison masks (its process id and
// when it ran).
#pragma once

#include "invocation.h"
#include "run_marks.h"

#include <chrono>
#include <string>
#include <vector>

namespace differential {

struct build_run {
    run_marks marks;
    // Exit status, 128 + N when ended by signal N; -1 when it did not start.
    int status = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
    // Why the run could not be started; empty when it was.
    std::string failure;

    // While it runs: its streams, and when it started.
    int out_fd = -1;
    int err_fd = -1;
    std::chrono::steady_clock::time_point clock_start;
    bool reaped = false;
};

// Starts binary (an absolute path) in the case's fixture at root: in its
// start directory, with its words and its standard input, and its
// environment in place of the caller's HOME and XDG_DATA_HOME.
build_run start_build(const std::string& binary, const invocation& inv, const std::string& root);

// Waits for every run started, and reads what each wrote. A run still going
// 20 seconds after its start (a build that loops) is sent SIGTERM, and
// SIGKILL 5 seconds later.
void finish_builds(const std::vector<build_run*>& runs);

} // namespace differential
