// End-to-end runs of the built tool in fixture trees: the whole report byte
// for byte, the exit status, and exactly which files are left.

#include "fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// One row of the table below: setup builds the tree, and the other fields say what a run in that
// tree must print and return.
struct run_case {
    const char* name;
    // Called on a new tree for each case, before its files are noted, so what it makes counts as
    // present before the run.
    std::function<void(const fixture_tree&)> setup;
    // Expected streams; "{root}" stands for the fixture's absolute path.
    std::string out;
    std::string err;
    int status;
};

// GoogleTest finds this by the argument's type when it prints a parameter; without it a failing
// case would be shown as raw bytes, not by its name.
void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

class RunCase : public ::testing::TestWithParam<run_case> {};

TEST_P(RunCase, ReportsAndDeletesExactlyTheOrphans)
{
    const run_case& c = GetParam();
    fixture_tree tree;
    c.setup(tree);
    // Taken after setup and before the run: the comparison at the end starts from this set.
    std::set<std::string> before = tree.files();

    run_result r = run_tool(tree.root());

    // The tree's root differs from run to run, so the table's "{root}" is filled in only here.
    EXPECT_EQ(r.out, with_root(c.out, tree.root()));
    EXPECT_EQ(r.err, with_root(c.err, tree.root()));
    EXPECT_EQ(r.status, c.status);
    // Everything reported is gone and everything else is still there.
    std::set<std::string> expected_left = before;
    // reported() gives paths relative to the root, as files() does, so each can be struck from the
    // set as it stands. erase returns 0 for a path that was not there before the run.
    for (const std::string& gone : reported(r.out, tree.root(), " deleted."))
        EXPECT_EQ(expected_left.erase(gone), 1u) << gone << " reported but never existed";
    // Fails both ways: for a file reported as deleted but still there, and for one that went
    // without a line in the report.
    EXPECT_EQ(tree.files(), expected_left);
}

// Each row is name, setup, standard output, standard error, status. Rows with status 1 give the
// reason on standard error; rows with status 0 expect it empty.
const run_case run_cases[] = {
    {"RoadOfOneFile",
     [](const fixture_tree& t) {
         // MyMod.lua has an add-on folder of its name and stays; OldMod.lua has none and goes.
         // Their directory lies two levels below the account, so the walk has to go down to find
         // it.
         t.host({"MyMod"}, {"WTF/Account/A1/Group/Member/SavedVariables/OldMod.lua",
                            "WTF/Account/A1/Group/Member/SavedVariables/MyMod.lua"});
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A1...\n"
              "{root}/WTF/Account/A1/Group/Member/SavedVariables/OldMod.lua deleted.\n1 files deleted.\n",
     "", 0},
    {"AddonsDirectoryMissing",
     [](const fixture_tree& t) { t.dir("WTF/Account/A1"); }, "", "Cannot find addons directory\n", 1},
    {"BothDirectoriesMissingNamesOnlyAddons", [](const fixture_tree&) {}, "", "Cannot find addons directory\n", 1},
    {"AccountDirectoryMissing",
     [](const fixture_tree& t) {
         t.dir("Interface/AddOns/MyMod");
         // Puts WTF itself on the disk, so that only Account inside it is missing.
         t.file("WTF/x.lua");
     },
     "", "Cannot find account data directory\n", 1},
    {"FileNamedLikeTheAddonsDirectoryIsMissing",
     [](const fixture_tree& t) {
         // The path exists but as a plain file, which has to count as no directory at all.
         t.file("Interface/AddOns");
         // An orphan within reach: it must survive, since the run stops before any sweep.
         t.file("WTF/Account/A1/SavedVariables/Old.lua");
     },
     "", "Cannot find addons directory\n", 1},
    {"FileNamedLikeTheAccountDirectoryIsMissing",
     [](const fixture_tree& t) {
         t.dir("Interface/AddOns");
         // Again a plain file where a directory is wanted, this time at the second step of the
         // path, with WTF itself in order.
         t.file("WTF/Account");
     },
     "", "Cannot find account data directory\n", 1},
    {"LowerCaseConstantDirectoriesAreFoundToo",
     [](const fixture_tree& t) {
         // The report must spell the paths as the disk does, in lower case, and keep.lua must
         // still match the folder Keep.
         t.dir("interface/addons/Keep");
         t.file("wtf/account/A/savedvariables/Old.lua");
         t.file("wtf/account/A/savedvariables/keep.lua");
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/wtf/account/A/savedvariables/Old.lua deleted.\n1 files deleted.\n",
     "", 0},
    // Which spelling the host uses cannot be known: an empty
    // "interface/addons" beside the real one would empty the index.
    {"TwoSpellingsOfTheAddonsDirectoryStopTheRun",
     [](const fixture_tree& t) {
         t.host({"Keep"}, {"WTF/Account/A/SavedVariables/Keep.lua"});
         // Makes a second tree beside the one from host(), which needs a file system that tells
         // letter case apart. The two part at the first step, so the message names Interface and
         // interface alone.
         t.dir("interface/addons");
     },
     "", "Ambiguous addons directory: Interface, interface\n", 1},
    {"TwoSpellingsOfTheAccountDirectoryStopTheRun",
     [](const fixture_tree& t) {
         // Here WTF is shared and the spellings part at the second step, so the message gives both
         // steps. Neither Old.lua may go, though no add-on matches them.
         t.host({"Keep"}, {"WTF/Account/A/SavedVariables/Old.lua", "WTF/account/B/SavedVariables/Old.lua"});
     },
     "", "Ambiguous account data directory: WTF/Account, WTF/account\n", 1},
    // With no add-on at all every file is an orphan: an emptied or freshly
    // made add-ons folder must not empty every account.
    {"NoAddonsInstalledDeletesNothing",
     [](const fixture_tree& t) {
         // Loose.lua is a file and .git below is a dot-folder; neither counts as an add-on, so the
         // count is 0 and the run ends before it searches for accounts.
         t.host({}, {"WTF/Account/A/SavedVariables/Settings.lua", "Interface/AddOns/Loose.lua"});
         t.dir("Interface/AddOns/.git");
     },
     report_banner + "0 addons found.\n", "No addons installed, nothing deleted\n", 1},
    {"LetterCaseOfFileAndFolderDoesNotMatter",
     [](const fixture_tree& t) {
         // Both the name and the ending are compared without case: mymod.lua and MYMOD.LUA match
         // the one folder MyMod, and Lower.Lua matches lower.
         t.host({"MyMod", "lower", "UPPER"},
                {"WTF/Account/A/SavedVariables/mymod.lua", "WTF/Account/A/SavedVariables/MYMOD.LUA",
                 "WTF/Account/A/SavedVariables/Lower.Lua", "WTF/Account/A/SavedVariables/upper.lua"});
     },
     report_banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0},
    {"OnlyAsciiLettersAreFolded",
     [](const fixture_tree& t) {
         // The C and c are folded, so the first file matches the folder. The last letter differs
         // in its second byte, a9 against 89, which is outside ASCII and not folded, so the second
         // file is an orphan.
         t.host({"Caf\xc3\xa9"}, {"WTF/Account/A/SavedVariables/caf\xc3\xa9.lua",
                                 "WTF/Account/A/SavedVariables/Caf\xc3\x89.lua"});
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/Caf\xc3\x89.lua deleted.\n1 files deleted.\n",
     "", 0},
    {"WholeNameMatchesOnly",
     [](const fixture_tree& t) {
         // One folder name is a letter longer than MyMod and one a letter shorter, so a match on a
         // prefix in either direction would wrongly keep the file. For ".lua" the name before the
         // ending is empty and matches no add-on.
         t.host({"MyMod2", "MyMo"}, {"WTF/Account/A/SavedVariables/MyMod.lua", "WTF/Account/A/SavedVariables/.lua"});
     },
     report_banner + "2 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables/MyMod.lua deleted.\n2 files deleted.\n",
     "", 0},
    {"WhatIsNotAnAddon",
     [](const fixture_tree& t) {
         // A file, a dot-folder and a link to a file are not add-on folders;
         // a link to a folder is.
         t.host({".Hidden", "Real", "Target"}, {"Interface/AddOns/Loose", "Elsewhere/file",
                                              "WTF/Account/A/SavedVariables/Loose.lua",
                                              "WTF/Account/A/SavedVariables/.Hidden.lua",
                                              "WTF/Account/A/SavedVariables/Linked.lua",
                                              "WTF/Account/A/SavedVariables/FileLink.lua",
                                              "WTF/Account/A/SavedVariables/Real.lua"});
         // A relative target is read from the link's own directory, so two steps up from
         // Interface/AddOns is the root. This link is the third add-on beside Real and Target, and
         // it keeps Linked.lua.
         t.link("../../Elsewhere", "Interface/AddOns/Linked");
         // Leads to a file, so it adds nothing to the count and FileLink.lua is an orphan.
         t.link("../../Elsewhere/file", "Interface/AddOns/FileLink");
     },
     report_banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/.Hidden.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables/FileLink.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables/Loose.lua deleted.\n3 files deleted.\n",
     "", 0},
    {"EveryDepthAndSpellingIsSweptLookAlikesAreWalked",
     [](const fixture_tree& t) {
         // The directory's name must match as a whole, in any case: d.lua and e.lua lie in
         // look-alikes and stay. The walk still goes through SavedVariables2 and finds the real
         // one inside it, so f.lua goes.
         t.host({"Installed"}, {"WTF/Account/A/SAVEDVARIABLES/a.lua", "WTF/Account/A/x/savedvariables/b.lua",
                     "WTF/Account/A/x/y/z/w/SavedVariables/c.lua", "WTF/Account/A/SavedVariables2/d.lua",
                     "WTF/Account/A/OldSavedVariables/e.lua", "WTF/Account/A/SavedVariables2/SavedVariables/f.lua"});
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SAVEDVARIABLES/a.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables2/SavedVariables/f.lua deleted.\n"
              "{root}/WTF/Account/A/x/savedvariables/b.lua deleted.\n"
              "{root}/WTF/Account/A/x/y/z/w/SavedVariables/c.lua deleted.\n4 files deleted.\n",
     "", 0},
    {"NothingBelowASavedVariablesDirectoryIsVisited",
     [](const fixture_tree& t) {
         // x.lua lies below a directory already swept, Dir.lua is a directory in spite of its
         // ending, and .dot is not entered, so all three files stay.
         t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Inner/SavedVariables/x.lua",
                     "WTF/Account/A/SavedVariables/Dir.lua/y.lua", "WTF/Account/A/.dot/SavedVariables/z.lua"});
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0},
    {"AnAccountNamedSavedVariablesIsWalked",
     [](const fixture_tree& t) {
         // The account's own folder is not swept whatever its name: the Old.lua directly in it
         // stays, and the one a level deeper goes.
         t.host({"Installed"}, {"WTF/Account/SavedVariables/Old.lua", "WTF/Account/SavedVariables/SavedVariables/Old.lua"});
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: SavedVariables...\n"
              "{root}/WTF/Account/SavedVariables/SavedVariables/Old.lua deleted.\n1 files deleted.\n",
     "", 0},
    {"FilesThatAreNeverTouched",
     [](const fixture_tree& t) {
         // Three names that do not end in .lua, then .lua files that lie outside a SavedVariables
         // directory. The one in Interface/AddOns is no add-on either, so the count stays 1.
         t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua.bak", "WTF/Account/A/SavedVariables/Old.luac",
                     "WTF/Account/A/SavedVariables/Old", "WTF/Account/A/Old.lua", "WTF/Account/Old.lua",
                     "WTF/Account/A/Misc/Old.lua", "Interface/AddOns/Old.lua"});
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0},
    {"AccountsInListingOrderCountAccumulates",
     [](const fixture_tree& t) {
         // The accounts come as A, b, C, which is order without case; by bytes C would come before
         // b. The %s in a folder name must reach the report unchanged. The total of 3 covers all
         // accounts.
         t.host({"Keep"}, {"WTF/Account/b/SavedVariables/x.lua", "WTF/Account/A/SavedVariables/y.lua",
                           "WTF/Account/A/SavedVariables/Keep.lua", "WTF/Account/C d%s/SavedVariables/z.lua"});
         // A dot-folder is not an account, so it gets no "Processing account" line.
         t.dir("WTF/Account/.hidden/SavedVariables");
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/y.lua deleted.\n\nProcessing account: b...\n"
              "{root}/WTF/Account/b/SavedVariables/x.lua deleted.\n\nProcessing account: C d%s...\n"
              "{root}/WTF/Account/C d%s/SavedVariables/z.lua deleted.\n3 files deleted.\n",
     "", 0},
    {"NoAccountFolders",
     [](const fixture_tree& t) { t.host({"A"}, {"WTF/Account/loose.lua", "WTF/Account/.cache/SavedVariables/x.lua"}); },
     report_banner + "1 addons found.\nSearching for accounts...\n0 files deleted.\n", "", 0},
    {"LinksAreNotFollowed",
     [](const fixture_tree& t) {
         // out.lua and target.lua can be reached from the accounts only through the links below,
         // so losing either one would show that a link was followed.
         t.host({"Installed"}, {"Outside/SavedVariables/out.lua", "WTF/Account/A/Real/SavedVariables/in.lua",
                     "Outside/target.lua"});
         t.link("../../../Outside", "WTF/Account/A/ToOutside");
         // Has the very name the sweep looks for, but is a link, so it is neither swept nor
         // entered.
         t.link("../../../Outside/SavedVariables", "WTF/Account/A/SavedVariables");
         // Points back to A: a walk that followed it would go round without end.
         t.link("..", "WTF/Account/A/Real/Loop");
         // Beside the real account A, but a link, so the report has no "Processing account" line
         // for it.
         t.link("../../Outside", "WTF/Account/LinkedAccount");
         // A link to a file is an entry like a file: with no add-on of its name, the link itself
         // is deleted.
         t.link("../../../../../Outside/target.lua", "WTF/Account/A/Real/SavedVariables/FileLink.lua");
         // Ends in .lua but leads to a directory, so it is left where it is.
         t.link("../../../../../Outside", "WTF/Account/A/Real/SavedVariables/DirLink.lua");
     },
     report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/Real/SavedVariables/FileLink.lua deleted.\n"
              "{root}/WTF/Account/A/Real/SavedVariables/in.lua deleted.\n2 files deleted.\n",
     "", 0},
};

// GoogleTest builds the full test names from these, so each must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, RunCase, ::testing::ValuesIn(run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, LinkedFileIsRemovedButItsTargetStays)
{
    fixture_tree t;
    t.host({"Installed"}, {"Outside/target.lua"});
    // The target is an absolute path here, where the table's links are relative.
    t.link(t.path("Outside/target.lua"), "WTF/Account/A/SavedVariables/Old.lua");
    run_result r = run_tool(t.root());
    EXPECT_EQ(r.status, 0);
    // exists() looks at the link itself, so this checks that the link is gone, not that its target
    // cannot be reached.
    EXPECT_FALSE(t.exists("WTF/Account/A/SavedVariables/Old.lua"));
    EXPECT_TRUE(t.exists("Outside/target.lua"));
}

TEST(Run, AddonsDirectoryThatCannotBeListedDeletesNothing)
{
    fixture_tree t;
    t.host({"Keep"}, {"WTF/Account/A/SavedVariables/Keep.lua"});
    // mkdtemp makes the root for its owner alone, so it is opened first; otherwise the other user
    // would fail at the root and not at the add-ons directory.
    ASSERT_EQ(shell("chmod a+rx '" + t.root() + "' && chmod a-rwx '" + t.path("Interface/AddOns") + "'"), 0);
    // Root reads every directory; an ordinary user is what makes it fail.
    run_result r = run_tool(t.root(), {}, as_nobody());
    EXPECT_EQ(r.out, report_banner + "No addons found.\n0 addons found.\n");
    EXPECT_EQ(r.err, "Cannot read addons directory\n");
    EXPECT_EQ(r.status, 1);
    // With nothing read the index is empty, and Keep.lua would look like an orphan.
    EXPECT_TRUE(t.exists("WTF/Account/A/SavedVariables/Keep.lua"));
}

TEST(Run, OrphanThatCannotBeDeletedIsReportedAndNotCounted)
{
    fixture_tree t;
    t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Stuck.lua", "WTF/Account/A/SavedVariables/Old.lua"});
    // Even root cannot delete an immutable file, so the failure does not depend on who runs the
    // test.
    if (shell("chattr +i '" + t.path("WTF/Account/A/SavedVariables/Stuck.lua") + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    run_result r = run_tool(t.root());
    // Taken off before the checks, so that no later step meets a file it cannot remove.
    shell("chattr -i '" + t.path("WTF/Account/A/SavedVariables/Stuck.lua") + "'");
    EXPECT_EQ(r.out, report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n" + t.root() +
                         "/WTF/Account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n1 files could not be deleted.\n");
    // One failure must not stop the sweep: Old.lua still goes and is the only one counted, while
    // Stuck.lua gets its own line here and turns the status to 1.
    EXPECT_EQ(r.err, "Cannot delete " + t.root() + "/WTF/Account/A/SavedVariables/Stuck.lua: Operation not permitted\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(t.exists("WTF/Account/A/SavedVariables/Stuck.lua"));
}

} // namespace

namespace {

TEST(Run, DeepTreeNeedsOnlyAFewDescriptors)
{
    // Three hundred levels under a limit of sixteen open files: the walk
    // must not hold a descriptor per level, or the orphan at the bottom is
    // silently never reached.
    fixture_tree t;
    std::string deep = "WTF/Account/A";
    // Adds 600 characters to the 13 at the start, well below Linux's path limit of 4096, so the
    // test is about depth and not about path length.
    for (int level = 0; level < 300; ++level)
        deep += "/d";
    t.host({"Keep"}, {deep + "/SavedVariables/Old.lua", deep + "/SavedVariables/Keep.lua"});
    // Sets the soft and the hard limit together, so the tool cannot raise its own limit again as
    // an ordinary user could with a higher hard one.
    run_result r = run_tool(t.root(), {}, {{"prlimit", "--nofile=16:16", "--"}, {}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n" + t.root() +
                         "/" + deep + "/SavedVariables/Old.lua deleted.\n1 files deleted.\n");
    EXPECT_TRUE(t.exists(deep + "/SavedVariables/Keep.lua"));
}

} // namespace
