// The POSIX side of the file-system seam, and the case-blind lookup of the
// installation's fixed directories built on it: listing order and filters,
// entry kinds and links, paths, identities and deletion.

#include "fixture.h"
#include "fs/fs.h"
#include "fs/posix/listing_fd.h"
#include "sweep/installation.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test inside its own fixture tree, as the tool runs inside the
// installation directory.
class PosixFs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr); }
    void TearDown() override
    {
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            close_listing(*it);
        ASSERT_EQ(chdir(previous_), 0);
    }

    listing* start()
    {
        open_result r = open_start(tree_.root().c_str());
        EXPECT_EQ(r.status, open_status::opened);
        if (r.opened != nullptr)
            open_.push_back(r.opened);
        return r.opened;
    }

    // The entry of l named name, found by listing l.
    dir_entry entry(listing* l, const std::string& name)
    {
        rewind_listing(l);
        while (const dir_entry* e = next_entry(l)) {
            if (name == e->name)
                return *e;
        }
        ADD_FAILURE() << name << " not listed";
        return {};
    }

    // Opens the directories of a '/'-separated path below the start, one
    // listing each, exactly as spelled.
    listing* open_path(const std::string& rel, const char* ending = nullptr)
    {
        listing* l = start();
        std::size_t pos = 0;
        while (l != nullptr && pos < rel.size()) {
            std::size_t end = rel.find('/', pos);
            if (end == std::string::npos)
                end = rel.size();
            bool last = end == rel.size();
            open_result r = open_child(l, entry(l, rel.substr(pos, end - pos)), false, last ? ending : nullptr);
            EXPECT_EQ(r.status, open_status::opened) << rel;
            l = r.opened;
            if (l != nullptr)
                open_.push_back(l);
            pos = end + 1;
        }
        return l;
    }

    std::vector<std::string> names(listing* l)
    {
        std::vector<std::string> out;
        rewind_listing(l);
        while (const dir_entry* e = next_entry(l))
            out.push_back(std::string(e->name, e->name_len));
        return out;
    }

    fixture_tree tree_;
    std::vector<listing*> open_;
    char previous_[4096];
};

TEST_F(PosixFs, FindsFixedDirectoriesWithoutRegardToLetterCase)
{
    tree_.dir("WTF/Account/A1/SavedVariables");
    fixed_directory found;
    ASSERT_EQ(locate_fixed_directory(start(), "wtf", "account", found), locate_status::found);
    EXPECT_STREQ(found.entry.name, "Account");
    EXPECT_EQ(std::string(listing_path(found.parent)), tree_.root() + "/WTF");
    close_fixed_directory(found);

    fixed_directory missing;
    EXPECT_EQ(locate_fixed_directory(start(), "wtf", "nothing", missing), locate_status::missing);
    EXPECT_EQ(locate_fixed_directory(start(), "nowhere", "account", missing), locate_status::missing);
}

TEST_F(PosixFs, TwoSpellingsOfAFixedDirectoryAreAmbiguous)
{
    // Exact spelling used to win: an empty "interface/addons" beside the
    // real one emptied the index.
    tree_.dir("Interface/AddOns/Real");
    tree_.dir("interface/addons");
    fixed_directory found;
    EXPECT_EQ(locate_fixed_directory(start(), "interface", "addons", found), locate_status::ambiguous);
    EXPECT_EQ(found.candidates, "Interface, interface");

    fixture_tree second;
    second.dir("WTF/Account");
    second.dir("WTF/ACCOUNT");
    second.file("WTF/account");
    ASSERT_EQ(chdir(second.root().c_str()), 0);
    open_result r = open_start(nullptr);
    ASSERT_EQ(r.status, open_status::opened);
    open_.push_back(r.opened);
    fixed_directory accounts;
    EXPECT_EQ(locate_fixed_directory(r.opened, "wtf", "account", accounts), locate_status::ambiguous);
    // A file of that name is not a candidate: it cannot be the directory.
    EXPECT_EQ(accounts.candidates, "WTF/ACCOUNT, WTF/Account");
}

TEST_F(PosixFs, ListsSortedWithLettersFoldedTiesByBytes)
{
    for (const char* n : {"b", "B", "a", "C", "_x", "\xc3\xa9", "Z9", "z1"})
        tree_.file(std::string("d/") + n);
    EXPECT_EQ(names(open_path("d")), (std::vector<std::string>{"_x", "a", "B", "b", "C", "z1", "Z9", "\xc3\xa9"}));

    // Long names that agree in their first eight bytes after folding, differ
    // there only in case, or end within them.
    std::vector<std::string> long_names = {"SavedVariablesB", "savedvariablesa", "SAVEDVARIABLES", "savedvariables",
                                           "SavedVar",        "savedvar",        "savedva",        "SavedVariables_",
                                           "savedvaR",        "SAVEDVAr1",       "savedvar\xc3\xa9", "SAVEDVARIABLESA"};
    for (const std::string& n : long_names)
        tree_.file("long/" + n);
    std::vector<std::string> expected = long_names;
    auto fold = [](std::string n) {
        for (char& c : n)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
        return n;
    };
    // std::string compares bytes as unsigned, as the listing does.
    std::sort(expected.begin(), expected.end(), [&fold](const std::string& l, const std::string& r) {
        return fold(l) != fold(r) ? fold(l) < fold(r) : l < r;
    });
    EXPECT_EQ(names(open_path("long")), expected);
}

TEST_F(PosixFs, EndingFilterMatchesTheEndingOnly)
{
    for (const char* n : {"a.lua", "B.LUA", ".lua", "c.luac", "d.lua.bak", "lua", "e.Lua"})
        tree_.file(std::string("d/") + n);
    EXPECT_EQ(names(open_path("d", ".lua")), (std::vector<std::string>{".lua", "a.lua", "B.LUA", "e.Lua"}));
    tree_.dir("empty");
    listing* empty = open_path("empty", ".lua");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(next_entry(empty), nullptr);
    EXPECT_FALSE(listing_error(empty));
}

TEST_F(PosixFs, KindsOfEntriesAndLinks)
{
    tree_.dir("d/sub");
    tree_.file("d/file");
    tree_.link("sub", "d/dirlink");
    tree_.link("file", "d/filelink");
    tree_.link("nowhere", "d/dangling");
    listing* d = open_path("d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(names(d).size(), 5u);
    EXPECT_EQ(entry(d, "sub").kind, entry_kind::directory);
    EXPECT_EQ(entry(d, "file").kind, entry_kind::file);
    EXPECT_EQ(entry(d, "dirlink").kind, entry_kind::directory_link);
    EXPECT_EQ(entry(d, "filelink").kind, entry_kind::file_link);
    EXPECT_EQ(entry(d, "dangling").kind, entry_kind::unknown_link);
    EXPECT_TRUE(entry(d, "file").usable);
    EXPECT_FALSE(entry(d, "file").system);

    // A walk never follows a link; the fixed directories may.
    EXPECT_EQ(open_child(d, entry(d, "dirlink"), false).status, open_status::not_found);
    open_result followed = open_child(d, entry(d, "dirlink"), true);
    ASSERT_EQ(followed.status, open_status::opened);
    close_listing(followed.opened);
}

TEST_F(PosixFs, PathsAndIdentities)
{
    tree_.dir("Interface/AddOns");
    listing* addons = open_path("Interface/AddOns");
    ASSERT_NE(addons, nullptr);
    EXPECT_EQ(std::string(listing_path(addons)), tree_.root() + "/Interface/AddOns");
    EXPECT_EQ(listing_path_len(addons), tree_.root().size() + 17);
    struct stat st;
    ASSERT_EQ(stat(tree_.path("Interface/AddOns").c_str(), &st), 0);
    dir_identity id = listing_identity(addons);
    EXPECT_TRUE(id.known);
    EXPECT_EQ(id.volume, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(id.file, static_cast<std::uint64_t>(st.st_ino));
    // The start's own path is the system's, links resolved.
    tree_.link("Interface", "Linked");
    open_result via_link = open_start(tree_.path("Linked").c_str());
    ASSERT_EQ(via_link.status, open_status::opened);
    EXPECT_EQ(std::string(listing_path(via_link.opened)), tree_.root() + "/Interface");
    close_listing(via_link.opened);
    EXPECT_EQ(open_start(tree_.path("missing").c_str()).status, open_status::failed);
}

// A start listing that gave its descriptor up to a walk deeper than the
// budget, and could not take it back (the folder the walk went down was
// moved out from below it), holds nothing that is surely the directory
// shown: listing it again is refused as moved, though its path still leads
// to a directory of that identity.
TEST_F(PosixFs, AStartListingWithoutItsDescriptorIsNotListedAgain)
{
    tree_.dir("App/WTF/Account");
    // The budget is read from the limit at the tree's first need of it.
    {
        descriptor_limit limit(10);
        ASSERT_TRUE(limit.set());
        open_result app = open_start(tree_.path("App").c_str());
        ASSERT_EQ(app.status, open_status::opened);
        open_result wtf = open_child(app.opened, entry(app.opened, "WTF"), false);
        ASSERT_EQ(wtf.status, open_status::opened);
        // Two listings are the whole budget: the start gives its descriptor
        // up for a third.
        open_result account = open_child(wtf.opened, entry(wtf.opened, "Account"), false);
        ASSERT_EQ(account.status, open_status::opened);
        ASSERT_EQ(rename(tree_.path("App/WTF").c_str(), tree_.path("WTF.moved").c_str()), 0);
        close_listing(account.opened);
        close_listing(wtf.opened);

        open_result again = open_again(app.opened);
        EXPECT_EQ(again.status, open_status::failed);
        EXPECT_EQ(again.error, fs_error(fs_reason::directory_moved));
        if (again.opened != nullptr)
            close_listing(again.opened);
        close_listing(app.opened);
    }
}

// One step of a budget case: open the start, the listing of step `of`
// read afresh, or the entry `name` of the listing of step `of`; close the
// listing of step `of`; or move the directory `name` (relative to the
// fixture's root) to `to`.
struct budget_step {
    enum { start, again, child, close, move } how;
    std::size_t of = 0;
    const char* name = nullptr;
    const char* to = nullptr;
};

struct budget_case {
    const char* name;
    // The soft descriptor limit the listings are opened under (the budget
    // is 8 below it).
    rlim_t limit;
    // A walk opened and closed under the usual limit first, as an earlier
    // run in the process.
    bool earlier_run;
    std::vector<budget_step> steps;
    // For each step, whether it opened a listing that is still open at the
    // end and holds its descriptor.
    std::vector<bool> held;
};

budget_step open_below(std::size_t of, const char* name)
{
    return {budget_step::child, of, name};
}

budget_step close_step(std::size_t of)
{
    return {budget_step::close, of};
}

// The first row reads a budget under the usual limit before any other.
const budget_case budget_cases[] = {
    {"AnEarlierRunsBudgetIsNotKept",
     10,
     true,
     {{budget_step::start}, open_below(0, "WTF"), open_below(1, "Account")},
     {false, true, true}},
    {"TwoListingsAreTheWholeBudgetOfTen",
     10,
     false,
     {{budget_step::start}, open_below(0, "WTF"), open_below(1, "Account")},
     {false, true, true}},
    // The start stays open while the run walks the listing read afresh:
    // both count against the one budget of the run.
    {"AListingReadAfreshCountsInTheBudgetOfItsStart",
     11,
     false,
     {{budget_step::start}, {budget_step::again, 0}, open_below(1, "WTF"), open_below(2, "Account")},
     {true, false, true, true}},
    // The start's descriptor, taken back when the walk returns to it,
    // counts again: the next walk as deep gives it up again.
    {"ADescriptorTakenBackCountsAgain",
     10,
     false,
     {{budget_step::start}, open_below(0, "WTF"), open_below(1, "Account"), close_step(2), close_step(1),
      open_below(0, "WTF"), open_below(5, "Account")},
     {false, false, false, false, false, true, true}},
    // A walk below the start loses the directories it gave up (the folder
    // it went down moved away); a walk below the listing read afresh then
    // opens listings of its own, which give their descriptors up and take
    // them back as any.
    {"ListingsOpenedAfterOthersWereLostAreTakenBack",
     11,
     false,
     {{budget_step::start}, {budget_step::again, 0}, open_below(0, "X"), open_below(2, "Y"), open_below(3, "Z"),
      {budget_step::move, 0, "App/X/Y", "App/Ymoved"}, close_step(4), close_step(3), close_step(2),
      open_below(1, "A"), open_below(9, "B"), open_below(10, "C"), open_below(11, "D"), close_step(12),
      close_step(11), close_step(10)},
     {false, false, false, false, false, false, false, false, false, true, false, false, false, false, false,
      false}},
};

// The entry of l named name, found by listing l.
dir_entry entry_named(listing* l, const char* name)
{
    rewind_listing(l);
    while (const dir_entry* e = next_entry(l)) {
        if (std::strcmp(e->name, name) == 0)
            return *e;
    }
    ADD_FAILURE() << name << " not listed";
    return {};
}

// An earlier run's walk in App: the start and its entry WTF, both closed.
void walk_earlier_run(const std::string& app)
{
    open_result start = open_start(app.c_str());
    EXPECT_EQ(start.status, open_status::opened);
    if (start.opened == nullptr)
        return;
    open_result wtf = open_child(start.opened, entry_named(start.opened, "WTF"), false);
    EXPECT_EQ(wtf.status, open_status::opened);
    if (wtf.opened != nullptr)
        close_listing(wtf.opened);
    close_listing(start.opened);
}

// For each step of the case, the start being App of tree, whether the
// listing it opened is still open at the end and holds its descriptor;
// every listing still open is closed then, the last opened first.
std::vector<bool> descriptors_held(const budget_case& c, const fixture_tree& tree)
{
    const std::string app = tree.path("App");
    if (c.earlier_run)
        walk_earlier_run(app);
    descriptor_limit limit(c.limit);
    EXPECT_TRUE(limit.set());
    // One slot per step, null for a step that opened nothing or whose
    // listing was closed.
    std::vector<listing*> opened;
    for (const budget_step& step : c.steps) {
        listing* of = step.how == budget_step::start || step.how == budget_step::move ? nullptr : opened.at(step.of);
        if (step.how == budget_step::close) {
            close_listing(of);
            opened.at(step.of) = nullptr;
            opened.push_back(nullptr);
            continue;
        }
        if (step.how == budget_step::move) {
            EXPECT_EQ(rename(tree.path(step.name).c_str(), tree.path(step.to).c_str()), 0);
            opened.push_back(nullptr);
            continue;
        }
        open_result r = step.how == budget_step::start ? open_start(app.c_str())
                        : step.how == budget_step::again ? open_again(of)
                                                          : open_child(of, entry_named(of, step.name), false);
        EXPECT_EQ(r.status, open_status::opened);
        opened.push_back(r.opened);
        if (r.opened == nullptr)
            break;
    }
    std::vector<bool> held;
    for (listing* l : opened)
        held.push_back(l != nullptr && listing_fd(l) >= 0);
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) {
        if (*it != nullptr)
            close_listing(*it);
    }
    return held;
}

// The descriptor budget is the run's: read from the limit at the first need
// of the listings a start opens, and spent by every one of them.
TEST_F(PosixFs, TheDescriptorBudgetIsTheRunsOwn)
{
    for (const budget_case& c : budget_cases) {
        SCOPED_TRACE(c.name);
        fixture_tree tree;
        tree.dir("App/WTF/Account");
        tree.dir("App/X/Y/Z");
        tree.dir("App/A/B/C/D");
        EXPECT_EQ(descriptors_held(c, tree), c.held);
    }
}

TEST_F(PosixFs, DeleteRemovesFilesAndLinksNeverDirectoriesNorTargets)
{
    tree_.file("d/file");
    tree_.file("d/target");
    tree_.link("target", "d/link");
    tree_.dir("d/dir.lua");
    listing* d = open_path("d");
    ASSERT_NE(d, nullptr);
    dir_entry file = entry(d, "file");
    EXPECT_EQ(delete_entry(d, file).status, remove_status::done);
    EXPECT_FALSE(tree_.exists("d/file"));
    EXPECT_EQ(delete_entry(d, file).status, remove_status::already_gone);
    EXPECT_EQ(delete_entry(d, entry(d, "link")).status, remove_status::done);
    EXPECT_TRUE(tree_.exists("d/target"));
    remove_result dir = delete_entry(d, entry(d, "dir.lua"));
    EXPECT_EQ(dir.status, remove_status::failed);
    EXPECT_STREQ(error_text(dir.error), "Is a directory");
    EXPECT_TRUE(tree_.exists("d/dir.lua"));
}

} // namespace
