// End-to-end runs of the built tool in fixture trees: the whole report byte
// for byte, the exit status, and exactly which files are left. The tables are
// e2e_cases.h's, which the fake seam and the Wine suite read too (the
// selection table runs in selection_test.cpp, the fault table in
// tests/fault, and the seam table, whose rows only the fake can make, on
// the fake alone); here are their native runs and the cases of the native
// build alone.

#include "e2e_cases.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

class RunCase : public ::testing::TestWithParam<run_case> {};

TEST_P(RunCase, ReportsAndDeletesExactlyTheOrphans)
{
    expect_native_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shared, RunCase, ::testing::ValuesIn(runnable_on(runner::native, e2e_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Run, LinkedFileIsRemovedButItsTargetStays)
{
    fixture_tree t;
    t.host({"Installed"}, {"Outside/target.lua"});
    t.link(t.path("Outside/target.lua"), "WTF/Account/A/SavedVariables/Old.lua");
    run_result r = run_tool(t.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(t.exists("WTF/Account/A/SavedVariables/Old.lua"));
    EXPECT_TRUE(t.exists("Outside/target.lua"));
}

TEST(Run, AddonsDirectoryThatCannotBeListedDeletesNothing)
{
    if (lacks_root("an unprivileged user made with setpriv"))
        return;
    fixture_tree t;
    t.host({"Keep"}, {"WTF/Account/A/SavedVariables/Keep.lua"});
    ASSERT_EQ(shell("chmod a+rx '" + t.root() + "' && chmod a-rwx '" + t.path("Interface/AddOns") + "'"), 0);
    // Root reads every directory; an ordinary user is what makes it fail.
    run_result r = run_tool(t.root(), {}, as_nobody());
    EXPECT_EQ(r.out, report_banner + "No addons found.\n0 addons found.\n");
    EXPECT_EQ(r.err, "Cannot read addons directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(t.exists("WTF/Account/A/SavedVariables/Keep.lua"));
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
    for (int level = 0; level < 300; ++level)
        deep += "/d";
    t.host({"Keep"}, {deep + "/SavedVariables/Old.lua", deep + "/SavedVariables/Keep.lua"});
    run_result r = run_tool(t.root(), {}, {{"prlimit", "--nofile=16:16", "--"}, {}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n" + t.root() +
                         "/" + deep + "/SavedVariables/Old.lua deleted.\n1 files deleted.\n");
    EXPECT_TRUE(t.exists(deep + "/SavedVariables/Keep.lua"));
}

// -i in the same tree: the dry run notes the folders on the way to the
// orphan when their descriptors are given up, so it has no birth on record
// for them; after the yes they are still the ones it showed.
TEST(Run, DeepTreeUnderThePromptIsTheTreeShown)
{
    fixture_tree t;
    std::string deep = "WTF/Account/A";
    for (int level = 0; level < 300; ++level)
        deep += "/d";
    t.host({"Keep"}, {deep + "/SavedVariables/Old.lua", deep + "/SavedVariables/Keep.lua"});
    run_result r = run_tool_answering(t.root(), {"-i", "-q"}, "y\n", {}, {{"prlimit", "--nofile=16:16", "--"}, {}});
    EXPECT_EQ(r.err, "Delete 1 file? [y/N] \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(r.out, "1 files would be deleted.\n1 files deleted.\n")) << r.out;
    EXPECT_FALSE(t.exists(deep + "/SavedVariables/Old.lua"));
    EXPECT_TRUE(t.exists(deep + "/SavedVariables/Keep.lua"));
}

} // namespace

namespace {

// The prompt place table (e2e_cases.h) natively: paths with '/', the
// answer ended by a line feed.
class PromptPlace : public ::testing::TestWithParam<prompt_place_case> {};

TEST_P(PromptPlace, DeletesOnlyInTheInstallationItShowed)
{
    expect_prompt_place_run(GetParam(), {[](const fixture_tree& t) { return t.root(); }, '/', "\n", {}});
}

INSTANTIATE_TEST_SUITE_P(Shared, PromptPlace, ::testing::ValuesIn(prompt_place_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

class PromptSwap : public ::testing::TestWithParam<prompt_swap_case> {};

TEST_P(PromptSwap, LeavesTheFilesOfAFolderReplacedAndSaysSo)
{
    const prompt_swap_case& c = GetParam();
    fixture_tree t;
    make_prompt_swap(t);

    run_result r = run_tool_answering(t.root(), {"-i"}, "y\n", [&](int) {
        ASSERT_EQ(shell(with_root(c.while_waiting, t.root())), 0);
    });

    EXPECT_EQ(r.out, with_root(prompt_swap_dry_run() + c.out, t.root()));
    EXPECT_EQ(r.err, prompt_swap_question + with_root(c.err, t.root()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.files(), c.files_after);
}

INSTANTIATE_TEST_SUITE_P(Shared, PromptSwap, ::testing::ValuesIn(prompt_swap_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Folders whose names differ only in letter case are two folders here, and
// the run after a yes tells them apart: a sibling spelled otherwise is not
// the folder the dry run went through put in another's place.
struct case_sibling_case {
    const char* name;
    // A shell command run while the prompt waits, or none.
    std::string while_waiting;
    std::string out_after_question;
    std::string err_after_question;
    int status;
    std::set<std::string> files_after;
};

void PrintTo(const case_sibling_case& c, std::ostream* os) { *os << c.name; }

class PromptCaseSibling : public ::testing::TestWithParam<case_sibling_case> {};

TEST_P(PromptCaseSibling, IsNoFolderReplaced)
{
    const case_sibling_case& c = GetParam();
    fixture_tree t;
    t.dir("Interface/AddOns/Keep");
    t.file("WTF/Account/Acc/Aa/SavedVariables/Old.lua");
    t.file("WTF/Account/Acc/aa/SavedVariables/Gone.lua");
    t.file("WTF/Account/Acc/aa/SavedVariables/Keep.lua");
    t.dir("WTF/Account/Acc/AA");

    run_result r = run_tool_answering(t.root(), {"-i", "-q"}, "y\n", [&](int) {
        if (!c.while_waiting.empty())
            ASSERT_EQ(shell(with_root(c.while_waiting, t.root())), 0);
    });

    EXPECT_EQ(r.out.substr(r.out.find("2 files would be deleted.\n") + 26), with_root(c.out_after_question, t.root()));
    EXPECT_EQ(r.err, "Delete 2 files? [y/N] \n" + with_root(c.err_after_question, t.root()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.files(), c.files_after);
}

INSTANTIATE_TEST_SUITE_P(
    Native, PromptCaseSibling,
    ::testing::Values(
        case_sibling_case{"SiblingsAsTheyWere", "", "2 files deleted.\n", "", 0,
                          {"WTF/Account/Acc/aa/SavedVariables/Keep.lua"}},
        case_sibling_case{"OneReplacedItsSiblingStays",
                          "mv '{root}/WTF/Account/Acc/Aa' '{root}/Aside' && cp -a '{root}/Aside' '{root}/WTF/Account/Acc/Aa'",
                          "1 files deleted.\n1 directories skipped.\n",
                          "Directory {root}/WTF/Account/Acc/Aa is no longer the one that was shown; its files were left\n", 1,
                          {"Aside/SavedVariables/Old.lua", "WTF/Account/Acc/Aa/SavedVariables/Old.lua",
                           "WTF/Account/Acc/aa/SavedVariables/Keep.lua"}},
        case_sibling_case{"SiblingMadeWhileItWaits", "mkdir '{root}/WTF/Account/Acc/aA'", "2 files deleted.\n", "", 0,
                          {"WTF/Account/Acc/aa/SavedVariables/Keep.lua"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
