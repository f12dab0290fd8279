// The whole tool run on the in-memory seam of tests/fake_fs.cpp, for what no
// disk here can hold: names the Windows path rules would change, system
// folders, a directory too long for the platform's calls, a swept listing
// that fails part way. Each run forks, so that the index and the counts of
// one run never meet the next.

#include "fake_fs.h"
#include "fixture.h"
#include "run/varsweep.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string slurp_fd(int fd)
{
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// The host's two directories in the fake, with the add-on folders given.
struct fake_installation {
    fake_node& addons;
    fake_node& accounts;
};

fake_installation make_installation(const std::vector<std::string>& addons)
{
    fake_node& root = fake_tree();
    fake_installation i{root.add("Interface").add("AddOns"), root.add("WTF").add("Account")};
    for (const std::string& a : addons)
        i.addons.add(a);
    return i;
}

run_result run_fake(const std::function<void(fake_installation&)>& build, std::vector<std::string> args = {})
{
    char out_name[] = "/tmp/varsweep-fake-out-XXXXXX";
    char err_name[] = "/tmp/varsweep-fake-err-XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    unlink(out_name);
    unlink(err_name);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        fake_installation i = make_installation({});
        build(i);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        args.insert(args.begin(), "varsweep");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = varsweep_main(static_cast<int>(args.size()), argv.data());
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp_fd(out_fd), slurp_fd(err_fd)};
}

const std::string sv = "/fake/WTF/Account/A/SavedVariables/";

struct fake_case {
    const char* name;
    std::function<void(fake_installation&)> build;
    std::string out;
    std::string err;
    int status;
};

void PrintTo(const fake_case& c, std::ostream* os) { *os << c.name; }

const fake_case fake_cases[] = {
    // Under Wine a Linux name can hold '\' or end in '.' or a space; put in
    // a path, Windows reads it as another file. Such an entry is never
    // used in a path, but an add-on folder so named stays installed.
    {"NamesThePathRulesWouldChangeAreSkippedAndNamed",
     [](fake_installation& i) {
         i.addons.add("Keep");
         i.addons.add("Bad\\Name").usable = false;
         fake_node& a = i.accounts.add("A");
         a.add("Group.").usable = false;
         fake_node& saved = a.add("SavedVariables");
         saved.add("Old.lua", entry_kind::file);
         saved.add("Bad\\Name.lua", entry_kind::file).usable = false;
         saved.add("x\\..\\..\\v\\Important.lua", entry_kind::file).usable = false;
         i.accounts.add("x\\..\\v").usable = false;
     },
     report_banner + "2 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Old.lua deleted.\n1 files deleted.\n1 files could not be deleted.\n2 directories skipped.\n",
     "Name not usable, skipped: /fake/WTF/Account/A/Group.\nName not usable, skipped: " + sv +
         "x\\..\\..\\v\\Important.lua\nName not usable, skipped: /fake/WTF/Account/x\\..\\v\n",
     1},
    {"SystemFoldersAreNeitherAddonsNorWalked",
     [](fake_installation& i) {
         i.addons.add("Keep");
         i.addons.add("Sys").system = true;
         fake_node& a = i.accounts.add("A");
         a.add("SavedVariables").add("Sys.lua", entry_kind::file);
         a.add("Hidden").system = true;
         a.children.back().add("SavedVariables").add("Old.lua", entry_kind::file);
         i.accounts.add("SysAccount").system = true;
     },
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Sys.lua deleted.\n1 files deleted.\n",
     "", 0},
    {"DirectoriesTooLongForThePlatformAreNamed",
     [](fake_installation& i) {
         i.addons.add("Keep");
         fake_node& a = i.accounts.add("A");
         a.add("Deep").too_long = true;
         a.add("SavedVariables").too_long = true;
     },
     report_banner + "1 addons found.\n" + accounts_start +
         "\nProcessing account: A...\n0 files deleted.\n2 directories skipped.\n",
     "Path too long, skipped: /fake/WTF/Account/A/Deep\nPath too long, skipped: /fake/WTF/Account/A/SavedVariables\n",
     1},
    {"SweptListingFailingPartWayIsNamedAfterWhatItDelivered",
     [](fake_installation& i) {
         i.addons.add("Keep");
         fake_node& saved = i.accounts.add("A").add("SavedVariables");
         for (const char* f : {"A.lua", "B.lua", "C.lua"})
             saved.add(f, entry_kind::file);
         saved.fails_after = 1;
     },
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "A.lua deleted.\n1 files deleted.\n1 directories skipped.\n",
     "Cannot read directory /fake/WTF/Account/A/SavedVariables: Input/output error\n", 1},
};

class FakeSweep : public ::testing::TestWithParam<fake_case> {};

TEST_P(FakeSweep, ReportsWhatTheSeamAnswered)
{
    const fake_case& c = GetParam();
    run_result r = run_fake(c.build);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Seam, FakeSweep, ::testing::ValuesIn(fake_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
