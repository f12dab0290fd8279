// End-to-end runs of account selection (-a), the quiet mode (-q) and the
// summary's counts, as a table of command lines over one installation.

#include "fixture.h"
#include "report_lines.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string head = report_banner + "2 addons found.\nSearching for accounts...\n";

// Four accounts, in listing order Alice, Bob, Test1, Test2, and beside them
// what is no account: a plain file "SavedVariables", a link "BobLink" to
// Bob's folder and a folder ".Bobby"; a built-in
// module's file (Base_Options.lua) for keep rules. Problems are added by the
// cases that need them: "Alice/Broken" is a directory whose listing the
// fault library breaks, "Bob/Locked" one made immutable.
void accounts_installation(const fixture_tree& t)
{
    t.host({"Keep", "Base_Core"},
           {"WTF/Account/Alice/SavedVariables/Old.lua", "WTF/Account/Alice/SavedVariables/Keep.lua",
            "WTF/Account/Alice/SavedVariables/Base_Options.lua", "WTF/Account/Bob/SavedVariables/Leftover.lua",
            "WTF/Account/Test1/SavedVariables/T.lua", "WTF/Account/Test2/SavedVariables/T.lua",
            "WTF/Account/SavedVariables", "WTF/Account/.Bobby/SavedVariables/Old.lua"});
    t.link("Bob", "WTF/Account/BobLink");
}

std::string alice(const std::string& verb = "deleted")
{
    return "\nProcessing account: Alice...\n{root}/WTF/Account/Alice/SavedVariables/Base_Options.lua " + verb +
           ".\n{root}/WTF/Account/Alice/SavedVariables/Old.lua " + verb + ".\n";
}
const std::string bob = "\nProcessing account: Bob...\n{root}/WTF/Account/Bob/SavedVariables/Leftover.lua deleted.\n";
const std::string tests =
    "\nProcessing account: Test1...\n{root}/WTF/Account/Test1/SavedVariables/T.lua deleted.\n"
    "\nProcessing account: Test2...\n{root}/WTF/Account/Test2/SavedVariables/T.lua deleted.\n";

struct selection_case {
    const char* name;
    std::vector<std::string> args;
    // Expected streams; "{root}" stands for the fixture's absolute path.
    std::string out;
    std::string err;
    int status;
    // Files that must be gone afterwards, relative to WTF/Account.
    std::set<std::string> gone;
};

void PrintTo(const selection_case& c, std::ostream* os) { *os << c.name; }

const selection_case selection_cases[] = {
    {"EveryAccountWithoutAPattern", {}, head + alice() + bob + tests + "5 files deleted.\n", "", 0,
     {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua", "Bob/SavedVariables/Leftover.lua",
      "Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    {"OneAccountByName", {"-a", "Alice"}, head + alice() + "2 files deleted.\n", "", 0,
     {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua"}},
    {"NameInAnotherLetterCase", {"--account", "bOB"}, head + bob + "1 files deleted.\n", "", 0,
     {"Bob/SavedVariables/Leftover.lua"}},
    {"PatternMatchesSeveral", {"--account=test?"}, head + tests + "2 files deleted.\n", "", 0,
     {"Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    {"RepeatedPatternsInListingOrder", {"-a", "Bob", "-a", "alice"}, head + alice() + bob + "3 files deleted.\n", "",
     0, {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua", "Bob/SavedVariables/Leftover.lua"}},
    {"OverlappingPatternsProcessAnAccountOnce", {"-a", "T*", "-a", "Test1"}, head + tests + "2 files deleted.\n", "",
     0, {"Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    // Most likely a typo: nothing is deleted, not even for the patterns
    // that do match.
    {"PatternMatchingNothingStopsBeforeAnyDeletion",
     {"-a", "Alice", "-a", "Nobody", "--account=Zed*"},
     head,
     "No account matches Nobody\nNo account matches Zed*\n",
     1,
     {}},
    {"PatternMatchingOnlyAFileStopsToo", {"-a", "SavedVariables"}, head, "No account matches SavedVariables\n", 1, {}},
    // A folder right there that the walk does not take for an account: the
    // line says why.
    {"PatternMatchingOnlyALinkSaysSo", {"-a", "BOBLINK"}, head,
     "No account matches BOBLINK: it matches only linked folders, which varsweep does not follow\n", 1, {}},
    {"PatternMatchingOnlyADotFolderSaysSo", {"-a", ".b*"}, head,
     "No account matches .b*: it matches only folders whose name begins with a dot, which varsweep does not walk\n",
     1, {}},
    {"PatternMatchingOnlyALinkAndADotFolderSaysSo", {"-a", "*bob?*"}, head,
     "No account matches *bob?*: it matches only linked folders and folders whose name begins with a dot, which "
     "varsweep does not walk\n",
     1, {}},
    {"PatternMatchingAnAccountAndALinkProcessesTheAccount", {"-a", "bob*"},
     head + bob + "1 files deleted.\n", "", 0, {"Bob/SavedVariables/Leftover.lua"}},
    {"QuietLeavesOutTheFileLines", {"-q"},
     head + "\nProcessing account: Alice...\n\nProcessing account: Bob...\n\nProcessing account: Test1...\n"
            "\nProcessing account: Test2...\n5 files deleted.\n",
     "", 0,
     {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua", "Bob/SavedVariables/Leftover.lua",
      "Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    {"QuietDryRunWithKeptFiles", {"-n", "-q", "-k", "base_*", "-a", "Alice"},
     head + "\nProcessing account: Alice...\n1 files would be deleted.\n1 files kept.\n", "", 0, {}},
    {"KeptFilesAreCountedInARealRunToo", {"-k", "Base_*", "-a", "Alice"},
     head + "\nProcessing account: Alice...\n{root}/WTF/Account/Alice/SavedVariables/Old.lua deleted.\n"
            "1 files deleted.\n1 files kept.\n",
     "", 0, {"Alice/SavedVariables/Old.lua"}},
    {"DryRunNamesTheFilesOfTheChosenAccounts", {"-n", "-a", "Alice"}, head + alice("would be deleted") +
     "2 files would be deleted.\n", "", 0, {}},
};

class Selection : public ::testing::TestWithParam<selection_case> {};

TEST_P(Selection, ProcessesExactlyTheChosenAccountsAndCountsEverything)
{
    const selection_case& c = GetParam();
    fixture_tree t;
    accounts_installation(t);
    std::set<std::string> before = t.files();

    run_result r = run_tool(t.root(), c.args);

    EXPECT_EQ(r.out, with_root(c.out, t.root()));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    std::set<std::string> expected_left;
    for (const std::string& f : before) {
        if (c.gone.count(f.substr(sizeof "WTF/Account/" - 1)) == 0)
            expected_left.insert(f);
    }
    EXPECT_EQ(t.files(), expected_left);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Selection, ::testing::ValuesIn(selection_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// '?' is one character, also where it takes two bytes: an account whose
// name holds one is matched by a pattern with '?' in its place.
TEST(Selection, QuestionMarkMatchesAUtf8Character)
{
    fixture_tree t;
    accounts_installation(t);
    t.file("WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua");
    t.file("WTF/Account/J\xc3\xb6\xc3\xb6rg/SavedVariables/Old.lua");

    run_result r = run_tool(t.root(), {"-a", "J?rg"});

    EXPECT_EQ(r.out, with_root(head + "\nProcessing account: J\xc3\xb6rg...\n"
                                      "{root}/WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua deleted.\n1 files deleted.\n",
                               t.root()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(t.exists("WTF/Account/J\xc3\xb6\xc3\xb6rg/SavedVariables/Old.lua"));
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
        GTEST_SKIP() << "this file system cannot make a directory immutable";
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
