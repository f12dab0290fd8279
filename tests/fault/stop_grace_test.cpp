// The grace after a stop signal: the report still waits for its reader, 2 s
// in all, so that a reader back within it gets the whole report; a second
// stop ends the wait at once; past the grace the file whose line was never
// taken is named on standard error; and a JSON report read slowly and
// stopped at random moments is whole or cut as doc/json-lines.md says.

#include "fault_runs.h"
#include "fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <set>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

// What the stream checker (tests/support/json_lines_check.py) made of a JSON
// report: its exit status (0 when the stream holds and ends with status, or
// with may_be_cut is cut as the format allows), its view with the action,
// path, message and status of each record, and its faults.
struct checked {
    int status;
    std::string view;
    std::string faults;
};

checked check_stream(const std::string& stream, int status, bool may_be_cut)
{
    fixture_tree files;
    files.file("stream.jsonl", stream);
    std::string command = std::string(VARSWEEP_PYTHON " " JSON_LINES_CHECK " --status ") + std::to_string(status) +
                          (may_be_cut ? " --may-be-cut" : "") + " --view --keys action,path,message,status " +
                          shell_quoted(files.path("stream.jsonl")) + " >" + shell_quoted(files.path("view")) + " 2>" +
                          shell_quoted(files.path("faults"));
    int code = shell(command);
    return {code, slurp(files.path("view")), slurp(files.path("faults"))};
}

// The paths of the file records of action in a checker's view.
std::set<std::string> deleted_records(const std::string& view, const std::string& action = "deleted")
{
    std::set<std::string> paths;
    const std::string prefix = "file action=" + action + " path=";
    for (const std::string& line : lines_of(view)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            paths.insert(line.substr(prefix.size()));
    }
    return paths;
}

// Waits up to 10 s for the file at path to hold a line; true when it does.
bool wait_for_line(const std::string& path)
{
    for (int waited_ms = 0; waited_ms < 10000; waited_ms += 10) {
        if (slurp(path).find('\n') != std::string::npos)
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// A read of at most len bytes from fd that waits up to 20 s for them: what
// read gives, or -1 (and a failure) when nothing came.
ssize_t read_within(int fd, char* buffer, std::size_t len)
{
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) {
        ADD_FAILURE() << "nothing to read for 20 s";
        return -1;
    }
    return read(fd, buffer, len);
}

// After a stop signal the report still waits for its reader, for a grace
// of 2 s in all: a reader that comes back within it gets the line in hand
// whole, "Interrupted" and (--json) its record and end, every file gone in
// the report. The clock the grace is measured on stands still here (the
// preload library), so that the reader may come back any time later.
TEST(Interrupt, ReaderBackWithinTheGraceGetsTheWholeReport)
{
    struct form_case {
        const char* name;
        std::vector<std::string> args;
    };
    const form_case cases[] = {{"Human", {}}, {"Json", {"--json"}}};
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        constexpr int orphans = 3000;
        make_orphans(t, orphans);
        std::string wake_log = t.root() + "-wakes";
        std::string poll_log = t.root() + "-polls";
        held_run how{.args = c.args, .signal = SIGTERM};
        how.env = with_shim({"VARSWEEP_STILL_CLOCK=1", "VARSWEEP_WAKE_LOG=" + wake_log, "VARSWEEP_POLL_LOG=" + poll_log})
                      .env;
        how.after_signal = [&](pid_t, int reader) {
            // The signal woke the write (the run has seen it); only then
            // is anything read.
            EXPECT_TRUE(wait_for_line(wake_log));
            std::string read;
            char buffer[4096];
            for (ssize_t got; (got = read_within(reader, buffer, sizeof buffer)) > 0;)
                read.append(buffer, static_cast<std::size_t>(got));
            return read;
        };
        bool ended = false;
        run_result r = run_blocked_on_report(t, how, &ended);
        std::remove(wake_log.c_str());
        // The run waited for room, the whole grace asked for (the clock
        // stands still), rather than asking again and again.
        std::vector<int> waits = report_poll_waits(poll_log);
        std::remove(poll_log.c_str());
        EXPECT_NE(std::find(waits.begin(), waits.end(), 2000), waits.end());

        EXPECT_TRUE(ended);
        EXPECT_EQ(r.status, 128 + SIGTERM);
        EXPECT_EQ(r.err, "Interrupted\n");
        std::set<std::string> gone = gone_paths(t, orphans);
        EXPECT_GT(gone.size(), 100u);
        if (c.args.empty()) {
            EXPECT_EQ(deleted_paths(r.out), gone);
            EXPECT_TRUE(ends_with(r.out, " deleted.\n")) << r.out.substr(r.out.size() - 200);
        } else {
            checked k = check_stream(r.out, r.status, false);
            EXPECT_EQ(k.status, 0) << k.faults;
            EXPECT_EQ(deleted_records(k.view), gone);
            EXPECT_TRUE(ends_with(k.view, "problem message=Interrupted\nend status=143\n"));
        }
    }
}

// A second stop signal ends the grace at once: the write still waiting is
// given up, and the file whose line it was is named. The grace's clock
// stands still (the preload library), so only the second signal can end
// the run; the first has been seen (its handler woke the write) before the
// second is sent, also as the same signal again.
TEST(Interrupt, SecondStopSignalEndsTheGraceAtOnce)
{
    struct second_case {
        const char* name;
        std::vector<std::string> args;
        int second;
    };
    const second_case cases[] = {
        {"SameSignalAgain", {}, SIGTERM},
        {"AnotherSignal", {}, SIGINT},
        {"Json", {"--json"}, SIGTERM},
    };
    for (const second_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        constexpr int orphans = 3000;
        make_orphans(t, orphans);
        std::string wake_log = t.root() + "-wakes";
        held_run how{.args = c.args, .signal = SIGTERM};
        how.env = with_shim({"VARSWEEP_STILL_CLOCK=1", "VARSWEEP_WAKE_LOG=" + wake_log}).env;
        how.after_signal = [&](pid_t pid, int) {
            EXPECT_TRUE(wait_for_line(wake_log));
            kill(pid, c.second);
            return std::string();
        };
        bool ended = false;
        run_result r = run_blocked_on_report(t, how, &ended);
        std::remove(wake_log.c_str());

        EXPECT_TRUE(ended) << "still waiting 5 s after the second signal";
        // The first signal's status.
        EXPECT_EQ(r.status, 128 + SIGTERM);
        std::set<std::string> unreported = gone_paths(t, orphans);
        std::set<std::string> reported;
        if (c.args.empty()) {
            reported = deleted_paths(r.out);
        } else {
            checked k = check_stream(r.out, r.status, true);
            EXPECT_EQ(k.status, 0) << k.faults;
            reported = deleted_records(k.view);
        }
        EXPECT_GT(reported.size(), 100u);
        for (const std::string& path : reported)
            EXPECT_EQ(unreported.erase(path), 1u) << path << " reported, still there";
        EXPECT_EQ(unreported.size(), 1u);
        EXPECT_EQ(r.err, "Interrupted\n" + lost_lines(unreported));
    }
}

// Past the grace the run ends with its status, and the file whose line or
// record the reader never took is named on standard error, in each form:
// deleted, or moved to the trash; also where standard output is a pipe in
// non-blocking mode. No wait for room asks for more than the grace leaves.
TEST(Interrupt, PastTheGraceTheFileWithoutItsLineIsNamed)
{
    struct past_case {
        const char* name;
        std::vector<std::string> args;
        bool non_blocking;
        // How a file the run removed is reported: the end of its line, or
        // the action of its record with --json.
        const char* reported_as;
        const char* done;
    };
    const past_case cases[] = {
        {"Json", {"--json"}, false, "deleted", " was deleted"},
        {"Trash", {"-t"}, false, " moved to trash.", " was moved to trash"},
        {"JsonTrash", {"--json", "-t"}, false, "trashed", " was moved to trash"},
        {"NonBlockingPipe", {}, true, " deleted.", " was deleted"},
    };
    for (const past_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        fixture_tree home;
        constexpr int orphans = 3000;
        make_orphans(t, orphans);
        std::string poll_log = t.root() + "-polls";
        held_run how{.args = c.args,
                     .env = with_shim({"HOME=" + home.root(), "XDG_DATA_HOME=" + home.path("data"),
                                       "VARSWEEP_POLL_LOG=" + poll_log})
                                .env,
                     .signal = SIGTERM,
                     .non_blocking = c.non_blocking};
        bool ended = false;
        run_result r = run_blocked_on_report(t, how, &ended);
        std::vector<int> waits = report_poll_waits(poll_log);
        std::remove(poll_log.c_str());

        EXPECT_TRUE(ended);
        EXPECT_EQ(r.status, 128 + SIGTERM);
        std::set<std::string> unreported = gone_paths(t, orphans);
        std::set<std::string> reported;
        if (c.args.empty() || c.args[0] != "--json") {
            reported = reported_paths(r.out, c.reported_as);
        } else {
            checked k = check_stream(r.out, r.status, true);
            EXPECT_EQ(k.status, 0) << k.faults;
            reported = deleted_records(k.view, c.reported_as);
        }
        EXPECT_GT(reported.size(), 100u);
        for (const std::string& path : reported)
            EXPECT_EQ(unreported.erase(path), 1u) << path << " reported, still there";
        ASSERT_EQ(unreported.size(), 1u);
        EXPECT_EQ(r.err, "Interrupted\n" + *unreported.begin() + c.done + "; its report line could not be written\n");
        EXPECT_FALSE(waits.empty());
        for (int wait : waits)
            EXPECT_LE(wait, 2000);
    }
}

// A JSON report read slowly, a stop signal at a random moment (seeded: the
// same moments every time), the reader going on at its pace or first
// pausing for up to 2.6 s, past the grace or not: every stream is a whole
// report that ends with end, or one cut as doc/json-lines.md says (inside
// the record in hand or after it, then without end), and every file gone
// has its deleted record or is named on standard error.
TEST(Interrupt, SlowJsonReaderSignalledAtRandomGetsAWholeStreamOrTheDocumentedCut)
{
    std::mt19937 random(20240611);
    const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    constexpr int orphans = 80;
    for (int run = 0; run < 30; ++run) {
        bool dry = random() % 4 == 0;
        int signal = stop_signals[random() % 4];
        std::size_t chunk = 1 + random() % 300;
        int pause_us = static_cast<int>(random() % 3000);
        // The report is some 17 KB: most signals come while it is written.
        std::size_t signal_at = 1 + random() % 12000;
        int stop_ms = random() % 2 == 0 ? 0 : static_cast<int>(random() % 2600);
        SCOPED_TRACE("run " + std::to_string(run) + (dry ? " -n" : "") + ": signal " + std::to_string(signal) +
                     " after " + std::to_string(signal_at) + " bytes, read " + std::to_string(chunk) +
                     " at a time every " + std::to_string(pause_us) + " us, paused " + std::to_string(stop_ms) +
                     " ms after the signal");
        fixture_tree t;
        make_orphans(t, orphans);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        // The smallest pipe there is: the run waits on its reader often.
        fcntl(out[1], F_SETPIPE_SZ, 4096);
        stream_file err;
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        std::vector<std::string> args = {"--json"};
        if (dry)
            args.push_back("-n");
        pid_t pid = start_with_streams(t, {}, args, {}, {}, in, out[1], err.fd);
        close(in);
        close(out[1]);
        std::string stream;
        bool signalled = false;
        char buffer[512];
        for (ssize_t got; (got = read_within(out[0], buffer, chunk)) > 0;) {
            stream.append(buffer, static_cast<std::size_t>(got));
            if (!signalled && stream.size() >= signal_at) {
                kill(pid, signal);
                signalled = true;
                usleep(static_cast<useconds_t>(stop_ms) * 1000);
            }
            usleep(static_cast<useconds_t>(pause_us));
        }
        close(out[0]);
        int status = 0;
        bool ended = wait_within(pid, &status);
        ASSERT_TRUE(ended) << "still running after its standard output closed";

        int exit_status = status_of(status);
        checked k = check_stream(stream, exit_status, true);
        EXPECT_EQ(k.status, 0) << k.faults << stream;
        bool whole = ends_with(k.view, "end status=" + std::to_string(exit_status) + "\n");
        if (!whole)
            EXPECT_EQ(exit_status, 128 + signal);
        std::set<std::string> unreported = gone_paths(t, orphans);
        for (const std::string& path : deleted_records(k.view))
            EXPECT_EQ(unreported.erase(path), 1u) << path << " reported, still there";
        EXPECT_LE(unreported.size(), 1u);
        std::string expected_err = exit_status == 128 + signal ? "Interrupted\n" + lost_lines(unreported) : "";
        EXPECT_EQ(err.text(), expected_err);
    }
}

} // namespace
