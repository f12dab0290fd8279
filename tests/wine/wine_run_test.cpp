// End-to-end runs of the Windows executable under Wine, on the real KERNEL32
// calls: the report in its Windows form (drive Z:, backslashes, every
// directory spelled as on the disk), byte for byte and in the order of the
// tool's own sorted listings, the exit status, and exactly which files are
// left. The case tables of ../e2e/e2e_cases.h, which the fake seam and the
// native suite run too, run here in their Windows form; beside them are the
// Windows build's own cases. The console's side (the pause before the window closes) runs
// the tool with a pseudo-terminal as its console.
//
// One Wine prefix and one wineserver serve the whole run; every run of the
// tool is one Wine start under a time limit, so related checks share one
// fixture tree. Output goes through files: Wine's helper processes can hold
// a pipe open past the tool's end.

#include "e2e_cases.h"
#include "fixture.h"
#include "../../src/version.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

// Runs the tool under Wine with args and checks both streams, the status,
// and that exactly the files the expected report names " deleted." went.
// The expectation is written as the shared cases are (e2e_cases.h), '/' and
// "{root}" in place of the Windows form.
void expect_run(const fixture_tree& tree, const run_expectation& e, const std::vector<std::string>& args = {},
                const run_case& c = {})
{
    const std::set<std::string> left = expected_left(c, e, tree.files());

    run_result r = run_under_wine(tree, args);

    EXPECT_EQ(r.out, windows_form(e.out, tree));
    EXPECT_EQ(r.err, windows_form(e.err, tree));
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(tree.files(), left);
}

// The Wine runner of the case tables (../e2e/e2e_cases.h): each row the
// Windows build can be given, in its Windows form. The seam table's rows
// only the fake can make, and it alone runs them.
class WineRun : public ::testing::TestWithParam<run_case> {};

TEST_P(WineRun, ReportsAndDeletesExactlyTheOrphans)
{
    const run_case& c = GetParam();
    if (const char* why = skip_reason(c, runner::wine))
        FAIL() << registered_where_it_cannot_run << why;
    fixture_tree tree;
    run_options unused;
    make_on_disk(c, tree, unused);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a.find("{root}") == std::string::npos ? a : windows_form(a, tree));
    expect_run(tree, expected_on(c, platform::windows), args, c);
}

INSTANTIATE_TEST_SUITE_P(Shared, WineRun, ::testing::ValuesIn(runnable_on(runner::wine, e2e_cases())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Selection, WineRun, ::testing::ValuesIn(runnable_on(runner::wine, selection_cases())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Faults, WineRun, ::testing::ValuesIn(runnable_on(runner::wine, fault_cases())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Overview, WineRun, ::testing::ValuesIn(runnable_on(runner::wine, overview_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string sv = "WTF/Account/A/SavedVariables/";

// Windows paths end at 260 characters, far below Linux's: a path that
// would not fit is skipped and named in full, by its absolute path: a
// directory whose listing pattern does not fit as the walk composed it, and
// one that fits so but not as the absolute path Windows is given (walked, or
// a saved-variables directory). The rest of the run goes on.
TEST(WineRun, PathsBeyondTheWindowsLimitAreSkippedNotTruncated)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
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
    // An account folder whose "\*" does not fit as the walk composes it.
    const std::string account(250, 'z');
    t.file("WTF/Account/" + account + "/SavedVariables/Lost.lua");

    expect_run(t, {banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                            "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n"
                            "4 directories skipped.\n",
                   "Path too long, skipped: {root}/WTF/Account/A/" + deep + "\n" +
                       "Path too long, skipped: {root}/WTF/Account/A/" + far + "/SavedVariables\n" +
                       "Path too long, skipped: {root}/WTF/Account/A/" + walked + "/" + too_far + "\n" +
                       "Path too long, skipped: {root}/WTF/Account/" + account + "\n",
                   1});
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
               {banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                         "{root}/" + app + "/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n"
                         "1 files would be deleted.\n",
                "", 0},
               {"-n", windows_form("{root}/" + app, t)});

    // The help says the Windows truth: "/?" beside -h and --help, and the
    // one status every stop gives there.
    run_result help = run_under_wine(t, {"/?"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage_line, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("  -h, --help, /?        show this text\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("0xC000013A when stopped"), std::string::npos) << help.out;
    // The stop status ends the help, a whole line of its own.
    EXPECT_TRUE(help.out.ends_with("\n0xC000013A when stopped (Ctrl+C, Ctrl+Break, the console closed).\n"))
        << help.out;
    EXPECT_EQ(help.out.find("128 + N"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
}

// Keep rules and backups on the Windows build, and a refused command line
// that touches nothing.
TEST(WineRun, KeepRulesBackupsAndRefusedCommandLines)
{
    fixture_tree t;
    t.host({"Keep"}, {sv + "Old.lua", sv + "Old.lua.bak", sv + "Base_Options.lua", sv + "BASE_x.lua.BAK",
                      sv + "Keep.lua", sv + "Keep.lua.bak"});

    for (const auto& [word, why] : std::vector<std::pair<std::string, std::string>>{
             {"--dryrun", "unknown option: --dryrun (did you mean --dry-run?)"},
             {"-nb", "options are not bundled: -nb (write -n -b)"},
             {"-kOld", "a pattern is not glued to its option: -kOld (write -k Old)"}})
        expect_run(t, {"", "varsweep: " + why + "\n" + usage_line + try_line, 2}, {word});

    expect_run(t,
               {banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                         "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n"
                         "{root}/WTF/Account/A/SavedVariables/Old.lua.bak deleted.\n"
                         "2 files deleted.\n2 files kept.\n",
                "", 0},
               {"--backups", "--keep", "base_*"});
}

// The report is the only record of what was deleted: once it cannot be
// written (a full disk, no standard output, a reader gone), the run stops
// and says why, in Wine's words (and names the file whose line failed).
// Each line goes out as it is made, to a device as to a pipe: a report that
// cannot take the banner deletes nothing.
// A dry run whose reader goes away ends there without a word, status 0.
TEST(WineRun, FirstFailedWriteStopsTheRun)
{
    struct writable_case {
        const char* args;
        const char* redirection;
        int status;
        std::string err;
        // Whether no orphan may go (the lines a reader took are not known).
        bool none_gone;
    };
    const writable_case cases[] = {
        {"", ">/dev/full", 1, "Cannot write report: Disk full\n", true},
        {"", ">&-", 1, "Cannot write report: Invalid handle\n", true},
        {"", "| head -3 >/dev/null", 1, "Cannot write report: Pipe not connected\n", false},
        {"-n", "| head -3 >/dev/null", 0, "", true},
    };
    for (const writable_case& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.redirection);
        fixture_tree t;
        constexpr int orphans = 2000;
        t.host({"Installed"}, {});
        const std::string dir = t.path(sv);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(shell("cd '" + dir + "' && seq -f 'o%g.lua' 1 " + std::to_string(orphans) + " | xargs touch"), 0);
        std::string err_file = t.path("err.txt");
        std::string script = t.path("run.sh");
        std::ofstream(script) << "cd '" << t.root() << "' && timeout " << wine_time_limit << " '" VARSWEEP_WINE "' '"
                              << tool_binary() << "' " << c.args << " 2>'" << err_file << "' </dev/null "
                              << c.redirection << "\nexit ${PIPESTATUS[0]}\n";
        int status = shell("bash '" + script + "'");
        std::ifstream in(err_file, std::ios::binary);
        std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, c.status);
        if (c.none_gone) {
            EXPECT_EQ(err, c.err);
        } else {
            // Where the reader went while files were deleted, the one
            // whose line failed is gone, and named.
            ASSERT_EQ(err.substr(0, c.err.size()), c.err);
            std::string named = err.substr(c.err.size());
            const std::string file_line = windows_form("{root}/" + sv, t);
            const std::string lost = " was deleted; its report line could not be written\n";
            if (!named.empty()) {
                ASSERT_TRUE(named.starts_with(file_line) && named.ends_with(lost)) << named;
                std::string name = named.substr(file_line.size(), named.size() - file_line.size() - lost.size());
                EXPECT_EQ(name.find('\n'), std::string::npos) << name;
                EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;
            }
        }
        // Deletion stopped with the report: most orphans are still there.
        std::size_t left = 0;
        for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it)
            ++left;
        EXPECT_GT(left, static_cast<std::size_t>(orphans / 2));
        if (c.none_gone)
            EXPECT_EQ(left, static_cast<std::size_t>(orphans));
    }
}

// A report file on a file system that fills part way: no file is gone
// whose line is not on the disk, but the one whose line failed, which
// standard error names, and the reason is the system's own.
TEST(WineRun, ReportOnAFillingFileSystemLosesNoDeletion)
{
    if (lacks_root("mount -t tmpfs"))
        return;
    fixture_tree t;
    constexpr int orphans = 3000;
    t.host({"Installed"}, {});
    const std::string dir = t.path(sv);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(shell("cd '" + dir + "' && seq -f 'Orphan%g.lua' 10001 " + std::to_string(10000 + orphans) +
                    " | xargs touch"),
              0);
    const std::string small = t.path("small");
    std::filesystem::create_directories(small);
    if (shell("mount -t tmpfs -o size=64k tmpfs '" + small + "' 2>/dev/null") != 0)
        return machine_refuses("this machine allows no mount");
    std::string err_file = t.path("err.txt");
    std::string script = t.path("run.sh");
    std::ofstream(script) << "cd '" << t.root() << "' && timeout " << wine_time_limit << " '" VARSWEEP_WINE "' '"
                          << tool_binary() << "' 2>'" << err_file << "' </dev/null >'" << small << "/report'\n";
    int status = shell("bash '" + script + "'");
    std::ifstream report_in(small + "/report", std::ios::binary);
    std::string report((std::istreambuf_iterator<char>(report_in)), std::istreambuf_iterator<char>());
    shell("umount '" + small + "'");
    std::ifstream in(err_file, std::ios::binary);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 1);
    std::set<std::string> gone;
    for (int i = 10001; i <= 10000 + orphans; ++i)
        gone.insert("Orphan" + std::to_string(i) + ".lua");
    for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it)
        gone.erase(it->path().filename().string());
    const std::string file_line = windows_form("{root}/" + sv, t);
    std::size_t lines = 0;
    for (const std::string& line : lines_of(report)) {
        if (line.rfind(file_line, 0) != 0 || !ends_with(line, " deleted.") || report.find(line + "\n") == std::string::npos)
            continue;
        EXPECT_EQ(gone.erase(line.substr(file_line.size(), line.size() - file_line.size() - sizeof " deleted." + 1)), 1u)
            << line;
        ++lines;
    }
    EXPECT_GT(lines, 100u);
    // The file whose line did not fit is gone, and named.
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(err, "Cannot write report: Disk full\n" + file_line + *gone.begin() +
                       " was deleted; its report line could not be written\n");
}

// Wine 8 offers the shell's file operations in name only (setting their
// flags is not implemented), and its older SHFileOperationW copies a file
// from another file system into the home trash: --trash is refused there,
// with the reason, before anything is touched.
TEST(WineRun, TrashIsRefusedWhereTheRecycleBinCannotBeReached)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    expect_run(t,
               {"",
                "varsweep: --trash cannot be used here: the Recycle Bin cannot be reached (Not implemented)\n" +
                    usage_line + try_line,
                2},
               {"--trash"});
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
               {banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                         "{root}/App/WTF/Account/A/SavedVariables/Orphan.lua deleted.\n1 files deleted.\n"
                         "1 files could not be deleted.\n3 directories skipped.\n",
                "Name not usable, skipped: {root}/" + account + "A/SavedVariables/" + to_outside_file + "\n" +
                    "Name not usable, skipped: {root}/" + account + "A/Sub.\n" +
                    "Name not usable, skipped: {root}/" + account + "A/Trail \n" +
                    "Name not usable, skipped: {root}/" + account + to_outside_dir + "\n",
                1},
               {windows_form("{root}/App", t)});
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
               {banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                         "{root}/Game/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n"
                         "1 files would be deleted.\n",
                "", 0},
               {"-n", asked});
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

// LICENSE's copyright line ("Copyright (c) YEAR HOLDER"), as the version
// resource must carry it.
std::string licence_copyright_line()
{
    std::ifstream licence(VARSWEEP_SOURCE_DIR "/LICENSE");
    std::string line;
    while (std::getline(licence, line))
        if (line.rfind("Copyright ", 0) == 0)
            return line;
    return "";
}

// Explorer's Properties read the version resource: the fixed part with the
// numbers of version.h, and the strings that name the file and its
// copyright, LICENSE's line. The manifest embedded beside it names the same
// version.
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
    const std::string copyright = licence_copyright_line();
    ASSERT_NE(copyright, "") << "LICENSE has no copyright line";
    for (const std::string& text : {std::string("FileDescription"), std::string("OriginalFilename"),
                                    std::string("varsweep.exe"), std::string("FileVersion"),
                                    std::string("ProductVersion"), std::string(VARSWEEP_VERSION_TEXT),
                                    std::string("LegalCopyright"), copyright})
        EXPECT_NE(exe.find(utf16(text), at), std::string::npos) << text;
    const std::string identity = "name=\"varsweep\" version=\"" + std::to_string(VARSWEEP_VERSION_MAJOR) + "." +
                                 std::to_string(VARSWEEP_VERSION_MINOR) + ".0.0\"";
    EXPECT_NE(exe.find(identity), std::string::npos) << identity;
}

// The zip's README.txt, written for Windows users, names every option of
// varsweep.exe's own help (/? among them): the check of
// tests/unit/windows_readme_test.cmake on the help Wine's run printed.
TEST(WindowsBuild, ReadmeNamesEveryOptionOfTheHelp)
{
    fixture_tree t;
    run_result help = run_under_wine(t, {"/?"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string help_file = t.root() + "/help.txt";
    {
        std::ofstream out(help_file, std::ios::binary);
        out << help.out;
    }
    const std::string check = "'" VARSWEEP_CMAKE "' -DREADME='" VARSWEEP_SOURCE_DIR "/doc/README-windows.txt' "
                              "-DHELP_FILE='" + help_file + "' -P '" VARSWEEP_SOURCE_DIR
                              "/tests/unit/windows_readme_test.cmake'";
    EXPECT_EQ(shell(check), 0) << help.out;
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

// The Recycle Bin's decision as a table, driven by a fake of the shell's
// file operation (Wine's does nothing): a Windows program of its own, built
// beside varsweep.exe, run under Wine.
TEST(WineRecycleBin, DecisionTable)
{
    std::filesystem::path exe = std::filesystem::path(tool_binary()).parent_path() / "varsweep_recycle_test.exe";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    fixture_tree t;
    run_result r = run_tool(t.root(), {}, {{"timeout", "-k", "5", wine_time_limit, VARSWEEP_WINE, exe.string()}, {}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(("\n" + r.out).find("\n0 of "), std::string::npos) << r.out;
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
// waiting a second later; then Enter is pressed. With enter_after_interrupt
// Enter is pressed a second after the Ctrl+C too: Wine runs the Ctrl
// handler at once, but ends a console read only at the end of its line,
// where Windows ends it with the Ctrl+C.
console_run run_in_console(const std::string& cwd, const std::string& command,
                           const std::function<bool()>& interrupt_now = {}, bool enter_after_interrupt = false)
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
    auto interrupted_at = deadline;
    bool entered_after_interrupt = false;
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
        if (enter_after_interrupt && run.interrupted && interrupted_at == deadline)
            interrupted_at = std::chrono::steady_clock::now();
        if (interrupted_at != deadline && !entered_after_interrupt && !ended &&
            std::chrono::steady_clock::now() - interrupted_at > std::chrono::seconds(1)) {
            entered_after_interrupt = true;
            EXPECT_EQ(write(master, "\r", 1), 1);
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

// Ctrl+C at the question of -i --json, on a console of its own: the stream
// ends with its end record, whose status is the one the process ends with,
// STATUS_CONTROL_C_EXIT, as the unsigned number Windows gives it
// (3221225786), never as the negative an int holds it as; nothing is
// deleted, and the window waits for Enter. The stream checker reads the
// whole report.
TEST(WineConsole, CtrlCAtTheQuestionEndsTheJsonStreamWithTheWindowsStatus)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    std::string out_file = t.path("report.jsonl");
    auto asked = [&] { return slurp(out_file).find("{\"type\":\"question\"") != std::string::npos; };

    console_run run = run_in_console(
        t.root(), "exec '" VARSWEEP_WINE "' '" + tool_binary() + "' -i --json > '" + out_file + "'", asked, true);

    EXPECT_TRUE(run.interrupted) << run.screen;
    EXPECT_NE(run.screen.find("Interrupted\n"), std::string::npos) << run.screen;
    EXPECT_TRUE(run.prompted && run.waited) << run.screen;
    EXPECT_EQ(run.status, 0x3A) << run.screen;
    EXPECT_TRUE(t.exists(sv + "Old.lua"));
    const std::string view = t.path("view");
    const std::string faults = t.path("faults");
    EXPECT_EQ(shell(VARSWEEP_PYTHON " " JSON_LINES_CHECK " --status 3221225786 --view --keys status '" + out_file +
                    "' >'" + view + "' 2>'" + faults + "'"),
              0)
        << slurp(faults) << slurp(out_file);
    EXPECT_TRUE(ends_with(slurp(view), "\nend status=3221225786\n")) << slurp(view);
}

// Reads fd (non-blocking) until its writer has closed it, waiting for what
// is still to come.
std::string read_to_the_end(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return text;
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Ctrl+C while the report waits on a pipe nobody reads: the run waits for
// its reader only within the grace (the write to a pipe is made on a thread
// of its own), then ends with Windows' status for Ctrl+C, "Interrupted" and
// the file whose line the pipe never took named on standard error; every
// other file gone is in what the pipe holds. A reader that comes back a
// second after Ctrl+C, within the grace, gets the line in hand, and nothing
// is named.
TEST(WineConsole, CtrlCWhileThePipeIsFullWaitsOnlyTheGrace)
{
    for (bool back_within_the_grace : {false, true}) {
        SCOPED_TRACE(back_within_the_grace ? "reader back within the grace" : "reader away");
        fixture_tree t;
        constexpr int orphans = 20000;
        t.host({"Installed"}, {});
        const std::string dir = t.path(sv);
        std::filesystem::create_directories(dir);
        ASSERT_EQ(shell("cd '" + dir + "' && seq -f 'o%g.lua' 1 " + std::to_string(orphans) + " | xargs touch"), 0);
        const std::string fifo = t.path("report.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Held open, and not read until Ctrl+C (or the run's end).
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        auto files_left = [&] {
            std::size_t left = 0;
            for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it)
                ++left;
            return left;
        };
        // Deleting has begun and then stopped for a second: the run waits
        // on the full pipe. Ctrl+C then, and the reader comes back a second
        // later, or not.
        std::size_t last = 0;
        int still = 0;
        std::string report;
        std::thread drain;
        auto waiting_on_the_pipe = [&] {
            std::size_t left = files_left();
            still = left == last && left < static_cast<std::size_t>(orphans) ? still + 1 : 0;
            last = left;
            if (still < 20)
                return false;
            if (back_within_the_grace) {
                drain = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    report = read_to_the_end(reader);
                });
            }
            return true;
        };
        const std::string err_file = t.path("err.txt");

        // Standard input from elsewhere: no pause at the end, and the
        // console (the terminal) still takes Ctrl+C.
        console_run run = run_in_console(t.root(),
                                         "exec '" VARSWEEP_WINE "' '" + tool_binary() + "' </dev/null >'" + fifo +
                                             "' 2>'" + err_file + "'",
                                         waiting_on_the_pipe);
        if (drain.joinable())
            drain.join();
        else
            report = read_to_the_end(reader);
        close(reader);

        EXPECT_TRUE(run.interrupted);
        EXPECT_EQ(run.status, 0x3A) << run.screen;
        const std::string file_line = windows_form("{root}/" + sv, t);
        std::set<std::string> gone;
        for (int i = 1; i <= orphans; ++i)
            gone.insert("o" + std::to_string(i) + ".lua");
        for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it)
            gone.erase(it->path().filename().string());
        std::size_t reported = 0;
        for (const std::string& line : lines_of(report)) {
            if (line.rfind(file_line, 0) != 0 || !ends_with(line, " deleted."))
                continue;
            std::string name = line.substr(file_line.size(), line.size() - file_line.size() - sizeof " deleted." + 1);
            EXPECT_EQ(gone.erase(name), 1u) << name << " reported, still there";
            ++reported;
        }
        EXPECT_GT(reported, 100u);
        if (back_within_the_grace) {
            EXPECT_TRUE(ends_with(report, " deleted.\n"));
            EXPECT_EQ(gone.size(), 0u);
            EXPECT_EQ(slurp(err_file), "Interrupted\n");
        } else {
            ASSERT_EQ(gone.size(), 1u);
            EXPECT_EQ(slurp(err_file),
                      "Interrupted\n" + file_line + *gone.begin() + " was deleted; its report line could not be written\n");
        }
    }
}

// -g and -i in the Windows build: the sizes come from the listing's find
// data, and the answer is read from redirected input ("echo y | varsweep.exe
// -i"), with the prompt's line ended since nothing echoed it; the question
// and that line end are on standard error.
TEST(WineDecide, OverviewAndAPromptAnsweredFromRedirectedInput)
{
    fixture_tree t;
    t.host({"Keep"}, {"WTF/Account/A/SavedVariables/Keep.lua"});
    t.file("WTF/Account/A/SavedVariables/Old.lua", std::string(1000, 'o'));
    t.file("WTF/Account/B/SavedVariables/old.lua", std::string(24, 'o'));
    t.file("WTF/Account/B/SavedVariables/Zed.lua", std::string(1536, 'z'));
    const std::string accounts = "\nProcessing account: A...\n{root}/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n"
                                 "\nProcessing account: B...\n{root}/WTF/Account/B/SavedVariables/old.lua would be deleted.\n"
                                 "{root}/WTF/Account/B/SavedVariables/Zed.lua would be deleted.\n";
    const std::string overview = "\nOrphans by add-on:\n  Old: 2 files in 2 accounts, 1.0 KiB\n"
                                 "  Zed: 1 file in 1 account, 1.5 KiB\n";
    const std::string head = banner + "1 addons found.\nSearching for accounts...\n";
    expect_run(t, {head + accounts + overview + "3 files would be deleted.\n", "", 0}, {"-n", "-g"});

    run_result r = run_tool_answering(t.root(), {"-i", "-q", "-g"}, "y\r\n", {},
                                      {{"timeout", "-k", "5", wine_time_limit, VARSWEEP_WINE}, {}});
    // Quiet: no path in the report, and the question keeps its own '/'.
    EXPECT_EQ(r.out, head + "\nProcessing account: A...\n\nProcessing account: B...\n" + overview +
                         "3 files would be deleted.\n" + overview + "3 files deleted.\n");
    EXPECT_EQ(r.err, "Delete 3 files? [y/N] \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.files(), (std::set<std::string>{"WTF/Account/A/SavedVariables/Keep.lua"}));
}

} // namespace

namespace {

// --interactive pointed at App from elsewhere, under Wine: the shared table
// of ../e2e/e2e_cases.cpp. The run after the yes lists the directory the dry run
// held open and refuses when its path leads elsewhere by then, which here
// only the identity check can see: Linux programs ignore the handle's
// sharing mode.
class WinePromptPlace : public ::testing::TestWithParam<prompt_place_case> {};

TEST_P(WinePromptPlace, DeletesOnlyInTheInstallationItShowed)
{
    expect_prompt_place_run(GetParam(),
                            {windows_root, '\\', "\r\n", {{"timeout", "-k", "5", wine_time_limit, VARSWEEP_WINE}, {}}});
}

INSTANTIATE_TEST_SUITE_P(Shared, WinePromptPlace, ::testing::ValuesIn(prompt_place_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A folder replaced while the prompt waits, under Wine: the shared table of
// ../e2e/e2e_cases.cpp. The Windows build knows a folder by its volume and
// file ID, which the copy does not share.
class WinePromptSwap : public ::testing::TestWithParam<prompt_swap_case> {};

TEST_P(WinePromptSwap, LeavesTheFilesOfAFolderReplacedAndSaysSo)
{
    const prompt_swap_case& c = GetParam();
    fixture_tree t;
    make_prompt_swap(t);

    run_result r = run_tool_answering(
        t.root(), {"-i"}, "y\r\n", [&](int) { ASSERT_EQ(shell(with_root(c.while_waiting, t.root())), 0); },
        {{"timeout", "-k", "5", wine_time_limit, VARSWEEP_WINE}, {}});

    EXPECT_EQ(r.out, windows_form(prompt_swap_dry_run() + c.out, t));
    EXPECT_EQ(r.err, prompt_swap_question + windows_form(c.err, t));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.files(), c.files_after);
}

INSTANTIATE_TEST_SUITE_P(Shared, WinePromptSwap, ::testing::ValuesIn(prompt_swap_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
