// Stop signals: an interrupt, a hang-up or a quit stops the run after the
// file in hand, also one blocked on its report or waiting at the prompt;
// a signal ignored at the start stays ignored, one the parent blocked still
// stops, and SIGALRM stays the parent's.

#include "fault_runs.h"
#include "fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

// An interrupt stops the run after the file in hand: what was deleted is
// reported, nothing more is deleted, and the status is the signal's. A
// hang-up or a quit from the terminal is an interrupt too.
TEST(Interrupt, StopsAfterTheFileInHand)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        fixture_tree t;
        t.host({"Installed"}, {sv + "A.lua", sv + "B.lua", sv + "C.lua", sv + "D.lua", sv + "E.lua"});

        run_result r =
            run_tool(t.root(), {}, with_shim({"VARSWEEP_INTERRUPT_AFTER=2:" + std::to_string(signal)}));

        EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + t.root() +
                             "/" + sv + "A.lua deleted.\n" + t.root() + "/" + sv + "B.lua deleted.\n");
        EXPECT_EQ(r.err, "Interrupted\n");
        EXPECT_EQ(r.status, 128 + signal);
        for (const char* left : {"C.lua", "D.lua", "E.lua"})
            EXPECT_TRUE(t.exists(sv + left)) << left;
    }
}

// A signal ignored when the run started (nohup, a shell's background job)
// stays ignored: the run goes on to its end.
TEST(Interrupt, SignalIgnoredAtTheStartStaysIgnored)
{
    for (const auto& [signal, trap] : {std::pair{SIGHUP, "HUP"}, std::pair{SIGINT, "INT"}}) {
        SCOPED_TRACE(signal);
        fixture_tree t;
        t.host({"Installed"}, {sv + "A.lua", sv + "B.lua", sv + "C.lua"});
        run_options o = with_shim({"VARSWEEP_INTERRUPT_AFTER=1:" + std::to_string(signal)});
        o.launcher = {"sh", "-c", std::string("trap '' ") + trap + "; exec \"$0\" \"$@\""};

        run_result r = run_tool(t.root(), {}, o);

        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(ends_with(r.out, "3 files deleted.\n")) << r.out;
    }
}

// A hang-up brings a failed write with it: the run stops there, says both,
// and its status is the signal's. The file whose line failed is gone, and
// named; no other.
TEST(Interrupt, SignalStatusWinsOverAFailedWrite)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "A.lua", sv + "B.lua", sv + "C.lua"});
    // The fifth write is the first file's line, after the banner, the count,
    // the account phase and the account.
    run_result r = run_tool(t.root(), {},
                            with_shim({"VARSWEEP_WRITE_FAULT=5:" + std::to_string(SIGHUP) + ":" + std::to_string(EIO)}));

    EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n");
    EXPECT_EQ(r.err, "Cannot write report: Input/output error\n" + t.root() + "/" + sv +
                         "A.lua was deleted; its report line could not be written\nInterrupted\n");
    EXPECT_EQ(r.status, 128 + SIGHUP);
    EXPECT_FALSE(t.exists(sv + "A.lua"));
    EXPECT_TRUE(t.exists(sv + "B.lua"));
    EXPECT_TRUE(t.exists(sv + "C.lua"));
}

// The first line of a file, "" when there is none.
std::string first_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// A run whose report nobody reads (a pager left open, "varsweep | sleep")
// blocks in its write once the pipe is full; a stop signal must end it
// there, not once the reader goes. What the pipe holds is the record. A
// signal from outside wakes the write itself (no SA_RESTART: the preload
// library logs which signal woke it, where a restarted write would wait
// for the next tick). A signal that comes just before the write began to
// wait, after the report last looked at its stop flag, or more than a
// second before it (the tick must go on ticking), ends it too, as does one
// the parent left blocked, one with SIGALRM blocked by the parent, and one
// just before a write to a non-blocking pipe finds it full.
TEST(Interrupt, StopsARunBlockedOnItsReport)
{
    struct blocked_case {
        const char* name;
        held_run how;
        int status;
        // Checked: the write is woken by the signal sent, not a later tick.
        bool woken_by_the_signal;
    };
    const std::string term = std::to_string(SIGTERM);
    const std::vector<blocked_case> cases = {
        {"SIGTERM", {.signal = SIGTERM}, 128 + SIGTERM, true},
        {"SIGINT", {.signal = SIGINT}, 128 + SIGINT, true},
        {"SIGHUP", {.signal = SIGHUP}, 128 + SIGHUP, true},
        {"SIGTERMBlockedByTheParent", {.blocked = {SIGTERM}, .signal = SIGTERM}, 128 + SIGTERM, true},
        {"SignalJustBeforeTheWriteWaits", {.env = {"VARSWEEP_SIGNAL_WHEN_FULL=" + term}}, 128 + SIGTERM, false},
        {"SignalMoreThanASecondBeforeTheWriteWaits", {.env = {"VARSWEEP_SIGNAL_WHEN_FULL=" + term + ":1500"}},
         128 + SIGTERM, false},
        {"SignalJustBeforeTheWriteWaitsWithSIGALRMBlocked",
         {.env = {"VARSWEEP_SIGNAL_WHEN_FULL=" + term}, .blocked = {SIGALRM}}, 128 + SIGTERM, false},
        {"SignalJustBeforeANonBlockingWriteFindsItFull",
         {.env = {"VARSWEEP_SIGNAL_WHEN_FULL=" + term}, .non_blocking = true}, 128 + SIGTERM, false},
    };
    for (const blocked_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        constexpr int orphans = 3000;
        make_orphans(t, orphans);
        std::string wake_log = t.root() + "-wakes";
        held_run how = c.how;
        how.env.push_back("VARSWEEP_WAKE_LOG=" + wake_log);
        std::string poll_log = t.root() + "-polls";
        how.env.push_back("VARSWEEP_POLL_LOG=" + poll_log);
        how.env = with_shim(how.env).env;
        bool ended = false;
        run_result r = run_blocked_on_report(t, how, &ended);

        EXPECT_TRUE(ended) << "still blocked 5 s after the signal";
        EXPECT_EQ(r.status, c.status);
        if (c.woken_by_the_signal)
            EXPECT_EQ(first_line(wake_log), std::to_string(c.how.signal)) << "the write was not woken by the signal";
        std::remove(wake_log.c_str());
        // After the signal the run waited for room in polls that ask for no
        // more than the grace leaves, never in a loop that asks again at
        // once.
        std::vector<int> waits = report_poll_waits(poll_log);
        std::remove(poll_log.c_str());
        EXPECT_NE(std::find_if(waits.begin(), waits.end(), [](int wait) { return wait > 0; }), waits.end());
        for (int wait : waits)
            EXPECT_LE(wait, 2000);
        std::set<std::string> reported = deleted_paths(r.out);
        std::set<std::string> unreported = gone_paths(t, orphans);
        EXPECT_GT(reported.size(), 100u);
        for (const std::string& path : reported)
            EXPECT_EQ(unreported.erase(path), 1u) << path << " reported, still there";
        // The line the write was given up on: its file is gone, and named.
        EXPECT_EQ(unreported.size(), 1u);
        EXPECT_EQ(r.err, "Interrupted\n" + lost_lines(unreported));
    }
}

// SIGALRM is the parent's until a stop signal comes: "timeout -s ALRM"
// ends a run blocked on its report, and one waiting at the prompt, as
// SIGALRM's own action does, with its status.
TEST(Interrupt, AlarmFromOutsideEndsTheRun)
{
    struct alarm_case {
        const char* name;
        std::vector<std::string> args;
        int orphans;
    };
    const alarm_case cases[] = {
        {"BlockedOnItsReport", {}, 3000},
        {"WaitingAtThePrompt", {"-i"}, 2},
    };
    for (const alarm_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        make_orphans(t, c.orphans);
        held_run how{.args = c.args, .launcher = {"timeout", "--preserve-status", "-s", "ALRM", "-k", "3", "1"}};
        bool ended = false;
        run_result r = run_blocked_on_report(t, how, &ended);

        EXPECT_TRUE(ended);
        EXPECT_EQ(r.status, 128 + SIGALRM) << r.err;
        std::size_t gone = orphans_gone(t, c.orphans);
        EXPECT_LE(gone, deleted_lines(r.out) + 1);
        if (c.args == std::vector<std::string>{"-i"})
            EXPECT_EQ(gone, 0u);
    }
}

// A stop signal the parent left blocked still stops the run: mid-run after
// the file in hand, and at the prompt, where nothing is deleted.
TEST(Interrupt, StopSignalBlockedByTheParentStillStops)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "A.lua", sv + "B.lua", sv + "C.lua", sv + "D.lua", sv + "E.lua"});
    bool ended = false;
    run_result mid_run = run_blocked_on_report(
        t, {.env = with_shim({"VARSWEEP_INTERRUPT_AFTER=2:" + std::to_string(SIGTERM)}).env, .blocked = {SIGTERM}},
        &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(mid_run.status, 128 + SIGTERM);
    EXPECT_EQ(mid_run.err, "Interrupted\n");
    EXPECT_TRUE(ends_with(mid_run.out, sv + "B.lua deleted.\n")) << mid_run.out;
    for (const char* left : {"C.lua", "D.lua", "E.lua"})
        EXPECT_TRUE(t.exists(sv + left)) << left;

    run_result at_prompt =
        run_blocked_on_report(t, {.args = {"-i"}, .blocked = {SIGTERM, SIGINT}, .signal = SIGTERM}, &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(at_prompt.status, 128 + SIGTERM);
    for (const char* left : {"C.lua", "D.lua", "E.lua"})
        EXPECT_TRUE(t.exists(sv + left)) << left;
}

} // namespace
