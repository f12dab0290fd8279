// End-to-end runs of the Windows executable under Wine, on the real KERNEL32
// calls: the report in its Windows form (drive Z:, backslashes, every
// directory spelled as on the disk), byte for byte and in the order of the
// tool's own sorted listings, the exit status, and exactly which files are
// left. The console's side (the pause before the window closes) runs the
// tool with a pseudo-terminal as its console.
//
// One Wine prefix and one wineserver serve the whole run; every run of the
// tool is one Wine start under a time limit, so related checks share one
// fixture tree. Output goes through files: Wine's helper processes can hold
// a pipe open past the tool's end.

#include "../fixture.h"
#include "../../src/version.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string& banner = report_banner;

// No run of Wine may hang the suite: each gets this long, then is killed.
const char wine_time_limit[] = "120";

// A throw-away Wine prefix with a wineserver kept running for every test of
// the run, so each run of the tool starts in a fraction of a second.
class wine_session : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string base = (std::filesystem::temp_directory_path() / "varsweep-wine-XXXXXX").string();
        std::vector<char> templ(base.begin(), base.end());
        templ.push_back('\0');
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        prefix_ = templ.data();
        setenv("WINEPREFIX", prefix_.c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        // No Mono or Gecko download prompt while the prefix is made.
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        // Wine decodes Linux file names by the locale: UTF-8 names need a
        // UTF-8 locale to reach the tool as they are.
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        // No terminal for Wine to attach a console to.
        ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
        ASSERT_EQ(shell("'" VARSWEEP_WINESERVER "' -p"), 0);
        // Making the prefix prints notes; do it here, not in the first test.
        ASSERT_EQ(shell(std::string("timeout ") + wine_time_limit + " '" VARSWEEP_WINE "' wineboot --init >/dev/null 2>&1"),
                  0);
    }

    void TearDown() override
    {
        shell("'" VARSWEEP_WINESERVER "' -k >/dev/null 2>&1");
        std::error_code ec;
        std::filesystem::remove_all(prefix_, ec);
    }

private:
    std::string prefix_;
};

const auto* const session = ::testing::AddGlobalTestEnvironment(new wine_session);

run_result run_under_wine(const fixture_tree& tree, const std::vector<std::string>& args)
{
    return run_tool(tree.root(), args, {{"timeout", "-k", "5", wine_time_limit, VARSWEEP_WINE}, {}});
}

// The tree's root as Wine names it: drive Z: is the Linux root.
std::string windows_root(const fixture_tree& tree)
{
    std::string root = "Z:" + tree.root();
    std::replace(root.begin(), root.end(), '/', '\\');
    return root;
}

// An expectation written with '/' in its Windows form: "{root}" is the tree's
// root as Wine names it and every '/' a backslash.
std::string windows_form(std::string expected, const fixture_tree& tree)
{
    std::replace(expected.begin(), expected.end(), '/', '\\');
    expected = with_root(expected, windows_root(tree));
    return expected;
}

// Runs the tool under Wine and checks both streams, the status, and that
// exactly the files in gone (paths as on disk) went.
void expect_run(const fixture_tree& tree, const std::string& out, const std::string& err, int status,
                const std::vector<std::string>& gone, const std::vector<std::string>& args = {})
{
    std::set<std::string> expected_left = tree.files();
    for (const std::string& g : gone)
        ASSERT_EQ(expected_left.erase(g), 1u) << g << " is not in the fixture";

    run_result r = run_under_wine(tree, args);

    EXPECT_EQ(r.out, windows_form(out, tree));
    EXPECT_EQ(r.err, windows_form(err, tree));
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(tree.files(), expected_left);
}

struct wine_case {
    const char* name;
    std::function<void(const fixture_tree&)> setup;
    // Expected streams in their Windows form, written with '/' (see
    // windows_form).
    std::string out;
    std::string err;
    int status;
    // The files that must be gone afterwards, as spelled on disk.
    std::vector<std::string> gone;
};

void PrintTo(const wine_case& c, std::ostream* os) { *os << c.name; }

class WineRun : public ::testing::TestWithParam<wine_case> {};

TEST_P(WineRun, ReportsAndDeletesExactlyTheOrphans)
{
    const wine_case& c = GetParam();
    fixture_tree tree;
    c.setup(tree);
    expect_run(tree, c.out, c.err, c.status, c.gone);
}

const std::string sv = "WTF/Account/A/SavedVariables/";

const wine_case wine_cases[] = {
    {"RoadOfOneFile",
     [](const fixture_tree& t) {
         t.host({"MyMod"}, {"WTF/Account/A1/Group/Member/SavedVariables/OldMod.lua",
                            "WTF/Account/A1/Group/Member/SavedVariables/MyMod.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A1...\n"
              "{root}/WTF/Account/A1/Group/Member/SavedVariables/OldMod.lua deleted.\n1 files deleted.\n",
     "", 0, {"WTF/Account/A1/Group/Member/SavedVariables/OldMod.lua"}},
    {"AddonsDirectoryMissing",
     [](const fixture_tree& t) { t.file("WTF/Account/A/SavedVariables/Old.lua"); }, "",
     "Cannot find addons directory\n", 1, {}},
    {"AccountDirectoryMissing",
     [](const fixture_tree& t) {
         t.dir("Interface/AddOns/MyMod");
         t.file("WTF/Account");
     },
     "", "Cannot find account data directory\n", 1, {}},
    {"LetterCaseOfFileAndFolderDoesNotMatter",
     [](const fixture_tree& t) {
         t.host({"MyMod", "lower", "UPPER"},
                {sv + "mymod.lua", sv + "MYMOD.LUA", sv + "Lower.Lua", sv + "upper.lua"});
     },
     banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0,
     {}},
    // Wine matches names without regard to case, beyond ASCII too, but a Linux
    // directory may hold both spellings: each is its own file, deleted and
    // reported once, and one's deletion is not mistaken for the other's.
    {"OnlyAsciiLettersAreFoldedEachSpellingIsItsOwnFile",
     [](const fixture_tree& t) {
         t.host({"Caf\xc3\xa9"}, {sv + "caf\xc3\xa9.lua", sv + "Caf\xc3\x89.lua", sv + "Old.lua", sv + "OLD.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/Caf\xc3\x89.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables/OLD.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n3 files deleted.\n",
     "", 0, {sv + "Caf\xc3\x89.lua", sv + "OLD.lua", sv + "Old.lua"}},
    {"WholeNameMatchesOnly",
     [](const fixture_tree& t) { t.host({"MyMod2", "MyMo"}, {sv + "MyMod.lua", sv + "Other.lua"}); },
     banner + "2 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/MyMod.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables/Other.lua deleted.\n2 files deleted.\n",
     "", 0, {sv + "MyMod.lua", sv + "Other.lua"}},
    {"WhatIsNotAnAddon",
     [](const fixture_tree& t) {
         // A file and a dot-folder are not add-on folders; a link to a folder
         // (attributes 0x410 under Wine) is.
         t.host({".Hidden", "Real"}, {"Interface/AddOns/Loose", "Elsewhere/file", sv + "Loose.lua",
                                    sv + ".Hidden.lua", sv + "Linked.lua", sv + "Real.lua"});
         t.link("../../Elsewhere", "Interface/AddOns/Linked");
     },
     banner + "2 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/.Hidden.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables/Loose.lua deleted.\n2 files deleted.\n",
     "", 0, {sv + ".Hidden.lua", sv + "Loose.lua"}},
    {"EveryDepthAndSpellingIsSweptLookAlikesAreWalked",
     [](const fixture_tree& t) {
         t.host({"Installed"}, {"WTF/Account/A/SAVEDVARIABLES/a.lua", "WTF/Account/A/x/savedvariables/b.lua",
                     "WTF/Account/A/x/y/z/w/SavedVariables/c.lua", "WTF/Account/A/SavedVariables2/d.lua",
                     "WTF/Account/A/OldSavedVariables/e.lua", "WTF/Account/A/SavedVariables2/SavedVariables/f.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SAVEDVARIABLES/a.lua deleted.\n"
              "{root}/WTF/Account/A/SavedVariables2/SavedVariables/f.lua deleted.\n"
              "{root}/WTF/Account/A/x/savedvariables/b.lua deleted.\n"
              "{root}/WTF/Account/A/x/y/z/w/SavedVariables/c.lua deleted.\n4 files deleted.\n",
     "", 0,
     {"WTF/Account/A/SAVEDVARIABLES/a.lua", "WTF/Account/A/SavedVariables2/SavedVariables/f.lua",
      "WTF/Account/A/x/savedvariables/b.lua", "WTF/Account/A/x/y/z/w/SavedVariables/c.lua"}},
    {"NothingBelowASavedVariablesDirectoryIsVisited",
     [](const fixture_tree& t) {
         t.host({"Installed"}, {sv + "Inner/SavedVariables/x.lua", sv + "Dir.lua/y.lua", "WTF/Account/A/.dot/SavedVariables/z.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0,
     {}},
    // Wine's "*.lua" also matches a name whose 8.3 short name ends in ".LUA"
    // (measured: "Old.luac" is OLD~~K2E.LUA, "x.luabak" X~~~~FFX.LUA); only
    // names ending in ".lua" are looked at.
    {"ShortNameMatchesAndOtherFilesAreNeverTouched",
     [](const fixture_tree& t) {
         t.host({"Installed"}, {sv + "Old.luac", sv + "x.luabak", sv + "Old.lua.bak", sv + "Old", sv + "Long name, not 8.3.lua",
                     "WTF/Account/A/Old.lua", "WTF/Account/Old.lua", "WTF/Account/A/Misc/Old.lua",
                     "Interface/AddOns/Old.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/Long name, not 8.3.lua deleted.\n1 files deleted.\n",
     "", 0, {sv + "Long name, not 8.3.lua"}},
    {"EveryAccountIsSweptAndTheCountAccumulates",
     [](const fixture_tree& t) {
         t.host({"Keep"}, {"WTF/Account/b/SavedVariables/x.lua", sv + "y.lua", sv + "Keep.lua",
                           "WTF/Account/C d%s/SavedVariables/z.lua", "WTF/Account/loose.lua",
                           "WTF/Account/.hidden/SavedVariables/h.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/y.lua deleted.\n\nProcessing account: b...\n"
              "{root}/WTF/Account/b/SavedVariables/x.lua deleted.\n\nProcessing account: C d%s...\n"
              "{root}/WTF/Account/C d%s/SavedVariables/z.lua deleted.\n3 files deleted.\n",
     "", 0, {sv + "y.lua", "WTF/Account/b/SavedVariables/x.lua", "WTF/Account/C d%s/SavedVariables/z.lua"}},
    // Without the UTF-8 code page these names reach the tool as "???" and
    // are never opened. "Jörg" is in the legacy Western code page, the
    // Cyrillic names are not.
    {"NamesOutsideTheLegacyCodePageAreReached",
     [](const fixture_tree& t) {
         t.host({"\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0"},
                {"WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua",
                 "WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/Old.lua",
                 "WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0.lua",
                 "WTF/Account/A/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/SavedVariables/\xd0\x95\xd1\x89\xd1\x91.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n"
              "\nProcessing account: A...\n"
              "{root}/WTF/Account/A/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/SavedVariables/"
              "\xd0\x95\xd1\x89\xd1\x91.lua deleted.\n"
              "\nProcessing account: J\xc3\xb6rg...\n"
              "{root}/WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua deleted.\n"
              "\nProcessing account: \xd0\x96\xd1\x83\xd0\xba...\n"
              "{root}/WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/Old.lua deleted.\n3 files deleted.\n",
     "", 0,
     {"WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua", "WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/Old.lua",
      "WTF/Account/A/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/SavedVariables/\xd0\x95\xd1\x89\xd1\x91.lua"}},
    // Wine shows a Linux symbolic link to a directory as attributes 0x410
    // without a reparse tag: not walked, not swept, no account. (A link to a
    // file is not told from a file under Wine; the README says why the native
    // build is the one to use on Linux.)
    {"LinkedDirectoriesAreNotFollowed",
     [](const fixture_tree& t) {
         t.host({"Installed"}, {"Outside/SavedVariables/out.lua", "Outside/deep/SavedVariables/out.lua",
                     "WTF/Account/A/Real/SavedVariables/in.lua"});
         t.link("../../../Outside", "WTF/Account/A/ToOutside");
         t.link("../../../Outside/SavedVariables", "WTF/Account/A/SavedVariables");
         t.link("..", "WTF/Account/A/Real/Loop");
         t.link("../../Outside", "WTF/Account/LinkedAccount");
         t.link("../../../../../Outside", "WTF/Account/A/Real/SavedVariables/DirLink.lua");
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/Real/SavedVariables/in.lua deleted.\n1 files deleted.\n",
     "", 0, {"WTF/Account/A/Real/SavedVariables/in.lua"}},
    // Wine lists both spellings of a directory on a case-sensitive disk:
    // neither is taken for the add-ons directory.
    {"TwoSpellingsOfTheAddonsDirectoryStopTheRun",
     [](const fixture_tree& t) {
         t.host({"Real"}, {sv + "Old.lua"});
         t.dir("Interface/addons");
     },
     "", "Ambiguous addons directory: Interface/AddOns, Interface/addons\n", 1, {}},
    // With no add-on at all every file would be an orphan: nothing is
    // walked.
    {"NoAddonsInstalledDeletesNothing", [](const fixture_tree& t) { t.host({}, {sv + "Old.lua"}); },
     banner + "0 addons found.\n", "No addons installed, nothing deleted\n", 1, {}},
    // An add-on folder whose name Windows could not use in a path is never
    // put in one: it stays in the index, and its files stay.
    {"AddonFoldersWithUnusableNamesStayInstalled",
     [](const fixture_tree& t) {
         t.host({"Mod.", "Trail ", "Back\\slash"},
                {sv + "Mod..lua", sv + "Trail .lua", sv + "Back\\slash.lua", sv + "Gone.lua"});
     },
     banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/WTF/Account/A/SavedVariables/Gone.lua deleted.\n1 files deleted.\n",
     "", 0, {sv + "Gone.lua"}},
};

INSTANTIATE_TEST_SUITE_P(Wine, WineRun, ::testing::ValuesIn(wine_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Under Wine DeleteFileA reports success on an immutable file and leaves it:
// the file is kept, named on standard error with a reason and not counted;
// the ordinary orphan beside it is deleted and counted.
TEST(WineRun, ImmutableOrphanIsReportedNotCounted)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Stuck.lua", sv + "Old.lua"});
    if (shell("chattr +i '" + t.path(sv + "Stuck.lua") + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    expect_run(t,
               banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n"
                        "1 files could not be deleted.\n",
               "Cannot delete {root}/WTF/Account/A/SavedVariables/Stuck.lua: Access denied\n", 1, {sv + "Old.lua"});
    shell("chattr -i '" + t.path(sv + "Stuck.lua") + "'");
}

// Windows paths end at 260 characters, far below Linux's: a path that
// would not fit is skipped and named in full. A directory whose listing
// pattern does not fit as the walk composed it is named so; one that fits so
// but not as the absolute path Windows is given (walked, or a saved-variables
// directory) is named by its absolute path. The rest of the run goes on.
TEST(WineRun, PathsBeyondTheWindowsLimitAreSkippedNotTruncated)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    const std::string account = "./wtf/account/A/";
    const std::size_t root_len = windows_root(t).size();
    const std::size_t account_len = std::string("/WTF/Account/A/").size();
    ASSERT_LT(root_len, 100u);
    // The walk's path: account, a long folder, a second one past the limit.
    const std::string walked(130, 'w');
    const std::string too_far(130, 'x');
    t.file("WTF/Account/A/" + walked + "/" + too_far + "/SavedVariables/Lost.lua");
    // A walked folder whose "\*" fits as composed but not absolute.
    const std::string deep(259 - root_len - account_len - 1, 'd');
    t.file("WTF/Account/A/" + deep + "/SavedVariables/Deep.lua");
    // A folder that just fits absolute, its saved variables' "\*.lua" not.
    const std::string far(259 - root_len - account_len - 2, 'f');
    t.file("WTF/Account/A/" + far + "/SavedVariables/Far.lua");

    expect_run(t,
               banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n"
                        "3 directories skipped.\n",
               "Path too long, skipped: {root}/WTF/Account/A/" + deep + "\n" +
                   "Path too long, skipped: {root}/WTF/Account/A/" + far + "/SavedVariables\n" +
                   "Path too long, skipped: " + account + walked + "/" + too_far + "\n",
               1, {sv + "Old.lua"});
}

// The command line arrives in UTF-8 too: a DIRECTORY named outside the
// legacy code page is entered, and a dry run there reports in the Windows
// form and deletes nothing. "/?" is the Windows spelling of --help.
TEST(WineRun, CommandLineInTheWindowsForm)
{
    fixture_tree t;
    const std::string app = "\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0";
    t.dir(app + "/Interface/AddOns/Keep");
    t.file(app + "/WTF/Account/A/SavedVariables/Old.lua");
    t.file(app + "/WTF/Account/A/SavedVariables/Keep.lua");
    expect_run(t,
               banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/" + app + "/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n"
                        "1 files would be deleted.\n",
               "", 0, {}, {"-n", windows_form("{root}/" + app, t)});

    run_result help = run_under_wine(t, {"/?"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: varsweep ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

// Keep rules and backups on the Windows build, and a refused command line
// that touches nothing.
TEST(WineRun, KeepRulesBackupsAndRefusedCommandLines)
{
    fixture_tree t;
    t.host({"Keep"}, {sv + "Old.lua", sv + "Old.lua.bak", sv + "Base_Options.lua", sv + "BASE_x.lua.BAK",
                      sv + "Keep.lua", sv + "Keep.lua.bak"});

    expect_run(t, "", "varsweep: unknown option: --dryrun\n" + usage_line + try_line, 2, {}, {"--dryrun"});

    expect_run(t,
               banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n"
                        "{root}/WTF/Account/A/SavedVariables/Old.lua.bak deleted.\n"
                        "2 files deleted.\n2 files kept.\n",
               "", 0, {sv + "Old.lua", sv + "Old.lua.bak"}, {"--backups", "--keep", "base_*"});
}

// The report is the only record of what was deleted: once it cannot be
// written (a full disk, no standard output, a reader gone), the run stops
// and says why, in Wine's words.
TEST(WineRun, FirstFailedWriteStopsTheRun)
{
    struct writable_case {
        const char* redirection;
        std::string err;
    };
    const writable_case cases[] = {
        {">/dev/full", "Cannot write report: Disk full\n"},
        {">&-", "Cannot write report: Invalid handle\n"},
        {"| head -3 >/dev/null", "Cannot write report: Pipe not connected\n"},
    };
    for (const writable_case& c : cases) {
        SCOPED_TRACE(c.redirection);
        fixture_tree t;
        constexpr int orphans = 2000;
        t.host({"Installed"}, {});
        const std::string dir = t.path(sv);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(shell("cd '" + dir + "' && seq -f 'o%g.lua' 1 " + std::to_string(orphans) + " | xargs touch"), 0);
        std::string err_file = t.path("err.txt");
        std::string script = t.path("run.sh");
        std::ofstream(script) << "cd '" << t.root() << "' && timeout " << wine_time_limit << " '" VARSWEEP_WINE "' '"
                              << tool_binary() << "' 2>'" << err_file << "' </dev/null " << c.redirection
                              << "\nexit ${PIPESTATUS[0]}\n";
        int status = shell("bash '" + script + "'");
        std::ifstream in(err_file, std::ios::binary);
        std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, c.err);
        // Deletion stopped with the report: most orphans are still there.
        std::size_t left = 0;
        for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it)
            ++left;
        EXPECT_GT(left, static_cast<std::size_t>(orphans / 2));
    }
}

// Wine 8 offers the shell's file operations in name only (setting their
// flags is not implemented), and its older SHFileOperationW copies a file
// from another file system into the home trash: --trash is refused there,
// with the reason, before anything is touched.
TEST(WineRun, TrashIsRefusedWhereTheRecycleBinCannotBeReached)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    expect_run(t, "",
               "varsweep: --trash cannot be used here: the Recycle Bin cannot be reached (Not implemented)\n" +
                   usage_line + try_line,
               2, {}, {"--trash"});
}

// Under Wine a Linux name can hold '\\' or end in '.' or a space; put in a
// path, Windows reads it as another file: "x\\..\\..\\v\\Important.lua" two
// levels up, "Sub." as "Sub". Such an entry is named and skipped, file or
// directory, account folder or not, and nothing outside the installation is
// touched: the names below lead to App's parent, where v/ holds the files
// they would reach.
TEST(WineRun, NamesWindowsWouldReadAsOthersAreSkipped)
{
    fixture_tree t;
    const std::string account = "App/WTF/Account/";
    const std::string to_outside_file = "x\\..\\..\\..\\..\\..\\..\\v\\Important.lua";
    const std::string to_outside_dir = "x\\..\\..\\..\\..\\v";
    t.dir("App/Interface/AddOns/Installed");
    t.file(account + "A/SavedVariables/Orphan.lua");
    t.file(account + "A/SavedVariables/" + to_outside_file);
    t.dir(account + to_outside_dir);
    t.file(account + "A/Sub./SavedVariables/Old.lua");
    t.file(account + "A/Sub/SavedVariables/Installed.lua");
    t.file(account + "A/Trail /SavedVariables/Old.lua");
    t.file("v/Important.lua");
    t.file("v/SavedVariables/Outside.lua");

    expect_run(t,
               banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/App/WTF/Account/A/SavedVariables/Orphan.lua deleted.\n1 files deleted.\n"
                        "1 files could not be deleted.\n3 directories skipped.\n",
               "Name not usable, skipped: {root}/" + account + "A/SavedVariables/" + to_outside_file + "\n" +
                   "Name not usable, skipped: {root}/" + account + "A/Sub.\n" +
                   "Name not usable, skipped: {root}/" + account + "A/Trail \n" +
                   "Name not usable, skipped: {root}/" + account + to_outside_dir + "\n",
               1, {account + "A/SavedVariables/Orphan.lua"}, {windows_form("{root}/App", t)});
}

// DIRECTORY given in other letter case than the disk's: the report spells
// every directory as the disk does, as when started in that folder.
TEST(WineRun, DirectoryInOtherLetterCaseIsReportedAsOnDisk)
{
    fixture_tree t;
    t.dir("Game/Interface/AddOns/Installed");
    t.file("Game/WTF/Account/A/SavedVariables/Old.lua");
    std::string asked = windows_form("{root}/Game", t);
    std::transform(asked.begin(), asked.end(), asked.begin(), [](unsigned char c) { return std::toupper(c); });
    ASSERT_NE(asked, windows_form("{root}/Game", t));
    expect_run(t,
               banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/Game/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n"
                        "1 files would be deleted.\n",
               "", 0, {}, {"-n", asked});
}

std::string utf16(const std::string& ascii)
{
    std::string wide;
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// Explorer's Properties read the version resource: the fixed part with the
// numbers of version.h, and the strings that name the file.
TEST(WindowsBuild, VersionResourceSaysWhatTheFileIs)
{
    std::ifstream in(tool_binary(), std::ios::binary);
    std::string exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string signature("\xBD\x04\xEF\xFE", 4);
    std::size_t at = exe.find(signature);
    ASSERT_NE(at, std::string::npos) << "no VS_FIXEDFILEINFO";
    ASSERT_LT(at + 24, exe.size());
    auto dword = [&](std::size_t offset) {
        std::uint32_t v = 0;
        std::memcpy(&v, exe.data() + at + offset, sizeof v);
        return v;
    };
    const std::uint32_t major_minor = VARSWEEP_VERSION_MAJOR << 16 | VARSWEEP_VERSION_MINOR;
    EXPECT_EQ(dword(8), major_minor) << "file version";
    EXPECT_EQ(dword(16), major_minor) << "product version";
    for (const char* text : {"FileDescription", "OriginalFilename", "varsweep.exe", "FileVersion",
                             "ProductVersion", VARSWEEP_VERSION_TEXT})
        EXPECT_NE(exe.find(utf16(text), at), std::string::npos) << text;
}

// The pause decision as a table: a Windows program of its own, built beside
// varsweep.exe, run under Wine.
TEST(WineConsole, PauseDecisionTable)
{
    std::filesystem::path exe = std::filesystem::path(tool_binary()).parent_path() / "varsweep_console_pause_test.exe";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    fixture_tree t;
    run_result r = run_tool(t.root(), {}, {{"timeout", "-k", "5", wine_time_limit, VARSWEEP_WINE, exe.string()}, {}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("0 of ", 0), 0u) << r.out;
}

// What a console showed, with the terminal's control sequences taken out.
std::string screen_text(const std::string& raw)
{
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
            i += 2;
            while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~'))
                ++i;
            continue;
        }
        if (raw[i] != '\r')
            text += raw[i];
    }
    return text;
}

const char pause_prompt[] = "Press Enter to close this window.";

struct console_run {
    int status = -1;
    std::string screen;
    bool prompted = false;
    // The tool was still running a while after the prompt, until Enter.
    bool waited = false;
    bool interrupted = false;
};

// Runs command (a shell command line) in cwd on a new pseudo-terminal, its
// controlling terminal and the standard streams the command does not
// redirect. Wine makes that terminal a console of the tool's own, as
// Windows does for a program started from Explorer. Ctrl+C is pressed once
// interrupt_now says so. Once the prompt shows, the tool must still be
// waiting a second later; then Enter is pressed.
console_run run_in_console(const std::string& cwd, const std::string& command,
                           const std::function<bool()>& interrupt_now = {})
{
    std::fflush(nullptr);
    int master = -1;
    // The size a console window opens with.
    winsize size{24, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    console_run run;
    if (pid < 0)
        return run;
    std::string raw;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(wine_time_limit));
    auto prompted_at = deadline;
    int status = 0;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0)
                raw.append(buffer, static_cast<std::size_t>(got));
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (interrupt_now && !run.interrupted && !ended && interrupt_now()) {
            run.interrupted = true;
            EXPECT_EQ(write(master, "\x03", 1), 1);
        }
        if (!run.prompted && screen_text(raw).find(pause_prompt) != std::string::npos) {
            run.prompted = true;
            prompted_at = std::chrono::steady_clock::now();
        }
        if (run.prompted && !run.waited && !ended && std::chrono::steady_clock::now() - prompted_at > std::chrono::seconds(1)) {
            run.waited = true;
            EXPECT_EQ(write(master, "\r", 1), 1);
        }
    }
    if (!ended) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "no end within the time limit; the console showed:\n" << screen_text(raw);
    }
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.screen = screen_text(raw);
    return run;
}

struct console_case {
    const char* name;
    // How the tool is started, a shell command line: "{wine}", "{exe}" (a
    // Linux path), "{winexe}" (a Windows path) and "{out}" are filled in.
    // Wine runs in the shell's stead, so that the status is Wine's.
    std::string command;
    bool pauses;
    int status;
    // Standard output, sent to a file, in its Windows form; null when it is
    // not checked.
    const char* out;
};

void PrintTo(const console_case& c, std::ostream* os) { *os << c.name; }

class WineConsoleRun : public ::testing::TestWithParam<console_case> {};

std::string filled_in(std::string text, const std::string& key, const std::string& value)
{
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The pause on every way out of a console of its own, written to the
// console and never to standard output; no pause when the console is shared
// or standard input is not the console.
TEST_P(WineConsoleRun, PausesOnlyInAConsoleOfItsOwn)
{
    const console_case& c = GetParam();
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    std::string out_file = t.path("report.txt");
    std::string winexe = "Z:" + tool_binary();
    std::replace(winexe.begin(), winexe.end(), '/', '\\');
    std::string command = filled_in(c.command, "{wine}", "'" VARSWEEP_WINE "'");
    command = filled_in(command, "{exe}", "'" + tool_binary() + "'");
    command = filled_in(command, "{winexe}", "'" + winexe + "'");
    command = filled_in(command, "{out}", "'" + out_file + "'");

    console_run run = run_in_console(t.root(), command);

    EXPECT_EQ(run.prompted, c.pauses) << run.screen;
    EXPECT_EQ(run.waited, c.pauses) << run.screen;
    EXPECT_EQ(run.status, c.status) << run.screen;
    if (c.out != nullptr) {
        std::ifstream in(out_file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, windows_form(c.out, t));
    }
}

const std::string dry_report = banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                                        "{root}/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n"
                                        "1 files would be deleted.\n";

const console_case console_cases[] = {
    {"OwnConsoleAfterARun", "exec {wine} {exe} -n > {out}", true, 0, dry_report.c_str()},
    {"OwnConsoleAfterARefusedCommandLine", "exec {wine} {exe} --dryrun > {out}", true, 2, ""},
    {"OwnConsoleAfterAnError", "exec {wine} {exe} -n Z:\\no\\such\\folder > {out}", true, 1, ""},
    {"OwnConsoleWithInputRedirected", "exec {wine} {exe} -n > {out} < /dev/null", false, 0, dry_report.c_str()},
    {"ConsoleSharedWithTheShell", "exec {wine} cmd /c {winexe} -n > {out}", false, 0, dry_report.c_str()},
};

INSTANTIATE_TEST_SUITE_P(Wine, WineConsoleRun, ::testing::ValuesIn(console_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C part way through a long run: the run stops after the file in hand,
// every file deleted so far is in the report and no other is gone,
// "Interrupted" is on the console, the window waits for Enter, and the exit
// status is the Windows one for Ctrl+C, STATUS_CONTROL_C_EXIT (0xC000013A),
// of which Linux keeps the low byte.
TEST(WineConsole, CtrlCStopsTheRunReportsItAndPauses)
{
    fixture_tree t;
    constexpr int orphans = 20000;
    t.host({"Installed"}, {});
    const std::string dir = t.path(sv);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(shell("cd '" + dir + "' && seq -f 'o%g.lua' 1 " + std::to_string(orphans) + " | xargs touch"), 0);
    std::string out_file = t.path("report.txt");
    // The first file in listing order is gone: the run is deleting.
    auto deleting = [&] { return !std::filesystem::exists(dir + "o1.lua"); };

    console_run run = run_in_console(
        t.root(), "exec '" VARSWEEP_WINE "' '" + tool_binary() + "' > '" + out_file + "'", deleting);

    EXPECT_TRUE(run.interrupted);
    EXPECT_NE(run.screen.find("Interrupted\n"), std::string::npos) << run.screen;
    EXPECT_TRUE(run.prompted && run.waited) << run.screen;
    EXPECT_EQ(run.status, 0x3A);
    std::ifstream in(out_file, std::ios::binary);
    std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string file_line = windows_form("{root}/" + sv, t);
    std::size_t deleted = 0;
    for (const std::string& line : lines_of(report)) {
        if (line.rfind(file_line, 0) != 0)
            continue;
        ASSERT_TRUE(ends_with(line, " deleted.")) << line;
        std::string name = line.substr(file_line.size(), line.size() - file_line.size() - sizeof " deleted." + 1);
        EXPECT_FALSE(std::filesystem::exists(dir + name)) << name << " reported, still there";
        ++deleted;
    }
    std::size_t left = 0;
    for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it)
        ++left;
    EXPECT_GT(deleted, 0u);
    EXPECT_EQ(deleted + left, static_cast<std::size_t>(orphans)) << "only the files reported are gone";
    EXPECT_EQ(report.find("files deleted."), std::string::npos) << "no summary after an interrupt";
}

} // namespace
