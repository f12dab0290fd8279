// End-to-end runs of the Windows executable under Wine, on the real KERNEL32
// calls: the report in its Windows form (drive Z:, backslashes, the constant
// prefix spelled ".\wtf\account" as composed), the exit status, and exactly
// which files are left.
//
// Wine lists a directory in the order the Linux file system returns it, so
// the report is compared with the lines of each account in any order and the
// accounts in any order. One Wine prefix and one wineserver serve the whole
// run; every run of the tool is one Wine start, so related checks share one
// fixture tree.

#include "../fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string banner = "Varsweep v1.1\n\nLoading addons...  ";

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
        ASSERT_EQ(shell("'" VARSWEEP_WINE "' wineboot --init >/dev/null 2>&1"), 0);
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
    return run_tool(tree.root(), args, {{VARSWEEP_WINE}, {}});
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

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // A last line without its line feed stays recognisable as such.
            lines.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The report with the order of listings taken out: the lines of each account
// sorted, and the accounts sorted. Everything else (the banner, the counts,
// the empty lines, each byte of each line) stays as it is.
std::string in_any_order(const std::string& report)
{
    std::vector<std::string> lines = split_lines(report);
    if (lines.empty())
        return report;
    std::string summary = lines.back();
    lines.pop_back();

    std::string head;
    std::vector<std::vector<std::string>> accounts;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        bool account_starts = lines[i].empty() && i + 1 < lines.size() &&
                              lines[i + 1].rfind("Processing account: ", 0) == 0;
        if (account_starts) {
            accounts.push_back({lines[i + 1]});
            ++i;
        } else if (accounts.empty()) {
            head += lines[i] + "\n";
        } else {
            accounts.back().push_back(lines[i]);
        }
    }
    std::vector<std::string> blocks;
    for (std::vector<std::string>& account : accounts) {
        std::sort(account.begin() + 1, account.end());
        std::string block = "\n";
        for (const std::string& line : account)
            block += line + "\n";
        blocks.push_back(block);
    }
    std::sort(blocks.begin(), blocks.end());
    std::string text = head;
    for (const std::string& block : blocks)
        text += block;
    return text + summary + "\n";
}

std::string lines_in_any_order(const std::string& text)
{
    std::vector<std::string> lines = split_lines(text);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines)
        sorted += line + "\n";
    return sorted;
}

// Runs the tool under Wine and checks both streams (order of listings aside),
// the status, and that exactly the files in gone (paths as on disk) went.
void expect_run(const fixture_tree& tree, const std::string& out, const std::string& err, int status,
                const std::vector<std::string>& gone, const std::vector<std::string>& args = {})
{
    std::set<std::string> expected_left = tree.files();
    for (const std::string& g : gone)
        ASSERT_EQ(expected_left.erase(g), 1u) << g << " is not in the fixture";

    run_result r = run_under_wine(tree, args);

    EXPECT_EQ(in_any_order(r.out), in_any_order(windows_form(out, tree))) << "as written:\n" << r.out;
    EXPECT_EQ(lines_in_any_order(r.err), lines_in_any_order(windows_form(err, tree))) << "as written:\n" << r.err;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(tree.files(), expected_left);
}

struct wine_case {
    const char* name;
    std::function<void(const fixture_tree&)> setup;
    // Expected streams in their Windows form, written with '/' (see
    // windows_form); the lines of each account in any order.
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
              "{root}/wtf/account/A1/Group/Member/SavedVariables/OldMod.lua deleted.\n1 files deleted.\n",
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
              "{root}/wtf/account/A/SavedVariables/Caf\xc3\x89.lua deleted.\n"
              "{root}/wtf/account/A/SavedVariables/OLD.lua deleted.\n"
              "{root}/wtf/account/A/SavedVariables/Old.lua deleted.\n3 files deleted.\n",
     "", 0, {sv + "Caf\xc3\x89.lua", sv + "OLD.lua", sv + "Old.lua"}},
    {"WholeNameMatchesOnly",
     [](const fixture_tree& t) { t.host({"MyMod2", "MyMo"}, {sv + "MyMod.lua", sv + "Other.lua"}); },
     banner + "2 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/wtf/account/A/SavedVariables/MyMod.lua deleted.\n"
              "{root}/wtf/account/A/SavedVariables/Other.lua deleted.\n2 files deleted.\n",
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
              "{root}/wtf/account/A/SavedVariables/.Hidden.lua deleted.\n"
              "{root}/wtf/account/A/SavedVariables/Loose.lua deleted.\n2 files deleted.\n",
     "", 0, {sv + ".Hidden.lua", sv + "Loose.lua"}},
    {"EveryDepthAndSpellingIsSweptLookAlikesAreWalked",
     [](const fixture_tree& t) {
         t.host({}, {"WTF/Account/A/SAVEDVARIABLES/a.lua", "WTF/Account/A/x/savedvariables/b.lua",
                     "WTF/Account/A/x/y/z/w/SavedVariables/c.lua", "WTF/Account/A/SavedVariables2/d.lua",
                     "WTF/Account/A/OldSavedVariables/e.lua", "WTF/Account/A/SavedVariables2/SavedVariables/f.lua"});
     },
     banner + "0 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/wtf/account/A/SAVEDVARIABLES/a.lua deleted.\n"
              "{root}/wtf/account/A/SavedVariables2/SavedVariables/f.lua deleted.\n"
              "{root}/wtf/account/A/x/savedvariables/b.lua deleted.\n"
              "{root}/wtf/account/A/x/y/z/w/SavedVariables/c.lua deleted.\n4 files deleted.\n",
     "", 0,
     {"WTF/Account/A/SAVEDVARIABLES/a.lua", "WTF/Account/A/SavedVariables2/SavedVariables/f.lua",
      "WTF/Account/A/x/savedvariables/b.lua", "WTF/Account/A/x/y/z/w/SavedVariables/c.lua"}},
    {"NothingBelowASavedVariablesDirectoryIsVisited",
     [](const fixture_tree& t) {
         t.host({}, {sv + "Inner/SavedVariables/x.lua", sv + "Dir.lua/y.lua", "WTF/Account/A/.dot/SavedVariables/z.lua"});
     },
     banner + "0 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0,
     {}},
    // Wine's "*.lua" also matches a name whose 8.3 short name ends in ".LUA"
    // (measured: "Old.luac" is OLD~~K2E.LUA, "x.luabak" X~~~~FFX.LUA); only
    // names ending in ".lua" are looked at.
    {"ShortNameMatchesAndOtherFilesAreNeverTouched",
     [](const fixture_tree& t) {
         t.host({}, {sv + "Old.luac", sv + "x.luabak", sv + "Old.lua.bak", sv + "Old", sv + "Long name, not 8.3.lua",
                     "WTF/Account/A/Old.lua", "WTF/Account/Old.lua", "WTF/Account/A/Misc/Old.lua",
                     "Interface/AddOns/Old.lua"});
     },
     banner + "0 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/wtf/account/A/SavedVariables/Long name, not 8.3.lua deleted.\n1 files deleted.\n",
     "", 0, {sv + "Long name, not 8.3.lua"}},
    {"EveryAccountIsSweptAndTheCountAccumulates",
     [](const fixture_tree& t) {
         t.host({"Keep"}, {"WTF/Account/b/SavedVariables/x.lua", sv + "y.lua", sv + "Keep.lua",
                           "WTF/Account/C d%s/SavedVariables/z.lua", "WTF/Account/loose.lua",
                           "WTF/Account/.hidden/SavedVariables/h.lua"});
     },
     banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/wtf/account/A/SavedVariables/y.lua deleted.\n\nProcessing account: b...\n"
              "{root}/wtf/account/b/SavedVariables/x.lua deleted.\n\nProcessing account: C d%s...\n"
              "{root}/wtf/account/C d%s/SavedVariables/z.lua deleted.\n3 files deleted.\n",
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
              "{root}/wtf/account/A/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/SavedVariables/"
              "\xd0\x95\xd1\x89\xd1\x91.lua deleted.\n"
              "\nProcessing account: J\xc3\xb6rg...\n"
              "{root}/wtf/account/J\xc3\xb6rg/SavedVariables/Old.lua deleted.\n"
              "\nProcessing account: \xd0\x96\xd1\x83\xd0\xba...\n"
              "{root}/wtf/account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/Old.lua deleted.\n3 files deleted.\n",
     "", 0,
     {"WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua", "WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/Old.lua",
      "WTF/Account/A/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/SavedVariables/\xd0\x95\xd1\x89\xd1\x91.lua"}},
    // Wine shows a Linux symbolic link to a directory as attributes 0x410
    // without a reparse tag: not walked, not swept, no account. (A link to a
    // file is not told from a file under Wine; the README says why the native
    // build is the one to use on Linux.)
    {"LinkedDirectoriesAreNotFollowed",
     [](const fixture_tree& t) {
         t.host({}, {"Outside/SavedVariables/out.lua", "Outside/deep/SavedVariables/out.lua",
                     "WTF/Account/A/Real/SavedVariables/in.lua"});
         t.link("../../../Outside", "WTF/Account/A/ToOutside");
         t.link("../../../Outside/SavedVariables", "WTF/Account/A/SavedVariables");
         t.link("..", "WTF/Account/A/Real/Loop");
         t.link("../../Outside", "WTF/Account/LinkedAccount");
         t.link("../../../../../Outside", "WTF/Account/A/Real/SavedVariables/DirLink.lua");
     },
     banner + "0 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
              "{root}/wtf/account/A/Real/SavedVariables/in.lua deleted.\n1 files deleted.\n",
     "", 0, {"WTF/Account/A/Real/SavedVariables/in.lua"}},
};

INSTANTIATE_TEST_SUITE_P(Wine, WineRun, ::testing::ValuesIn(wine_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Under Wine DeleteFileA reports success on an immutable file and leaves it:
// the file is kept, named on standard error and not counted; the ordinary
// orphan beside it is deleted and counted.
TEST(WineRun, ImmutableOrphanIsReportedNotCounted)
{
    fixture_tree t;
    t.host({}, {sv + "Stuck.lua", sv + "Old.lua"});
    if (shell("chattr +i '" + t.path(sv + "Stuck.lua") + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    expect_run(t,
               banner + "0 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/wtf/account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n",
               "Cannot delete {root}/wtf/account/A/SavedVariables/Stuck.lua\n", 1, {sv + "Old.lua"});
    shell("chattr -i '" + t.path(sv + "Stuck.lua") + "'");
}

// Windows paths end at 260 characters, far below Linux's: a composed path
// that would not fit is skipped and named in full, and so is a directory
// whose absolute path does not fit although its relative one does (named as
// composed: Wine's GetFullPathNameA gives no absolute path beyond the limit).
// The rest of the run goes on.
TEST(WineRun, PathsBeyondTheWindowsLimitAreSkippedNotTruncated)
{
    fixture_tree t;
    t.host({}, {sv + "Old.lua"});
    const std::string account = "./wtf/account/A/";
    // The walk's path: account, a long folder, a second one past the limit.
    const std::string walked(130, 'w');
    const std::string too_far(130, 'x');
    t.file("WTF/Account/A/" + walked + "/" + too_far + "/SavedVariables/Lost.lua");
    // A saved-variables directory 250 characters long as composed, which
    // fits; absolute, it does not.
    const std::size_t long_len = 250 - account.size() - 1 - std::string("SavedVariables").size();
    const std::string deep(long_len, 'd');
    t.file("WTF/Account/A/" + deep + "/SavedVariables/Far.lua");
    // Absolute, it is the root, a backslash and the 248 characters after ".\".
    ASSERT_GT(windows_root(t).size() + 1 + 248 + std::string("\\*.lua").size(), 259u);

    expect_run(t,
               banner + "0 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/wtf/account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n",
               "Path too long, skipped: " + account + walked + "/" + too_far + "\n" +
                   "Path too long, skipped: " + account + deep + "/SavedVariables\n",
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
                        "{root}/" + app + "/wtf/account/A/SavedVariables/Old.lua would be deleted.\n"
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

    expect_run(t, "", "varsweep: unknown option: --dryrun\nusage: varsweep [-n] [-b] [-k PATTERN]... [DIRECTORY]\n",
               2, {}, {"--dryrun"});

    expect_run(t,
               banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                        "{root}/wtf/account/A/SavedVariables/Old.lua deleted.\n"
                        "{root}/wtf/account/A/SavedVariables/Old.lua.bak deleted.\n"
                        "2 files deleted.\n",
               "", 0, {sv + "Old.lua", sv + "Old.lua.bak"}, {"--backups", "--keep", "base_*"});
}

} // namespace
