// The report's streams when they fail or are slow: a full disk, a closed
// standard output, a reader that goes away, a file system that fills part
// way, a non-blocking output or input, writes cut short, and both streams
// in one file. The report is the only record of what was deleted.

#include "fault_runs.h"
#include "fixture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

// A run started through the shell, for what run_tool cannot set up: a
// standard output that is full, closed or a pipe whose reader goes away.
// redirection may start with the tool's arguments; env, when given, is
// what env(1) is to set for it, quoted.
struct shell_result {
    int status;
    std::string err;
};

shell_result run_in_shell(const fixture_tree& t, const std::string& redirection, const std::string& env = "")
{
    std::string err_file = t.root() + "-shell-err";
    std::string script = t.root() + "-shell-run";
    std::ofstream(script) << "cd '" << t.root() << "' && " << (env.empty() ? "" : "env " + env) << "'"
                          << tool_binary() << "' 2>'" << err_file << "' " << redirection
                          << "\nexit ${PIPESTATUS[0]}\n";
    shell_result r{shell("bash '" + script + "'"), ""};
    std::ifstream in(err_file);
    std::getline(in, r.err, '\0');
    std::remove(err_file.c_str());
    std::remove(script.c_str());
    return r;
}

// Orphans enough for a report that no pipe holds whole.
constexpr int many_orphans = 20000;

// The files of t, gone, that lines of err name as deleted with no line.
std::set<std::string> named_in(const std::string& err, const fixture_tree& t)
{
    std::set<std::string> named;
    const std::string lost = " was deleted; its report line could not be written";
    for (const std::string& line : lines_of(err)) {
        std::string path = line.substr(0, line.size() - std::min(line.size(), lost.size()));
        if (ends_with(line, lost) && path.compare(0, t.root().size() + 1, t.root() + "/") == 0 &&
            !t.exists(path.substr(t.root().size() + 1)))
            named.insert(path);
    }
    return named;
}

// The report is the only record of what was deleted: once it cannot be
// written, the run stops and says so, and is never killed part way. Every
// line goes out as it is made, to a device or a file as to a pipe: the
// files gone are at most those of the complete lines written and the one
// whose line failed, which standard error names; a report that cannot take
// the banner deletes nothing.
TEST(ReportNotWritable, FirstFailedWriteStopsTheRun)
{
    struct writable_case {
        const char* redirection;
        std::string err;
        // -1: the lines written are not known (a reader that went away).
        int most_gone;
    };
    const writable_case cases[] = {
        {">/dev/full", "Cannot write report: No space left on device\n", 0},
        {">&-", "Cannot write report: Bad file descriptor\n", 0},
        {"| head -3 >/dev/null", "Cannot write report: Broken pipe\n", -1},
    };
    for (const writable_case& c : cases) {
        SCOPED_TRACE(c.redirection);
        fixture_tree t;
        make_orphans(t, many_orphans);

        shell_result r = run_in_shell(t, c.redirection);

        EXPECT_EQ(r.status, 1);
        if (c.most_gone >= 0) {
            EXPECT_EQ(r.err, c.err);
            EXPECT_LE(orphans_gone(t, many_orphans), static_cast<std::size_t>(c.most_gone));
        } else {
            // Where the reader went while the files were deleted, the one
            // whose line failed is gone, and named.
            EXPECT_EQ(r.err, c.err + lost_lines(named_in(r.err, t)));
            EXPECT_LE(named_in(r.err, t).size(), 1u) << r.err;
        }
        // Deletion stopped with the report: most orphans are still there.
        EXPECT_GT(t.files().size(), static_cast<std::size_t>(many_orphans / 2));
    }
}

// A report file on a file system that fills part way: what is on the disk
// is the record, and nothing was deleted that it does not name, but for the
// one file whose line did not fit, which standard error names.
TEST(ReportNotWritable, FileSystemFillingPartWayLosesNoDeletion)
{
    if (lacks_root("mount -t tmpfs"))
        return;
    fixture_tree t;
    make_orphans(t, 3000);
    std::string mount_point = t.root() + "-small-fs";
    ASSERT_EQ(shell("mkdir -p '" + mount_point + "'"), 0);
    if (shell("mount -t tmpfs -o size=64k tmpfs '" + mount_point + "' 2>/dev/null") != 0) {
        shell("rmdir '" + mount_point + "'");
        return machine_refuses("this machine allows no mount");
    }

    shell_result r = run_in_shell(t, ">'" + mount_point + "/report'");
    std::string out = slurp(mount_point + "/report");
    shell("umount '" + mount_point + "' && rmdir '" + mount_point + "'");

    EXPECT_EQ(r.status, 1);
    std::set<std::string> reported = deleted_paths(out);
    std::set<std::string> unreported = gone_paths(t, 3000);
    EXPECT_GT(reported.size(), 100u) << out.size();
    for (const std::string& path : reported)
        EXPECT_EQ(unreported.erase(path), 1u) << path << " reported, still there";
    // The line that did not fit: its file is gone, and named.
    EXPECT_EQ(unreported.size(), 1u);
    EXPECT_EQ(r.err, "Cannot write report: No space left on device\n" + lost_lines(unreported));
}

// Runs the tool in t with standard output out (a descriptor of the test's)
// and standard input /dev/null; gives standard error and the status.
run_result run_with_output(const fixture_tree& t, const std::vector<std::string>& args, int out,
                           const std::vector<std::string>& env = {})
{
    stream_file err;
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = start_with_streams(t, {}, args, env, {}, in, out, err.fd);
    close(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return {status_of(status), "", err.text()};
}

// A reader that has gone is no problem where nothing is left unrecorded: a
// dry run, the help and the version end at once, without a word, status 0.
// A run that deletes, and the dry run of --interactive (the record its
// question rests on), stop and say so, status 1; so do the help and the
// version on a full disk, in their own words.
TEST(ReaderGone, DryRunHelpAndVersionEndQuietlyWhatIsARecordSaysSo)
{
    struct gone_case {
        const char* name;
        std::vector<std::string> args;
        // Standard output: a pipe whose reader has gone, or /dev/full.
        bool full;
        int status;
        const char* err;
    };
    const gone_case cases[] = {
        {"DryRun", {"-n"}, false, 0, ""},
        {"QuietDryRun", {"-n", "-q"}, false, 0, ""},
        {"Help", {"-h"}, false, 0, ""},
        {"LongHelp", {"--help"}, false, 0, ""},
        {"Version", {"-V"}, false, 0, ""},
        {"RunThatDeletes", {}, false, 1, "Cannot write report: Broken pipe\n"},
        {"Interactive", {"-i"}, false, 1, "Cannot write report: Broken pipe\n"},
        {"DryRunOnAFullDisk", {"-n"}, true, 1, "Cannot write report: No space left on device\n"},
        {"HelpOnAFullDisk", {"--help"}, true, 1, "Cannot write help: No space left on device\n"},
        {"VersionOnAFullDisk", {"-V"}, true, 1, "Cannot write version: No space left on device\n"},
    };
    fixture_tree t;
    make_orphans(t, 50);
    for (const gone_case& c : cases) {
        SCOPED_TRACE(c.name);
        int out = -1;
        if (c.full) {
            out = open("/dev/full", O_WRONLY | O_CLOEXEC);
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            out = ends[1];
        }
        run_result r = run_with_output(t, c.args, out);
        close(out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(orphans_gone(t, 50), 0u);
    }
}

// "varsweep -n | head": the reader takes what it wants and the run ends
// there, with the status of the problem lines written before it went.
TEST(ReaderGone, DryRunIntoAReaderThatStopsEarly)
{
    struct early_case {
        const char* name;
        const char* reader;
        bool broken_account;
        int status;
        std::string err;
    };
    const early_case cases[] = {
        {"Head", "| head -2 >/dev/null", false, 0, ""},
        {"AfterAProblemLine", "| sed '/Processing account: B/q' >/dev/null", true, 1,
         "Cannot read directory {root}/WTF/Account/A/Broken: Input/output error\n"},
    };
    for (const early_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        t.host({"Installed"}, {});
        t.dir("WTF/Account/A/Broken");
        t.dir("WTF/Account/B/SavedVariables");
        int dir = open(t.path("WTF/Account/B/SavedVariables").c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < many_orphans; ++i)
            close(openat(dir, ("Orphan" + std::to_string(100000 + i) + ".lua").c_str(), O_CREAT | O_WRONLY, 0644));
        close(dir);
        std::string env;
        if (c.broken_account) {
            for (const std::string& e : with_shim({"VARSWEEP_FAIL_LISTING=Broken:0"}).env)
                env += "'" + e + "' ";
        }
        shell_result r = run_in_shell(t, std::string("-n ") + c.reader, env);

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, with_root(c.err, t.root()));
        EXPECT_EQ(t.files().size(), static_cast<std::size_t>(many_orphans));
    }
}

// A standard output in non-blocking mode (an event loop's, handed down)
// whose reader is only slow is waited on, never failed: every deletion is
// reported, and the mode the parent set is still set afterwards. A read of
// the answer that finds nothing (another program sharing a non-blocking
// input took the bytes first) waits for the answer too.
TEST(NonBlockingStreams, SlowReaderIsWaitedOnAndItsModeKept)
{
    fixture_tree t;
    constexpr int orphans = 3000;
    make_orphans(t, orphans);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK), 0);
    stream_file err;
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::string poll_log = t.root() + "-polls";
    pid_t pid = start_with_streams(t, {}, {}, with_shim({"VARSWEEP_POLL_LOG=" + poll_log}).env, {}, in, out[1], err.fd);
    close(in);
    // Nothing is read until the run has waited for room once: it waits
    // for the pipe to take output, not to give input, which the time a
    // slow reader costs would not show.
    auto polls_of_the_report = [&] { return lines_starting(slurp(poll_log), "1 "); };
    for (int waited_ms = 0; waited_ms < 10000 && polls_of_the_report().empty(); waited_ms += 10)
        usleep(10 * 1000);
    // The test keeps the write end, to look at its mode afterwards: the
    // end of the run is the tool's exit, not the end of the pipe.
    std::string report;
    int status = 0;
    bool ended = false;
    char buffer[4096];
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        if (poll(&ready, 1, 10) > 0) {
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got > 0)
                report.append(buffer, static_cast<std::size_t>(got));
            usleep(2000);
        } else if (ended) {
            break;
        }
        if (!ended)
            ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    bool still_non_blocking = (fcntl(out[1], F_GETFL) & O_NONBLOCK) != 0;
    close(out[0]);
    close(out[1]);

    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(status_of(status), 0);
    EXPECT_EQ(deleted_lines(report), static_cast<std::size_t>(orphans));
    EXPECT_TRUE(ends_with(report, "3000 files deleted.\n")) << report.substr(report.size() - std::min<std::size_t>(report.size(), 200));
    EXPECT_EQ(orphans_gone(t, orphans), static_cast<std::size_t>(orphans));
    EXPECT_TRUE(still_non_blocking);
    std::vector<std::string> polls = polls_of_the_report();
    EXPECT_FALSE(polls.empty());
    for (const std::string& poll_line : polls)
        EXPECT_TRUE(poll_line.starts_with("1 OUT ")) << poll_line;
    std::remove(poll_log.c_str());
}

TEST(NonBlockingStreams, AnswerFoundTakenIsWaitedFor)
{
    fixture_tree t;
    make_orphans(t, 2);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], "y\n", 2), 2);
    close(in[1]);
    ASSERT_EQ(fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK), 0);
    stream_file out;
    stream_file err;
    pid_t pid = start_with_streams(t, {}, {"-i"}, with_shim({"VARSWEEP_INPUT_TAKEN=1"}).env, {}, in[0], out.fd,
                                   err.fd);
    close(in[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    EXPECT_EQ(status_of(status), 0) << err.text();
    EXPECT_TRUE(ends_with(out.text(), "2 files deleted.\n")) << out.text();
    EXPECT_EQ(orphans_gone(t, 2), 2u);
}

// A write that takes only part of what it was given (a pipe or terminal
// may) goes on with the rest, never with the start again: with one write
// in two halved, the report and the problem lines are still byte for byte
// what they are, in a run that deletes (a line a write) and in a dry run
// kept in a block.
TEST(ShortWrites, TheRestIsSentNotTheStartAgain)
{
    for (const char* mode : {"", "-n"}) {
        SCOPED_TRACE(mode);
        fixture_tree t;
        t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua", "WTF/Account/A/SavedVariables/Older.lua",
                               "WTF/Account/B/Broken/x", "WTF/Account/C/SavedVariables/Oldest.lua"});
        bool dry = *mode != '\0';
        std::vector<std::string> args;
        if (dry)
            args.push_back(mode);
        run_result r = run_tool(t.root(), args, with_shim({"VARSWEEP_HALVE_WRITES=1", "VARSWEEP_FAIL_LISTING=Broken:0"}));
        const std::string done = dry ? " would be deleted.\n" : " deleted.\n";
        EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" +
                             t.root() + "/WTF/Account/A/SavedVariables/Old.lua" + done + t.root() +
                             "/WTF/Account/A/SavedVariables/Older.lua" + done + "\nProcessing account: B...\n" +
                             "\nProcessing account: C...\n" + t.root() + "/WTF/Account/C/SavedVariables/Oldest.lua" +
                             done + (dry ? "3 files would be deleted.\n" : "3 files deleted.\n") +
                             "1 directories skipped.\n");
        EXPECT_EQ(r.err, "Cannot read directory " + t.root() + "/WTF/Account/B/Broken: Input/output error\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A write cut in half, and the write of the other half failing: the stream
// ends inside that record, and nothing may be put after it, neither the
// failure's problem record nor end (each is written only after a line
// end). Here the second write of the JSON report (the add-on count) is
// halved and the third, its other half, fails.
TEST(ShortWrites, NothingIsAppendedToAHalfLineAfterAFailedWrite)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});

    run_result r = run_tool(t.root(), {"--json"},
                            with_shim({"VARSWEEP_HALVE_WRITES=1", "VARSWEEP_WRITE_FAULT=3:0:" + std::to_string(EIO)}));

    const std::string addons = "{\"type\":\"addons\",\"count\":1}\n";
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("{\"type\":\"begin\",")) << r.out;
    EXPECT_EQ(lines[1], addons.substr(0, addons.size() / 2)) << r.out;
    EXPECT_EQ(r.err, "Cannot write report: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(t.exists(sv + "Old.lua"));
}

// A dry run to a file keeps its report in a block, but a problem line
// still comes where it happened: both streams sent to one file read in
// order, for a dry run as for a real one.
TEST(ReportOrder, ProblemLinesKeepTheirPlaceInOneFile)
{
    for (const char* mode : {"-n", "-q"}) {
        SCOPED_TRACE(mode);
        fixture_tree t;
        t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua", "WTF/Account/B/Broken/SavedVariables/Old.lua",
                               "WTF/Account/C/SavedVariables/Old.lua"});
        std::string both = t.root() + "-both";
        std::string env;
        for (const std::string& e : with_shim({"VARSWEEP_FAIL_LISTING=Broken:0"}).env)
            env += "'" + e + "' ";
        shell("cd '" + t.root() + "' && env " + env + "'" + tool_binary() + "' " + mode + " >'" + both + "' 2>&1");
        std::string text = slurp(both);
        std::remove(both.c_str());
        bool dry = std::string(mode) == "-n";
        auto line = [&](const char* account) {
            return dry ? t.root() + "/WTF/Account/" + account + "/SavedVariables/Old.lua would be deleted.\n"
                       : std::string();
        };
        EXPECT_EQ(text, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + line("A") +
                            "\nProcessing account: B...\nCannot read directory " + t.root() +
                            "/WTF/Account/B/Broken: Input/output error\n\nProcessing account: C...\n" + line("C") +
                            (dry ? "2 files would be deleted.\n" : "2 files deleted.\n") + "1 directories skipped.\n");
    }
}

// The dry run of -i to a file keeps a block, but it goes out before the
// question: both streams in one file read the report, then the question.
TEST(ReportOrder, DryReportGoesBeforeTheQuestionInOneFile)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    std::string both = t.root() + "-both";
    shell("cd '" + t.root() + "' && printf 'n\\n' | '" + tool_binary() + "' -i >'" + both + "' 2>&1");
    std::string text = slurp(both);
    std::remove(both.c_str());

    EXPECT_EQ(text, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + t.root() +
                        "/" + sv + "Old.lua would be deleted.\n1 files would be deleted.\nDelete 1 file? [y/N] \n" +
                        "Nothing deleted.\n");
}

// With --json the question is a record of a dry run kept in a block: it is
// in the file before the run waits for the answer, so that a program
// reading the file sees it (and only then answers).
TEST(ReportOrder, JsonQuestionIsInTheFileBeforeTheWait)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    stream_file out;
    stream_file err;
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t pid = start_with_streams(t, {}, {"-i", "--json"}, {}, {}, in[0], out.fd, err.fd);
    close(in[0]);
    bool asked = false;
    for (int waited_ms = 0; waited_ms < 10000 && !asked; waited_ms += 10) {
        asked = out.text().find("{\"type\":\"question\"") != std::string::npos;
        if (!asked)
            usleep(10 * 1000);
    }
    EXPECT_TRUE(asked) << "no question in the file while the run waits: " << out.text();
    EXPECT_EQ(write(in[1], "n\n", 2), 2);
    close(in[1]);
    int status = 0;
    EXPECT_TRUE(wait_within(pid, &status));

    EXPECT_EQ(status_of(status), 0) << err.text();
    EXPECT_TRUE(ends_with(out.text(), "{\"type\":\"answer\",\"yes\":false}\n{\"type\":\"end\",\"status\":0}\n"))
        << out.text();
    EXPECT_TRUE(t.exists(sv + "Old.lua"));
}

// A dry run to a pipe writes each line as it comes (its reader may watch,
// or stop early), not a block at a time: the first account's lines are in
// the pipe before the second account is listed, here when the run is
// killed as it opens that account's folder.
TEST(ReportOrder, DryRunToAPipeSendsEachLine)
{
    fixture_tree t;
    t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua", "WTF/Account/B/SavedVariables/Old.lua"});
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    stream_file err;
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = start_with_streams(t, {}, {"-n"}, with_shim({"VARSWEEP_KILL_AT_OPEN=B"}).env, {}, in, out[1], err.fd);
    close(in);
    close(out[1]);
    int status = 0;
    EXPECT_TRUE(wait_within(pid, &status));
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);

    EXPECT_EQ(status_of(status), 128 + SIGKILL);
    EXPECT_EQ(report, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + t.root() +
                          "/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n\nProcessing account: B...\n");
}

} // namespace
