// Faults the tool must survive without losing data: files it cannot delete,
// directories it cannot read, listings that break part way, files that vanish
// under it, and paths at the platform's length limit. Every case runs as root
// in CI, so the faults are made with an unprivileged user (setpriv), immutable
// files (chattr) or an interposed library (LD_PRELOAD).

#include "e2e_cases.h"
#include "fixture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The fault table (fault_cases.cpp), run on the built tool; the fake seam
// and the Wine suite read it too.
class Fault : public ::testing::TestWithParam<run_case> {};

TEST_P(Fault, NothingIsLostAndTheReportIsTrue)
{
    expect_native_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, Fault, ::testing::ValuesIn(runnable_on(runner::native, fault_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string sv = "WTF/Account/A/SavedVariables/";

// Lines of out that start with prefix.
std::vector<std::string> lines_starting(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines_of(out)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    }
    return found;
}

// Which accounts a broken listing still delivers is up to the file system's
// order; what is fixed is how many, that they are swept as usual, and that
// the run says it could not see the rest.
TEST(AccountListing, FailingPartWayIsNamedAndWhatWasReadIsSwept)
{
    for (int readable : {2, 5}) {
        SCOPED_TRACE(readable);
        fixture_tree t;
        std::vector<std::string> files;
        for (const char* account : {"A1", "A2", "A3", "A4", "A5"})
            files.push_back(std::string("WTF/Account/") + account + "/SavedVariables/Old.lua");
        t.host({"Installed"}, files);

        run_result r = run_tool(t.root(), {},
                                with_shim({"VARSWEEP_FAIL_LISTING=Account:" + std::to_string(readable)}));

        EXPECT_EQ(r.err, "Cannot read account data directory\n");
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> accounts = lines_starting(r.out, "Processing account: ");
        std::vector<std::string> deleted = lines_starting(r.out, t.root() + "/");
        EXPECT_EQ(accounts.size(), static_cast<std::size_t>(readable));
        EXPECT_EQ(deleted.size(), static_cast<std::size_t>(readable));
        std::string summary = "\n" + std::to_string(readable) + " files deleted.\n1 directories skipped.\n";
        EXPECT_TRUE(r.out.size() > summary.size() && r.out.ends_with(summary)) << r.out;
        for (const std::string& f : files) {
            std::string line = t.root() + "/" + f + " deleted.";
            bool reported = std::find(deleted.begin(), deleted.end(), line) != deleted.end();
            EXPECT_EQ(t.exists(f), !reported) << f;
        }
    }
}

// Paths near the platform's limit. The trees are deeper than any path the
// system accepts in one piece, so they are built one directory at a time
// relative to the last.

constexpr std::size_t path_max = PATH_MAX;

struct deep_dir {
    int fd = -1;
    std::string path;
};

// Creates below parent a chain of directories whose last one is named last
// and has an absolute path exactly total characters long; the ones before it
// are named with filler, at most width characters each.
deep_dir make_chain(const deep_dir& parent, std::size_t total, const std::string& last, char filler,
                    std::size_t width = 200)
{
    std::vector<std::size_t> widths;
    std::size_t left = total - parent.path.size() - 1 - last.size();
    while (left > 0) {
        // Each component takes its width plus a separator, and none may be
        // empty, so never leave exactly one character for the next.
        std::size_t w = std::min(width, left - 1);
        if (left - (w + 1) == 1)
            w = w > 1 ? w - 1 : w + 1;
        widths.push_back(w);
        left -= w + 1;
    }
    deep_dir at{dup(parent.fd), parent.path};
    auto descend = [&at](const std::string& name) {
        EXPECT_EQ(mkdirat(at.fd, name.c_str(), 0755), 0) << at.path.size() << " " << std::strerror(errno);
        int fd = openat(at.fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        EXPECT_GE(fd, 0);
        close(at.fd);
        at.fd = fd;
        at.path += "/" + name;
    };
    for (std::size_t w : widths)
        descend(std::string(w, filler));
    descend(last);
    EXPECT_EQ(at.path.size(), total);
    return at;
}

void make_file(const deep_dir& dir, const std::string& name)
{
    int fd = openat(dir.fd, name.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    EXPECT_GE(fd, 0) << dir.path.size() + 1 + name.size();
    close(fd);
}

bool file_exists(const deep_dir& dir, const std::string& name)
{
    struct stat st;
    return fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A name of len characters ending in ".lua", the rest filler.
std::string lua_name(std::size_t len, char filler)
{
    return std::string(len - 4, filler) + ".lua";
}

struct deep_expectation {
    std::vector<std::string> deleted;
    std::string err;
    // How the summary counts the lines of err.
    int files_not_deleted = 0;
    int directories_skipped = 0;
    std::vector<std::pair<deep_dir, std::string>> kept;
    std::vector<std::pair<deep_dir, std::string>> gone;
};

struct deep_case {
    const char* name;
    // Builds below account (the folder of account "A") and says what must
    // happen; root is the installation's absolute path.
    std::function<void(const std::string& root, const deep_dir& account, deep_expectation&)> build;
};

void PrintTo(const deep_case& c, std::ostream* os) { *os << c.name; }

// The walk measures a walked directory's fit on its path relative to the
// installation, "./wtf/account/..."; the report names it by its absolute one.
std::string relative(const std::string& root, const std::string& path)
{
    return "." + path.substr(root.size());
}

const deep_case deep_cases[] = {
    // The longest file path the system takes is PATH_MAX - 1 characters.
    {"OrphanPathsAroundTheLimit",
     [](const std::string&, const deep_dir& account, deep_expectation& e) {
         deep_dir dir = make_chain(account, path_max - 100, "SavedVariables", 'd');
         std::string below = lua_name(path_max - 2 - dir.path.size() - 1, 'a');
         std::string at = lua_name(path_max - 1 - dir.path.size() - 1, 'b');
         std::string above = lua_name(path_max - dir.path.size() - 1, 'c');
         for (const std::string& n : {below, at, above})
             make_file(dir, n);
         e.deleted = {dir.path + "/" + below, dir.path + "/" + at};
         e.err = "Path too long, skipped: " + dir.path + "/" + above + "\n";
         e.files_not_deleted = 1;
         e.gone = {{dir, below}, {dir, at}};
         e.kept = {{dir, above}};
     }},
    // A sweep lists "<directory>/*.lua", so that is what must fit; a
    // directory whose absolute path does not fit at all is named in full.
    {"SavedVariablesDirectoriesAroundTheLimit",
     [](const std::string& root, const deep_dir& account, deep_expectation& e) {
         ASSERT_GT(root.size(), 12u);
         deep_dir fits = make_chain(account, path_max - 1 - 6, "SavedVariables", 'p');
         deep_dir tight = make_chain(account, path_max - 6, "SavedVariables", 'q');
         deep_dir over = make_chain(account, path_max + 10, "SavedVariables", 'r');
         for (const deep_dir* d : {&fits, &tight, &over})
             make_file(*d, ".lua");
         e.deleted = {fits.path + "/.lua"};
         e.err = "Path too long, skipped: " + tight.path + "\nPath too long, skipped: " + over.path + "\n";
         e.directories_skipped = 2;
         e.gone = {{fits, ".lua"}};
         e.kept = {{tight, ".lua"}, {over, ".lua"}};
     }},
    // A walked directory lists "<directory>/*". Those that fit are listed,
    // which shows in their child being named, by its absolute path, as too
    // long to walk.
    {"WalkedDirectoriesAroundTheLimit",
     [](const std::string& root, const deep_dir& account, deep_expectation& e) {
         std::string err;
         char filler = 'p';
         for (std::size_t rel : {path_max - 4, path_max - 3, path_max - 2}) {
             deep_dir d = make_chain(account, rel + root.size() - 1, "w", filler++);
             EXPECT_EQ(mkdirat(d.fd, "c", 0755), 0);
             std::string walked = relative(root, d.path);
             ASSERT_EQ(walked.size(), rel);
             err += "Path too long, skipped: " + d.path + (rel + 2 < path_max ? "/c" : "") + "\n";
             ++e.directories_skipped;
             close(d.fd);
         }
         e.err = err;
     }},
    // One directory per level, as deep as paths go: no level overruns a
    // buffer or the stack, and the walk stops where the paths stop.
    {"DeepestTreeIsWalkedToTheLimit",
     [](const std::string& root, const deep_dir& account, deep_expectation& e) {
         deep_dir swept = make_chain(account, path_max - 1 - 6, "SavedVariables", 'd', 1);
         make_file(swept, ".lua");
         e.deleted = {swept.path + "/.lua"};
         e.gone = {{swept, ".lua"}};
         // The first directory of the second chain whose listing pattern
         // "/*" would not fit is named and not entered.
         deep_dir past = make_chain(account, path_max + 200, "x", 'e', 1);
         close(past.fd);
         std::string reported = relative(root, account.path);
         do
             reported += "/e";
         while (reported.size() + 2 < path_max);
         e.err = "Path too long, skipped: " + root + reported.substr(1) + "\n";
         e.directories_skipped = 1;
     }},
};

class DeepPath : public ::testing::TestWithParam<deep_case> {};

TEST_P(DeepPath, NoOverrunAndOverLongPathsAreSkippedAndNamed)
{
    fixture_tree t;
    t.dir("interface/addons/Installed");
    t.dir("wtf/account/A");
    deep_dir account{open(t.path("wtf/account/A").c_str(), O_RDONLY | O_DIRECTORY), t.path("wtf/account/A")};
    ASSERT_GE(account.fd, 0);
    deep_expectation e;
    GetParam().build(t.root(), account, e);

    run_result r = run_tool(t.root());

    std::string out = report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n";
    for (const std::string& d : e.deleted)
        out += d + " deleted.\n";
    out += std::to_string(e.deleted.size()) + " files deleted.\n";
    if (e.files_not_deleted != 0)
        out += std::to_string(e.files_not_deleted) + " files could not be deleted.\n";
    if (e.directories_skipped != 0)
        out += std::to_string(e.directories_skipped) + " directories skipped.\n";
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, e.err);
    EXPECT_EQ(r.status, e.err.empty() ? 0 : 1);
    for (const auto& [dir, name] : e.kept)
        EXPECT_TRUE(file_exists(dir, name)) << dir.path.size() + 1 + name.size();
    for (const auto& [dir, name] : e.gone)
        EXPECT_FALSE(file_exists(dir, name)) << dir.path.size() + 1 + name.size();
    std::set<int> open_dirs = {account.fd};
    for (auto* list : {&e.kept, &e.gone})
        for (const auto& entry : *list)
            open_dirs.insert(entry.first.fd);
    for (int fd : open_dirs)
        close(fd);
    // Deeper than a path reaches: rm works one directory at a time.
    EXPECT_EQ(shell("rm -rf '" + t.path("wtf") + "'"), 0);
}

INSTANTIATE_TEST_SUITE_P(DeepPaths, DeepPath, ::testing::ValuesIn(deep_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// More add-ons than the index's first pool holds, and no memory to grow it:
// the run stops before any account is walked instead of sweeping with an
// index that lacks the add-ons that did not fit.
TEST(OutOfMemory, IndexThatCannotGrowStopsTheRunBeforeAnyDeletion)
{
    fixture_tree t;
    std::vector<std::string> addons;
    for (int i = 0; i < 300; ++i)
        addons.push_back("Addon" + std::string(90, 'x') + std::to_string(1000 + i));
    t.host(addons, {sv + addons.back() + ".lua", sv + "Old.lua"});
    std::set<std::string> before = t.files();

    run_result r = run_tool(t.root(), {}, with_shim({"VARSWEEP_REALLOC_LIMIT=20480"}));

    EXPECT_EQ(r.out, report_banner + "\n");
    EXPECT_EQ(r.err, "Out of memory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.files(), before);
}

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

// One saved-variables directory of orphans, named so that each report line
// is the same length.
constexpr int many_orphans = 20000;

void make_orphans(const fixture_tree& t, int orphans)
{
    t.host({"Installed"}, {});
    t.dir("WTF/Account/A/SavedVariables");
    int dir = open(t.path("WTF/Account/A/SavedVariables").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < orphans; ++i)
        close(openat(dir, ("Orphan" + std::to_string(100000 + i) + ".lua").c_str(), O_CREAT | O_WRONLY, 0644));
    close(dir);
}

std::size_t orphans_gone(const fixture_tree& t, int orphans)
{
    return static_cast<std::size_t>(orphans) - t.files().size();
}

// The complete "... deleted." lines of a report.
std::size_t deleted_lines(const std::string& out)
{
    std::size_t n = 0;
    for (const std::string& line : lines_of(out))
        n += ends_with(line, ".lua deleted.") ? 1 : 0;
    // A last line without its line feed was cut short.
    if (!out.empty() && out.back() != '\n' && ends_with(out, ".lua deleted."))
        --n;
    return n;
}

// The orphans of make_orphans gone from t, each by its path as the report
// names it.
std::set<std::string> gone_paths(const fixture_tree& t, int orphans)
{
    std::set<std::string> left = t.files();
    std::set<std::string> gone;
    for (int i = 0; i < orphans; ++i) {
        std::string rel = sv + "Orphan" + std::to_string(100000 + i) + ".lua";
        if (left.count(rel) == 0)
            gone.insert(t.root() + "/" + rel);
    }
    return gone;
}

// The paths of the complete lines "PATH<done>" of a report.
std::set<std::string> reported_paths(const std::string& out, const std::string& done)
{
    std::set<std::string> paths;
    std::vector<std::string> lines = lines_of(out);
    // A last line without its line feed was cut short.
    if (!out.empty() && out.back() != '\n')
        lines.pop_back();
    for (const std::string& line : lines) {
        if (ends_with(line, done))
            paths.insert(line.substr(0, line.size() - done.size()));
    }
    return paths;
}

std::set<std::string> deleted_paths(const std::string& out)
{
    return reported_paths(out, " deleted.");
}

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

// The lines on standard error that name each file deleted whose line could
// not be written.
std::string lost_lines(const std::set<std::string>& paths)
{
    std::string lines;
    for (const std::string& path : paths)
        lines += path + " was deleted; its report line could not be written\n";
    return lines;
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

// Starts the tool in t with the given standard streams (descriptors of the
// caller's, left open there), launcher in front of it, extra environment,
// and signals blocked in the mask it starts with, as a parent may hand one
// down. Every other descriptor is closed in the child, so that the tool
// holds no end of a pipe the test makes.
pid_t start_with_streams(const fixture_tree& t, const std::vector<std::string>& launcher,
                         const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::vector<int>& blocked, int in, int out, int err)
{
    std::vector<std::string> argv_s = launcher;
    argv_s.push_back(tool_binary());
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        if (chdir(t.root().c_str()) != 0)
            _exit(126);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal : blocked)
            sigaddset(&mask, signal);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status as a shell gives it.
int status_of(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// A file for one stream of one run (not in the fixture, which counts what
// is left): its descriptor, and its text once the run is over.
struct stream_file {
    stream_file()
    {
        char name[] = "/tmp/varsweep-stream-XXXXXX";
        fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        path = name;
    }
    ~stream_file()
    {
        close(fd);
        std::remove(path.c_str());
    }
    std::string text() const { return slurp(path); }
    int fd;
    std::string path;
};

// How a run blocked on its report is started, and what stops it.
struct held_run {
    std::vector<std::string> args;
    std::vector<std::string> launcher;
    std::vector<std::string> env;
    // Blocked in the mask the run starts with.
    std::vector<int> blocked;
    // Sent once the pipe has held the same bytes for a while; with 0 the run
    // must stop by itself (the preload library, or the launcher, sends one).
    int signal = 0;
    // Called right after the signal, with the run's process and the reading
    // end of its pipe: a second signal, or a reader that comes back. What it
    // gives is put before what the pipe holds at the end.
    std::function<std::string(pid_t pid, int reader)> after_signal;
    // Standard output in non-blocking mode, as an event loop may hand one
    // down.
    bool non_blocking = false;
};

// A run of the tool in t whose standard output is a pipe nobody reads, so
// that it blocks in a write once the pipe is full, and whose standard input
// is a pipe held open with nothing in it, so that a prompt waits. Waits up
// to 5 s for the end (after the signal, if one is sent; *ended false when
// it had to be killed) and gives what the pipe holds, standard error and
// the status.
run_result run_blocked_on_report(const fixture_tree& t, const held_run& how, bool* ended)
{
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        throw std::runtime_error("pipe failed");
    if (how.non_blocking)
        fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK);
    stream_file err;
    pid_t pid = start_with_streams(t, how.launcher, how.args, how.env, how.blocked, in[0], out[1], err.fd);
    close(out[1]);
    close(in[0]);
    if (how.signal != 0) {
        // Full once the pipe has held the same bytes for a while.
        int held = -1;
        for (int still = 0; still < 5;) {
            usleep(100 * 1000);
            int now = 0;
            ioctl(out[0], FIONREAD, &now);
            still = now == held && now > 0 ? still + 1 : 0;
            held = now;
        }
        kill(pid, how.signal);
    }
    run_result r;
    if (how.after_signal)
        r.out = how.after_signal(pid, out[0]);
    int status = 0;
    *ended = false;
    for (int i = 0; i < 50 && !*ended; ++i) {
        *ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!*ended)
            usleep(100 * 1000);
    }
    if (!*ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(in[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    r.err = err.text();
    r.status = status_of(status);
    return r;
}

// The first line of a file, "" when there is none.
std::string first_line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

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

// The longest wait each poll of standard output in the preload library's
// poll log asked for (VARSWEEP_POLL_LOG), in milliseconds.
std::vector<int> report_poll_waits(const std::string& log)
{
    std::vector<int> waits;
    for (const std::string& line : lines_of(slurp(log))) {
        std::size_t last = line.rfind(' ');
        if (line.starts_with("1 OUT ") && last != std::string::npos)
            waits.push_back(std::atoi(line.c_str() + last + 1));
    }
    return waits;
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

// Waits up to 20 s for pid to end; false, once it is killed, when it did
// not.
bool wait_within(pid_t pid, int* status)
{
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 5) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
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

// A walk deeper than its descriptors gives up those of its oldest
// ancestors and takes each back through ".." on the way up, only when ".."
// is still the very directory it listed (device and inode). Here a
// directory of the chain is moved out of the installation while the walk
// is below it: its ".." is then another folder, which holds a
// saved-variables directory of orphan-named files that must stay.
TEST(DeepWalk, DirectoryMovedOutWhileBelowItIsNeverTakenForItsParent)
{
    fixture_tree t;
    std::string upper = "WTF/Account/A";
    for (int level = 0; level < 100; ++level)
        upper += "/d";
    std::string lower;
    for (int level = 0; level < 200; ++level)
        lower += "/d";
    t.host({"Installed"}, {upper + "/SavedVariables/Installed.lua", "Outside/x/SavedVariables/Victim.lua"});
    t.dir(upper + "/d" + lower + "/bottom");
    run_options o = with_shim({"VARSWEEP_MOVE=bottom:" + t.path(upper + "/d") + ":" + t.path("Outside/x/d")});
    o.launcher = {"prlimit", "--nofile=16:16", "--"};

    run_result r = run_tool(t.root(), {}, o);

    EXPECT_TRUE(t.exists("Outside/x/d" + lower + "/bottom")) << "the directory was not moved";
    EXPECT_TRUE(t.exists("Outside/x/SavedVariables/Victim.lua"));
    EXPECT_TRUE(t.exists(upper + "/SavedVariables/Installed.lua"));
    EXPECT_EQ(r.out.find(".lua deleted.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Cannot read directory " + t.path(upper) + "/SavedVariables: Directory moved during the run\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 1);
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

// A directory reachable twice (a bind mount of one saved-variables
// directory onto another) is looked at once: a dry run lists its files once
// and the real run deletes each once.
TEST(Identity, DirectoryReachableTwiceIsSweptOnce)
{
    if (lacks_root("mount --bind"))
        return;
    fixture_tree t;
    t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua"});
    t.dir("WTF/Account/B/SavedVariables");
    if (shell("mount --bind '" + t.path("WTF/Account/A/SavedVariables") + "' '" +
              t.path("WTF/Account/B/SavedVariables") + "' 2>/dev/null") != 0)
        return machine_refuses("this machine allows no bind mount");
    std::string expected = report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" +
                           t.root() + "/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n" +
                           "\nProcessing account: B...\n1 files would be deleted.\n";
    run_result dry = run_tool(t.root(), {"-n"});
    run_result real = run_tool(t.root());
    shell("umount '" + t.path("WTF/Account/B/SavedVariables") + "'");
    EXPECT_EQ(dry.out, expected);
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(real.err, "");
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.out.find("/WTF/Account/B/"), std::string::npos) << real.out;
    EXPECT_FALSE(t.exists("WTF/Account/A/SavedVariables/Old.lua"));
}

// Out of memory anywhere in the run: it stops there, with every deletion
// so far reported and nothing more deleted.
TEST(OutOfMemory, ListingThatCannotGrowStopsTheRunAndKeepsItsReport)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small address space";
#endif
    fixture_tree t;
    t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua", "WTF/Account/C/SavedVariables/Old.lua"});
    t.dir("WTF/Account/B/Big");
    int big = open(t.path("WTF/Account/B/Big").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 40000; ++i)
        close(openat(big, (std::to_string(100000 + i) + std::string(240, 'x')).c_str(), O_CREAT | O_WRONLY, 0644));
    close(big);

    // The least address space in which a run that does not list the big
    // directory works here; a few MiB more cannot hold its listing.
    std::size_t base = 0;
    for (std::size_t mib : {6, 8, 12, 16, 24}) {
        run_result probe = run_tool(t.root(), {"-n", "-a", "A", "-a", "C"},
                                    {{"prlimit", "--as=" + std::to_string(mib << 20), "--"}, {}});
        if (probe.status == 0) {
            base = mib;
            break;
        }
    }
    if (base == 0)
        GTEST_SKIP() << "no small address space to run in found";
    run_result r = run_tool(t.root(), {}, {{"prlimit", "--as=" + std::to_string((base + 2) << 20), "--"}, {}});

    EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + t.root() +
                         "/WTF/Account/A/SavedVariables/Old.lua deleted.\n\nProcessing account: B...\n");
    EXPECT_EQ(r.err, "Out of memory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(t.exists("WTF/Account/A/SavedVariables/Old.lua"));
    EXPECT_TRUE(t.exists("WTF/Account/C/SavedVariables/Old.lua"));
}

// An installation whose own absolute path leaves no room: every
// saved-variables directory is named as too long, none skipped in silence.
TEST(DeepInstallation, EverySavedVariablesDirectoryIsNamed)
{
    fixture_tree t;
    deep_dir top{open(t.root().c_str(), O_RDONLY | O_DIRECTORY), t.root()};
    ASSERT_GE(top.fd, 0);
    deep_dir app = make_chain(top, path_max + 10, "App", 'i');
    for (const char* d : {"interface", "interface/addons", "interface/addons/Installed", "wtf", "wtf/account",
                          "wtf/account/A", "wtf/account/A/SavedVariables"})
        ASSERT_EQ(mkdirat(app.fd, d, 0755), 0) << d;
    int sv_fd = openat(app.fd, "wtf/account/A/SavedVariables", O_RDONLY | O_DIRECTORY);
    make_file({sv_fd, ""}, "Old.lua");

    run_result r = run_tool(t.root(), {app.path.substr(t.root().size() + 1)});

    EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start +
                         "\nProcessing account: A...\n0 files deleted.\n1 directories skipped.\n");
    EXPECT_EQ(r.err, "Path too long, skipped: " + app.path + "/wtf/account/A/SavedVariables\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(file_exists({sv_fd, ""}, "Old.lua"));
    close(sv_fd);
    close(app.fd);
    close(top.fd);
    EXPECT_EQ(shell("rm -rf '" + t.root() + "'/i*"), 0);
}

// Control bytes in a name reach a terminal escaped, so that a name cannot
// recolour or rewrite the screen or split a report line; to a file the
// bytes are exactly those on disk.
TEST(ControlBytes, EscapedOnATerminalRawElsewhere)
{
    fixture_tree t;
    const std::string name = "\x1b[31mRed\nLine\x7f.lua";
    t.host({"Installed"}, {sv + name});
    run_result to_file = run_tool(t.root(), {"-n"});
    EXPECT_NE(to_file.out.find(t.root() + "/" + sv + name + " would be deleted.\n"), std::string::npos);

    std::string out_file = t.root() + "-terminal-out";
    ASSERT_EQ(shell("script -qec \"cd '" + t.root() + "' && '" + tool_binary() + "' -n\" /dev/null >'" + out_file +
                    "' </dev/null"),
              0);
    std::ifstream in(out_file, std::ios::binary);
    std::string screen;
    std::getline(in, screen, '\0');
    std::remove(out_file.c_str());
    EXPECT_NE(screen.find(sv + "\\x1B[31mRed\\x0ALine\\x7F.lua would be deleted."), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\x1b'), std::string::npos);
}

// What a terminal shows of a run (both streams on it, through script),
// which is to end with status; args is the rest of the command line as bash
// reads it ($'\x1b' and the like).
std::string on_terminal(const fixture_tree& t, const std::string& args, int status)
{
    std::string script_file = t.root() + "-terminal-run";
    std::string out_file = t.root() + "-terminal-out";
    std::ofstream(script_file) << "cd '" << t.root() << "' && exec '" << tool_binary() << "' " << args << "\n";
    EXPECT_EQ(shell("script -qec \"bash '" + script_file + "'\" /dev/null >'" + out_file + "' </dev/null"), status);
    std::string screen = slurp(out_file);
    std::remove(out_file.c_str());
    std::remove(script_file.c_str());
    return screen;
}

// C1 controls (U+0080 to U+009F, and the bytes 0x80 to 0x9F of no valid
// sequence: 0x9B is CSI to many terminals) reach a terminal escaped too,
// each byte as \xHH, the first and the last of the range alike, as is any
// other byte of no valid sequence (0xA0 alone); other characters beyond
// ASCII (U+00A0 just past the range) as they are. To a file every byte
// stays.
TEST(ControlBytes, C1ControlsAreEscapedOnATerminal)
{
    fixture_tree t;
    const std::string name =
        "C1\xc2\x9b" "2J\x9b" "1m\xc2\x85\xc2\xa0\xa0\xc3\xa9\x80" "end\xc2\x9f" "lone\x9f" "first\xc2\x80.lua";
    t.host({"Installed"}, {sv + name});
    run_result to_file = run_tool(t.root(), {"-n"});
    EXPECT_NE(to_file.out.find(t.root() + "/" + sv + name + " would be deleted.\n"), std::string::npos);

    std::string screen = on_terminal(t, "-n", 0);
    EXPECT_NE(screen.find(sv + "C1\\xC2\\x9B2J\\x9B1m\\xC2\\x85\xc2\xa0\\xA0\xc3\xa9\\x80end\\xC2\\x9Flone\\x9F"
                               "first\\xC2\\x80.lua would be deleted."),
              std::string::npos)
        << screen;
    for (char raw : {'\x9b', '\x85', '\x80', '\x9f'})
        EXPECT_EQ(screen.find(raw), std::string::npos) << static_cast<int>(static_cast<unsigned char>(raw));
}

// Bytes of no valid UTF-8 sequence reach a terminal as \xHH, each byte, so
// that none is dropped or joined to what follows (a surrogate's encoding, an
// overlong form, a sequence cut short, bytes above F4); a backslash as \\,
// so that a name holding the text \x0A does not show as one holding a line
// feed; valid characters as they are. To a file and to a pipe every byte
// stays as on disk.
TEST(ControlBytes, InvalidUtf8AndBackslashesOnATerminal)
{
    struct shown_case {
        std::string name;
        std::string shown;
    };
    const shown_case cases[] = {
        {"Bad\xff\xfe.lua", "Bad\\xFF\\xFE.lua"},
        {"Sur\xed\xa0\x80.lua", "Sur\\xED\\xA0\\x80.lua"},
        {"Over\xc0\xaf\xe0\x80\xaf.lua", "Over\\xC0\\xAF\\xE0\\x80\\xAF.lua"},
        {"Cut\xe2\x82.lua", "Cut\\xE2\\x82.lua"},
        {"High\xf5\x80\x80\x80\xf4\x90\x80\x80.lua", "High\\xF5\\x80\\x80\\x80\\xF4\\x90\\x80\\x80.lua"},
        {"Back\\slash.lua", "Back\\\\slash.lua"},
        {"Lit\\x0A.lua", "Lit\\\\x0A.lua"},
        {"LF\n.lua", "LF\\x0A.lua"},
        {"\xc3\xa9t\xc3\xa9\xf0\x9f\x98\x80.lua", "\xc3\xa9t\xc3\xa9\xf0\x9f\x98\x80.lua"},
    };
    fixture_tree t;
    std::vector<std::string> files;
    for (const shown_case& c : cases)
        files.push_back(sv + c.name);
    t.host({"Installed"}, files);

    std::string screen = on_terminal(t, "-n", 0);
    run_result to_file = run_tool(t.root(), {"-n"});
    std::string piped_file = t.root() + "-piped-out";
    ASSERT_EQ(shell("cd '" + t.root() + "' && '" + tool_binary() + "' -n | cat >'" + piped_file + "'"), 0);
    std::string piped = slurp(piped_file);
    std::remove(piped_file.c_str());
    for (const shown_case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_NE(screen.find(sv + c.shown + " would be deleted.\r\n"), std::string::npos) << screen;
        std::string raw = t.root() + "/" + sv + c.name + " would be deleted.\n";
        EXPECT_NE(to_file.out.find(raw), std::string::npos) << to_file.out;
        EXPECT_NE(piped.find(raw), std::string::npos) << piped;
    }
    EXPECT_EQ(piped, to_file.out);
    for (char raw : {'\xff', '\xfe', '\xed', '\xc0', '\xe0', '\xf5', '\xf4'})
        EXPECT_EQ(screen.find(raw), std::string::npos) << static_cast<int>(static_cast<unsigned char>(raw));
}

// A refusal quotes the word it refuses; on a terminal its control
// characters are shown as in every other line ("varsweep /games/*" is
// enough to bring a hostile name there), to a file as typed.
TEST(ControlBytes, RefusedWordsAreEscapedOnATerminal)
{
    struct refusal_case {
        // The command line, as bash reads it, and the line the terminal shows.
        const char* args;
        const char* shown;
        std::vector<std::string> raw_args;
        const char* raw;
    };
    const refusal_case cases[] = {
        {"--x$'\\e[2J\\xc2\\x9b'", "varsweep: unknown option: --x\\x1B[2J\\xC2\\x9B", {"--x\x1b[2J\xc2\x9b"},
         "varsweep: unknown option: --x\x1b[2J\xc2\x9b\n"},
        {"one two$'\\e]0;\\a'", "varsweep: more than one directory: two\\x1B]0;\\x07", {"one", "two\x1b]0;\a"},
         "varsweep: more than one directory: two\x1b]0;\a\n"},
        {"dir -$'\\x9b'", "varsweep: options go before the directory: -\\x9B", {"dir", "-\x9b"},
         "varsweep: options go before the directory: -\x9b\n"},
        {"-k a/$'\\n'b", "varsweep: keep pattern holds a path separator: a/\\x0Ab", {"-k", "a/\nb"},
         "varsweep: keep pattern holds a path separator: a/\nb\n"},
        {"-k 'Old\\x0A'", "varsweep: keep pattern holds a path separator: Old\\\\x0A", {"-k", "Old\\x0A"},
         "varsweep: keep pattern holds a path separator: Old\\x0A\n"},
        {"--x$'\\xff\\xed\\xa0\\x80'", "varsweep: unknown option: --x\\xFF\\xED\\xA0\\x80", {"--x\xff\xed\xa0\x80"},
         "varsweep: unknown option: --x\xff\xed\xa0\x80\n"},
    };
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string screen = on_terminal(t, c.args, 2);
        EXPECT_NE(screen.find(std::string(c.shown) + "\r\n"), std::string::npos) << screen;
        EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
        EXPECT_EQ(screen.find('\x9b'), std::string::npos) << screen;

        run_result to_file = run_tool(t.root(), c.raw_args);
        EXPECT_EQ(to_file.err, c.raw + usage_line + try_line);
        EXPECT_EQ(to_file.status, 2);
    }
    EXPECT_TRUE(t.exists(sv + "Old.lua"));
}

} // namespace
