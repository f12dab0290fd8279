// Two runs of the whole tool in one process, on the real seam: the second
// starts from nothing. It opens a trash of its own for the HOME it is given,
// finds no descriptor of the first still open, and reads the descriptor
// limit afresh.

#include "fixture.h"
#include "fs/process.h"
#include "run/varsweep.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A1/SavedVariables/";

// Standard output and standard error sent to one file while it lives.
class streams_to_file {
public:
    explicit streams_to_file(const std::string& path)
    {
        std::fflush(nullptr);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        saved_out_ = dup(STDOUT_FILENO);
        saved_err_ = dup(STDERR_FILENO);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~streams_to_file()
    {
        std::fflush(nullptr);
        dup2(saved_out_, STDOUT_FILENO);
        dup2(saved_err_, STDERR_FILENO);
        close(saved_out_);
        close(saved_err_);
    }
    streams_to_file(const streams_to_file&) = delete;
    streams_to_file& operator=(const streams_to_file&) = delete;

private:
    int saved_out_;
    int saved_err_;
};

// Runs the tool in this process with args, its report into the file
// report; the working directory is put back afterwards (a run enters the
// installation).
int run_here(std::vector<std::string> args, const std::string& report)
{
    static bool console_started = false;
    if (!console_started) {
        start_console();
        console_started = true;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return -1;
    args.insert(args.begin(), "varsweep");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = -1;
    {
        streams_to_file to(report);
        status = varsweep_main(static_cast<int>(args.size()), argv.data());
    }
    if (chdir(cwd) != 0)
        return -1;
    return status;
}

// HOME as a test sets it, and as it was afterwards.
class home_set {
public:
    home_set()
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* v = std::getenv(name);
            saved_.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
        unsetenv("XDG_DATA_HOME");
    }
    ~home_set()
    {
        const char* names[] = {"HOME", "XDG_DATA_HOME"};
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                setenv(names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    home_set(const home_set&) = delete;
    home_set& operator=(const home_set&) = delete;
    void operator()(const std::string& home) const { setenv("HOME", home.c_str(), 1); }

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(SecondRun, TrashesIntoItsOwnHomeAndNoDescriptorOfTheFirstStaysOpen)
{
    fixture_tree first, second, home_a, home_b, reports;
    first.host({"Installed"}, {sv + "Old.lua"});
    second.host({"Installed"}, {sv + "Other.lua"});
    home_set home;
    const std::set<std::string> before = open_descriptors();

    home(home_a.root());
    EXPECT_EQ(run_here({"--trash", first.root()}, reports.path("first")), 0);
    EXPECT_EQ(open_descriptors(), before);

    home(home_b.root());
    EXPECT_EQ(run_here({"--trash", second.root()}, reports.path("second")), 0);
    EXPECT_EQ(open_descriptors(), before);

    EXPECT_TRUE(home_a.exists(".local/share/Trash/files/Old.lua"));
    EXPECT_TRUE(home_b.exists(".local/share/Trash/files/Other.lua"));
    EXPECT_FALSE(home_a.exists(".local/share/Trash/files/Other.lua"));
    EXPECT_FALSE(second.exists(sv + "Other.lua"));
}

// A first run under the usual limit, a second under a limit far below the
// depth of its tree: the second gives up the descriptors of its oldest
// directories by a budget read from its own limit, not the first's.
TEST(SecondRun, ReadsTheDescriptorLimitAfresh)
{
    fixture_tree shallow, deep, reports;
    shallow.host({"Installed"}, {sv + "Old.lua"});
    std::string below = "WTF/Account/A1";
    for (int i = 0; i < 60; ++i)
        below += "/d";
    deep.host({"Installed"}, {below + "/SavedVariables/Old.lua"});
    ASSERT_LT(open_descriptors().size(), 8u) << "the test needs few descriptors of its own";

    EXPECT_EQ(run_here({shallow.root()}, reports.path("first")), 0);
    int status = -1;
    {
        descriptor_limit limit(32);
        ASSERT_TRUE(limit.set());
        status = run_here({deep.root()}, reports.path("second"));
    }
    EXPECT_EQ(status, 0) << shell("cat " + reports.path("second"));
    EXPECT_FALSE(deep.exists(below + "/SavedVariables/Old.lua"));
}

} // namespace
