// End-to-end runs of account selection (-a), the quiet mode (-q) and the
// summary's counts: the table of command lines (selection_cases.cpp, which
// every runner reads) on the built tool, and the problem lines of a quiet
// run through two faults at once.

#include "e2e_cases.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class Selection : public ::testing::TestWithParam<run_case> {};

TEST_P(Selection, ProcessesExactlyTheChosenAccountsAndCountsEverything)
{
    expect_native_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Selection, ::testing::ValuesIn(runnable_on(runner::native, selection_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string head = report_banner + "2 addons found.\nSearching for accounts...\n";

// The installation of selection_cases.cpp, with a directory whose listing
// the fault library breaks ("Alice/Broken") and one made immutable
// ("Bob/Locked").
void accounts_installation(const fixture_tree& t)
{
    t.host({"Keep", "Base_Core"},
           {"WTF/Account/Alice/SavedVariables/Old.lua", "WTF/Account/Alice/SavedVariables/Keep.lua",
            "WTF/Account/Alice/SavedVariables/Base_Options.lua", "WTF/Account/Bob/SavedVariables/Leftover.lua",
            "WTF/Account/Test1/SavedVariables/T.lua", "WTF/Account/Test2/SavedVariables/T.lua",
            "WTF/Account/SavedVariables", "WTF/Account/.Bobby/SavedVariables/Old.lua"});
    t.link("Bob", "WTF/Account/BobLink");
}

// The problem lines stay in a quiet run, and each counts once in the
// summary: a file that stays as a file not deleted, a directory that could
// not be read as a directory skipped.
TEST(Selection, QuietRunKeepsEveryProblemAndTheSummaryCountsThem)
{
    if (lacks_root("chattr +i"))
        return;
    fixture_tree t;
    accounts_installation(t);
    t.file("WTF/Account/Bob/Locked/SavedVariables/Stuck.lua");
    t.file("WTF/Account/Alice/Broken/SavedVariables/Hidden.lua");
    if (shell("chattr +i '" + t.path("WTF/Account/Bob/Locked/SavedVariables") + "' 2>/dev/null") != 0)
        return machine_refuses("this file system cannot make a directory immutable");
    run_options shim = with_shim({"VARSWEEP_FAIL_LISTING=Broken:0"});

    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet);
        std::vector<std::string> args = {"-n", "-k", "Base_*", "-a", "Alice", "-a", "Bob"};
        if (quiet)
            args.insert(args.begin(), "-q");
        run_result r = run_tool(t.root(), args, shim);
        std::string lines =
            quiet ? "" : "{root}/WTF/Account/Alice/SavedVariables/Base_Options.lua kept.\n"
                         "{root}/WTF/Account/Alice/SavedVariables/Old.lua would be deleted.\n";
        std::string bob_lines = quiet ? "" : "{root}/WTF/Account/Bob/Locked/SavedVariables/Stuck.lua would be deleted.\n"
                                             "{root}/WTF/Account/Bob/SavedVariables/Leftover.lua would be deleted.\n";
        EXPECT_EQ(r.out, with_root(head + "\nProcessing account: Alice...\n" + lines + "\nProcessing account: Bob...\n" +
                                       bob_lines + "3 files would be deleted.\n1 files kept.\n1 directories skipped.\n",
                                   t.root()));
        EXPECT_EQ(r.err, with_root("Cannot read directory {root}/WTF/Account/Alice/Broken: Input/output error\n",
                                   t.root()));
        EXPECT_EQ(r.status, 1);
    }

    run_result real = run_tool(t.root(), {"-q", "-a", "Bob"}, shim);
    shell("chattr -i '" + t.path("WTF/Account/Bob/Locked/SavedVariables") + "'");
    EXPECT_EQ(real.out, head + "\nProcessing account: Bob...\n1 files deleted.\n1 files could not be deleted.\n");
    EXPECT_EQ(real.err, "Cannot delete " + t.path("WTF/Account/Bob/Locked/SavedVariables/Stuck.lua") +
                            ": Operation not permitted\n");
    EXPECT_EQ(real.status, 1);
    EXPECT_TRUE(t.exists("WTF/Account/Bob/Locked/SavedVariables/Stuck.lua"));
    EXPECT_FALSE(t.exists("WTF/Account/Bob/SavedVariables/Leftover.lua"));
}

} // namespace
