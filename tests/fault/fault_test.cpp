// Faults the tool must survive without losing data, in the walk: the fault
// table (fault_cases.cpp: files it cannot delete, directories it cannot read,
// listings that break part way, files that vanish under it) on the built
// tool, an account listing that fails part way, a directory moved out from
// under a deep walk, and one directory reachable twice. Every case runs as
// root in CI, so the faults are made with an unprivileged user (setpriv),
// immutable files (chattr), mounts or an interposed library (LD_PRELOAD).

#include "e2e_cases.h"
#include "fault_runs.h"
#include "fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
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

} // namespace
