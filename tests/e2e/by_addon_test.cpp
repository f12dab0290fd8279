// End-to-end runs of the overview by add-on (-g) and of the prompt (-i), as
// tables of command lines over one installation: the overview's table
// (overview_cases.cpp, which every runner reads) on the built tool, and the
// prompt's, whose answers are written once the question is out.

#include "e2e_cases.h"
#include "fixture.h"

#include "fs/fs.h"
#include "sweep/removal_plan.h"

#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// The -g/-i installation and its report's pieces are e2e_cases.h's, shared
// with the overview table (overview_cases.cpp).
void decide_installation(const fixture_tree& t)
{
    run_options unused;
    make_on_disk({"", decide_tree(), {}, no_fault{}, "", "", 0}, t, unused);
}

const std::string head = report_banner + "2 addons found.\n" + accounts_start;

std::set<std::string> without(std::set<std::string> files, const std::set<std::string>& gone)
{
    for (const std::string& f : gone)
        files.erase(f);
    return files;
}

class Overview : public ::testing::TestWithParam<run_case> {};

TEST_P(Overview, CountsSpellsAndSortsEachAddonOfTheRun)
{
    expect_native_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Overview, ::testing::ValuesIn(runnable_on(runner::native, overview_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

// Only what the run removed is in the overview: a file the system refused
// to delete (an immutable one) and one already gone when its deletion came
// (the host rewriting its files) are counted nowhere in it.
TEST(Overview, FilesNotDeletedOrAlreadyGoneAreNotInIt)
{
    if (lacks_root("chattr +i"))
        return;
    fixture_tree t;
    decide_installation(t);
    if (shell("chattr +i '" + t.path(alice_sv + "Leftover.lua") + "' 2>/dev/null") != 0)
        return machine_refuses("this file system cannot make a file immutable");

    run_result r = run_tool(t.root(), {"-g"}, with_shim({"VARSWEEP_VANISH=Small.lua"}));
    shell("chattr -i '" + t.path(alice_sv + "Leftover.lua") + "'");

    std::string files = files_of_the_run({"deleted"});
    std::string overview = overview_of({});
    for (const auto& [text, line] : std::vector<std::pair<std::string*, std::string>>{
             {&files, "{root}/" + alice_sv + "Leftover.lua deleted.\n"},
             {&files, "{root}/" + bob_sv + "Small.lua deleted.\n"},
             {&overview, "  Leftover: 1 file in 1 account, 1 byte\n"},
             {&overview, "  Small: 1 file in 1 account, 1023 bytes\n"}}) {
        std::size_t at = text->find(line);
        ASSERT_NE(at, std::string::npos) << line;
        text->erase(at, line.size());
    }
    EXPECT_EQ(r.out, with_root(head + files + overview + "5 files deleted.\n1 files could not be deleted.\n", t.root()));
    EXPECT_EQ(r.err, with_root("Cannot delete {root}/" + alice_sv + "Leftover.lua: Operation not permitted\n", t.root()));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(t.exists(alice_sv + "Leftover.lua"));
}

// The question and its line end, on standard error.
const std::string prompt = "Delete 7 files? [y/N] \n";
const std::string dry_run_report = head + files_of_the_run({"would be deleted"}) + "7 files would be deleted.\n";
// The run after a yes: its file lines and summary, no banner or accounts.
const std::string real_run_report = files_of_the_run({"deleted", false, false, false, false}) + "7 files deleted.\n";
// An answer far longer than a word: a yes all the same.
const std::string long_yes = std::string(10000, ' ') + "y" + std::string(10000, '\t') + "\r\n";

struct prompt_case {
    const char* name;
    std::vector<std::string> args;
    // Written to standard input once the prompt is out; "" closes it.
    std::string answer;
    std::string out;
    std::set<std::string> gone;
    std::string err = prompt;
};

void PrintTo(const prompt_case& c, std::ostream* os) { *os << c.name; }

const prompt_case prompt_cases[] = {
    {"LowerCaseY", {"-i"}, "y\n", dry_run_report + real_run_report, every_orphan()},
    {"UpperCaseYesWithBlanks", {"--interactive"}, " YES\t\r\n", dry_run_report + real_run_report, every_orphan()},
    {"YesOfAnyLength", {"-i"}, long_yes, dry_run_report + real_run_report, every_orphan()},
    {"MoreThanAWordAfterManyBlanks", {"-i"}, "yes" + std::string(100, ' ') + "no\n",
     dry_run_report + "Nothing deleted.\n", {}},
    // Only the blanks around the word are passed over, never those inside.
    {"BlanksInsideTheWord", {"-i"}, "y e s\n", dry_run_report + "Nothing deleted.\n", {}},
    {"ATabInsideTheWordAfterBlanks", {"-i"}, "  ye\ts\n", dry_run_report + "Nothing deleted.\n", {}},
    {"No", {"-i"}, "n\n", dry_run_report + "Nothing deleted.\n", {}},
    {"EmptyLine", {"-i"}, "\n", dry_run_report + "Nothing deleted.\n", {}},
    {"EndOfInput", {"-i"}, "", dry_run_report + "Nothing deleted.\n", {}},
    {"YesWithoutLineFeedBeforeTheEnd", {"-i"}, "y", dry_run_report + real_run_report, every_orphan()},
    {"OnlyTheFirstLineIsTheAnswer", {"-i"}, "n\ny\n", dry_run_report + "Nothing deleted.\n", {}},
    {"OverviewOfBothPasses", {"-i", "-g"}, "y\n",
     head + files_of_the_run({"would be deleted"}) + overview_of({}) + "7 files would be deleted.\n" +
         files_of_the_run({"deleted", false, false, false, false}) + overview_of({}) + "7 files deleted.\n",
     every_orphan()},
    {"Quiet", {"-i", "-q"}, "y\n",
     head + files_of_the_run({"", false, false, true}) + "7 files would be deleted.\n" + "7 files deleted.\n",
     every_orphan()},
    {"TrashPrompt", {"-i", "-t"}, "n\n",
     head + files_of_the_run({"would be moved to trash"}) + "7 files would be moved to trash.\n" +
         "Nothing moved to trash.\n",
     {}, "Move 7 files to the trash? [y/N] \n"},
    {"OneFileAndKeptCounts", {"-i", "-a", "Bob", "-k", "small", "-k", "OldTracker"}, "y\n",
     head + "\nProcessing account: Bob...\n{root}/" + bob_deep_sv + "OLDTRACKER.lua kept.\n{root}/" + bob_sv +
         "Mib.lua would be deleted.\n{root}/" + bob_sv +
         "Small.lua kept.\n1 files would be deleted.\n2 files kept.\n{root}/" + bob_sv +
         "Mib.lua deleted.\n1 files deleted.\n2 files kept.\n",
     {bob_sv + "Mib.lua"}, "Delete 1 file? [y/N] \n"},
    {"NothingToDeleteAsksNothing", {"-i", "-a", "Carol"}, "y\n",
     head + "\nProcessing account: Carol...\n0 files would be deleted.\n", {}, ""},
};

class Prompt : public ::testing::TestWithParam<prompt_case> {};

TEST_P(Prompt, DeletesWhatTheDryRunShowedOnlyAfterAYes)
{
    const prompt_case& c = GetParam();
    fixture_tree t;
    decide_installation(t);
    std::set<std::string> before = t.files();
    run_result r = run_tool_answering(t.root(), c.args, c.answer);
    EXPECT_EQ(r.out, with_root(c.out, t.root()));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.files(), without(before, c.gone));
}

INSTANTIATE_TEST_SUITE_P(Answers, Prompt, ::testing::ValuesIn(prompt_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// While the prompt waits, a new orphan appears and the add-on of another is
// installed: both stay, and the run after the yes says nothing of them.
TEST(Prompt, WhatChangedWhileItWaitedStays)
{
    fixture_tree t;
    decide_installation(t);
    run_result r = run_tool_answering(t.root(), {"-i"}, "y\n", [&t](int) {
        t.file(alice_sv + "Newcomer.lua");
        t.dir("Interface/AddOns/Mib");
    });
    std::string after = files_of_the_run({"deleted", false, false, false, false});
    std::string mib_line = "{root}/" + bob_sv + "Mib.lua deleted.\n";
    after.erase(after.find(mib_line), mib_line.size());
    EXPECT_EQ(r.out, with_root(dry_run_report + after + "6 files deleted.\n", t.root()));
    EXPECT_EQ(r.err, prompt);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(t.exists(alice_sv + "Newcomer.lua"));
    EXPECT_TRUE(t.exists(bob_sv + "Mib.lua"));
    EXPECT_FALSE(t.exists(bob_sv + "Small.lua"));
}

// A saved-variables directory replaced while the prompt waits is another
// directory, though its path and names are the same: nothing in it goes,
// and the run says so.
TEST(Prompt, ADirectoryReplacedWhileItWaitedIsAnotherDirectory)
{
    fixture_tree t;
    decide_installation(t);
    std::string swept = real_path(t.path(bob_sv));
    run_result r = run_tool_answering(t.root(), {"-i", "-q", "-a", "Bob"}, "y\n", [&t](int) {
        shell("mv '" + t.path(bob_sv) + "' '" + t.path("WTF/Account/Bob/Old") + "' && mkdir '" + t.path(bob_sv) +
              "' && cp -p '" + t.path("WTF/Account/Bob/Old") + "'/* '" + t.path(bob_sv) + "'");
    });
    EXPECT_TRUE(ends_with(r.out, "3 files would be deleted.\n1 files deleted.\n1 directories skipped.\n")) << r.out;
    EXPECT_EQ(r.err, "Delete 3 files? [y/N] \nDirectory " + swept +
                         " is no longer the one that was shown; its files were left\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(t.exists(bob_sv + "Mib.lua"));
    EXPECT_TRUE(t.exists(bob_sv + "Small.lua"));
    EXPECT_FALSE(t.exists(bob_deep_sv + "OLDTRACKER.lua"));
}

// Removed and made anew while the prompt waits, a saved-variables directory
// is another directory also when the file system gives the new one the old
// one's file number, as ext4 often does: the files put in it stay, and the
// run says so. The fault library makes that reuse certain; the time the
// directory was made is what tells the two apart.
TEST(Prompt, ADirectoryMadeAnewUnderTheOldFileNumberIsAnotherDirectory)
{
    fixture_tree t;
    decide_installation(t);
    std::string swept = real_path(t.path(bob_sv));
    run_result r = run_tool_answering(
        t.root(), {"-i", "-q", "-a", "Bob"}, "y\n",
        [&t](int) {
            shell("rm -rf '" + t.path(bob_sv) + "' && mkdir '" + t.path(bob_sv) + "'");
            t.file(bob_sv + "Mib.lua", "restored");
            t.file(bob_sv + "Small.lua", "restored");
        },
        with_shim({"VARSWEEP_SAME_INODE=" + swept}));
    EXPECT_TRUE(ends_with(r.out, "3 files would be deleted.\n1 files deleted.\n1 directories skipped.\n")) << r.out;
    EXPECT_EQ(r.err, "Delete 3 files? [y/N] \nDirectory " + swept +
                         " is no longer the one that was shown; its files were left\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(t.exists(bob_sv + "Mib.lua"));
    EXPECT_TRUE(t.exists(bob_sv + "Small.lua"));
    EXPECT_FALSE(t.exists(bob_deep_sv + "OLDTRACKER.lua"));
}

TEST(Prompt, InterruptAtThePromptDeletesNothing)
{
    fixture_tree t;
    decide_installation(t);
    std::set<std::string> before = t.files();
    run_result r = run_tool_answering(t.root(), {"-i"}, "", [](int pid) { kill(pid, SIGINT); });
    EXPECT_EQ(r.out, with_root(dry_run_report, t.root()));
    EXPECT_EQ(r.err, prompt + "Interrupted\n");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(t.files(), before);
}

// A stop signal ends the wait for the answer by itself: standard input
// stays open and silent, as a person at the terminal who pressed Ctrl+C
// and nothing else leaves it.
TEST(Prompt, StopSignalEndsTheWaitWithInputStillOpen)
{
    for (auto [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        fixture_tree t;
        decide_installation(t);
        std::set<std::string> before = t.files();
        run_result r = run_tool_signalled_at_prompt(t.root(), {"-i"}, signal);
        EXPECT_EQ(r.out, with_root(dry_run_report, t.root())) << signal;
        EXPECT_EQ(r.err, prompt + "Interrupted\n") << signal;
        EXPECT_EQ(r.status, status) << signal;
        EXPECT_EQ(t.files(), before) << signal;
    }
}

// A problem line in the passes makes the status 1, as in any run.
TEST(Prompt, ProblemLinesOfEitherPassGiveStatusOne)
{
    fixture_tree t;
    decide_installation(t);
    t.dir("WTF/Account/Carol/Broken");
    run_result r =
        run_tool_answering(t.root(), {"-i", "-q"}, "y\n", {}, with_shim({"VARSWEEP_FAIL_LISTING=Broken:0"}));
    std::string problem = "Cannot read directory " + t.path("WTF/Account/Carol/Broken");
    EXPECT_EQ(r.err.find(problem), 0u) << r.err;
    EXPECT_NE(r.err.find(prompt + problem), std::string::npos) << r.err;
    EXPECT_TRUE(ends_with(r.out, "7 files would be deleted.\n1 directories skipped.\n7 files deleted.\n"
                                 "1 directories skipped.\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.files(), without(t.files(), every_orphan()));
}

// A problem the dry run alone met (the directory it could not read is gone
// by the answer) still makes the status 1: the user said yes to a report
// with a problem in it.
TEST(Prompt, AProblemOfTheDryRunAloneGivesStatusOne)
{
    fixture_tree t;
    decide_installation(t);
    t.dir("WTF/Account/Carol/Broken");
    std::set<std::string> before = t.files();
    run_result r = run_tool_answering(
        t.root(), {"-i", "-q"}, "y\n", [&t](int) { shell("rmdir '" + t.path("WTF/Account/Carol/Broken") + "'"); },
        with_shim({"VARSWEEP_FAIL_LISTING=Broken:0"}));
    EXPECT_EQ(r.err, "Cannot read directory " + t.path("WTF/Account/Carol/Broken") + ": Input/output error\n" + prompt);
    EXPECT_TRUE(ends_with(r.out, "7 files would be deleted.\n1 directories skipped.\n7 files deleted.\n")) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.files(), without(before, every_orphan()));
}

// The question goes to standard error, so that a report sent to a file
// leaves it on the screen, and is no problem line: with nothing else there,
// the status is 0. A question that cannot be written is no yes.
TEST(Prompt, TheQuestionIsOnStandardErrorAndUnwritableMeansNo)
{
    fixture_tree t;
    decide_installation(t);
    std::set<std::string> before = t.files();
    run_result full = run_tool(t.root(), {"-i"}, {{"sh", "-c", "echo y | \"$0\" \"$@\" 2>/dev/full"}, {}});
    EXPECT_EQ(full.out, with_root(dry_run_report + "Nothing deleted.\n", t.root()));
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(t.files(), before);
}

TEST(Prompt, RefusedWithADryRun)
{
    fixture_tree t;
    decide_installation(t);
    std::set<std::string> before = t.files();
    for (const auto& args : {std::vector<std::string>{"-i", "-n"}, std::vector<std::string>{"--dry-run", "--interactive"}}) {
        run_result r = run_tool(t.root(), args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varsweep: --interactive and --dry-run cannot be used together\n" + usage_line + try_line);
        EXPECT_EQ(r.status, 2);
    }
    // Help and the version are answered first, as on any correct line.
    run_result help = run_tool(t.root(), {"-i", "-n", "-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage_line, 0), 0u);
    EXPECT_EQ(t.files(), before);
}

// The list the run after a yes keeps to: a directory by its identity, a
// name by its exact bytes.
TEST(RemovalPlan, HoldsANameOnlyInTheSameDirectory)
{
    fixture_tree t;
    t.dir("a");
    t.dir("b");
    open_result a = open_start(t.path("a").c_str());
    open_result b = open_start(t.path("b").c_str());
    open_result a_again = open_start((t.path("b") + "/../a").c_str());
    ASSERT_NE(a.opened, nullptr);
    ASSERT_NE(b.opened, nullptr);
    ASSERT_NE(a_again.opened, nullptr);
    removal_plan plan;
    plan.add(a.opened, "Old.lua", 7);
    plan.add(a.opened, "Bar.lua", 7);
    plan.add(b.opened, "Zed.lua", 7);
    plan.seal();
    EXPECT_EQ(plan.size(), 3u);
    EXPECT_TRUE(plan.holds(a_again.opened, "Old.lua", 7));
    EXPECT_TRUE(plan.holds(a.opened, "Bar.lua", 7));
    EXPECT_FALSE(plan.holds(a.opened, "OLD.lua", 7));
    EXPECT_FALSE(plan.holds(a.opened, "Old.lu", 6));
    EXPECT_FALSE(plan.holds(b.opened, "Old.lua", 7));
    EXPECT_TRUE(plan.holds(b.opened, "Zed.lua", 7));
    close_listing(a.opened);
    close_listing(b.opened);
    close_listing(a_again.opened);
}

} // namespace
