// Paths at the platform's length limit: orphans, saved-variables
// directories and walked directories around PATH_MAX, the deepest tree a
// path reaches, and an installation whose own path leaves no room. The
// trees are deeper than any path the system accepts in one piece, so they
// are built one directory at a time relative to the last.

#include "fixture.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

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

} // namespace
