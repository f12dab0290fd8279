// The whole tool run on the in-memory seam of tests/support/fake_fs.cpp: the
// fake runner of the case tables (e2e_cases.h), every row in it but those
// whose expectation only a real system call can give, and runs whose
// answers come from the prompt's input. Every run is in this process, on a
// fake disk of its own that the test makes: the run makes and drops its own
// state, and the disk records what the run asked of it.

#include "e2e_cases.h"
#include "fake_fs.h"
#include "fixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>
#include <variant>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A standard stream sent to a file of its own from construction until
// text(), which puts the stream back and returns what was written to it.
class captured_stream {
public:
    explicit captured_stream(int fd) : fd_(fd), file_(std::tmpfile())
    {
        std::fflush(nullptr);
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~captured_stream()
    {
        restore();
        std::fclose(file_);
    }
    captured_stream(const captured_stream&) = delete;
    captured_stream& operator=(const captured_stream&) = delete;

    std::string text()
    {
        restore();
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, got);
        return text;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    int fd_;
    std::FILE* file_;
    int saved_ = -1;
};

// The host's two directories in the fake, with the add-on folders given.
struct fake_installation {
    fake_node& addons;
    fake_node& accounts;
};

fake_installation make_installation(fake_disk& disk)
{
    return {disk.root.add("Interface").add("AddOns"), disk.root.add("WTF").add("Account")};
}

// Runs the whole tool, in this process, on disk as it stands; what it
// asked stays in disk.asked.
run_result run_in_fake(fake_disk& disk, std::vector<std::string> args)
{
    args.insert(args.begin(), "varsweep");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    captured_stream out(1);
    captured_stream err(2);
    int status = run_on(disk, static_cast<int>(args.size()), argv.data());
    return {status, out.text(), err.text()};
}

// Runs the whole tool on the installation build makes in disk, a disk
// fresh from the test.
run_result run_fake(fake_disk& disk, const std::function<void(fake_installation&)>& build,
                    std::vector<std::string> args = {})
{
    fake_installation i = make_installation(disk);
    build(i);
    return run_in_fake(disk, std::move(args));
}

const std::string sv = "/fake/WTF/Account/A/SavedVariables/";
const std::string sv_b = "/fake/WTF/Account/B/SavedVariables/";

// The entry at rel, or null when disk has none.
fake_node* find_entry(fake_disk& disk, const std::string& rel)
{
    fake_node* node = &disk.root;
    for (std::size_t start = 0; node != nullptr && start < rel.size();) {
        std::size_t slash = rel.find('/', start);
        std::string name = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        fake_node* found = nullptr;
        for (fake_node& child : node->children) {
            if (child.name == name)
                found = &child;
        }
        node = found;
        start = slash == std::string::npos ? rel.size() : slash + 1;
    }
    return node;
}

// Where a link at rel with target leads, relative to the root; "" when it
// leads out of the tree or is absolute.
std::string link_destination(const std::string& rel, const std::string& target)
{
    if (target.empty() || target[0] == '/')
        return "";
    std::vector<std::string> parts;
    for (std::size_t start = 0; start < rel.size();) {
        std::size_t slash = rel.find('/', start);
        parts.push_back(rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        start = slash == std::string::npos ? rel.size() : slash + 1;
    }
    parts.pop_back();
    for (std::size_t start = 0; start < target.size();) {
        std::size_t slash = target.find('/', start);
        std::string part = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (parts.empty())
                return "";
            parts.pop_back();
        } else if (part != "." && !part.empty()) {
            parts.push_back(part);
        }
        start = slash == std::string::npos ? target.size() : slash + 1;
    }
    std::string joined;
    for (const std::string& p : parts)
        joined += (joined.empty() ? "" : "/") + p;
    return joined;
}

bool same_ascii_folded(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// Calls mark on every entry below node whose name is as named.
void mark_named(fake_node& node, const std::function<bool(const std::string&)>& named,
                const std::function<void(fake_node&)>& mark)
{
    for (fake_node& child : node.children) {
        if (named(child.name))
            mark(child);
        mark_named(child, named, mark);
    }
}

// Every deletion in the directory at rel, or of the file there, fails with
// error.
void refuse_deletion(fake_disk& disk, const std::string& rel, int error)
{
    fake_node& node = disk.entry(rel);
    if (node.kind != entry_kind::directory) {
        node.delete_error = error;
        return;
    }
    for (fake_node& child : node.children)
        child.delete_error = error;
}

// The case's tree and fault in disk, a fake disk fresh from the test, as
// the disk runners make them on disk: the same entries, and the errors the
// system would give.
void make_in_fake(fake_disk& disk, const run_case& c)
{
    const case_tree& tree = c.tree;
    if (tree.host) {
        disk.entry("Interface/AddOns");
        disk.entry("WTF/Account");
        for (const std::string& a : tree.addons)
            disk.entry("Interface/AddOns/" + a);
    }
    for (const std::string& f : tree.files) {
        std::size_t slash = f.rfind('/');
        fake_node& parent = slash == std::string::npos ? disk.root : disk.entry(f.substr(0, slash));
        parent.add(slash == std::string::npos ? f : f.substr(slash + 1), entry_kind::file);
    }
    for (const sized_file& f : tree.sized) {
        std::size_t slash = f.rel.rfind('/');
        disk.entry(f.rel.substr(0, slash)).add(f.rel.substr(slash + 1), entry_kind::file).size = f.size;
    }
    for (const std::string& d : tree.dirs)
        disk.entry(d);
    // Every entry is there before a link asks where it leads.
    std::vector<std::pair<std::string, entry_kind>> links;
    for (const tree_link& l : tree.links) {
        std::string to = link_destination(l.rel, l.target);
        fake_node* target = to.empty() ? nullptr : find_entry(disk, to);
        entry_kind kind = target == nullptr                          ? entry_kind::unknown_link
                          : target->kind == entry_kind::directory ? entry_kind::directory_link
                                                                   : entry_kind::file_link;
        links.push_back({l.rel, kind});
    }
    for (const auto& [rel, kind] : links) {
        std::size_t slash = rel.rfind('/');
        disk.entry(rel.substr(0, slash)).add(rel.substr(slash + 1), kind);
    }

    if (const auto* f = std::get_if<immutable_file>(&c.fault)) {
        refuse_deletion(disk, f->rel, EPERM);
    } else if (const auto* u = std::get_if<unprivileged_user>(&c.fault)) {
        for (const dir_mode& m : u->modes) {
            if ((m.mode & 0400) == 0)
                disk.entry(m.rel).open_error = EACCES;
            if ((m.mode & 0200) == 0)
                refuse_deletion(disk, m.rel, EACCES);
        }
    } else if (const auto* b = std::get_if<broken_listing>(&c.fault)) {
        mark_named(
            disk.root, [&](const std::string& name) { return same_ascii_folded(name, b->name); },
            [&](fake_node& n) { n.fails_after = b->after; });
    } else if (const auto* v = std::get_if<vanishing_file>(&c.fault)) {
        mark_named(
            disk.root, [&](const std::string& name) { return name == v->name; },
            [](fake_node& n) { n.vanishes = true; });
    } else if (const auto* s = std::get_if<seam_answer>(&c.fault)) {
        s->change(disk);
    }
}

// Each file the neutral report names with suffix, as the fake spells it.
std::vector<std::string> in_fake_paths(const std::string& out, const std::string& suffix)
{
    std::vector<std::string> paths;
    for (const std::string& rel : reported_as(out, suffix))
        paths.push_back("/fake/" + rel);
    return paths;
}

// The fake runner: the case in a fresh fake, the whole tool in this
// process, both streams byte for byte with "{root}" the fake's "/fake", the
// status, and what the run asked of the seam: exactly the deletions and
// moves the report names, in its order, and no listing of what it must
// never look into.
class FakeRun : public ::testing::TestWithParam<run_case> {};

TEST_P(FakeRun, ReportsWhatTheSeamAnswered)
{
    const run_case& c = GetParam();
    if (const char* why = skip_reason(c, runner::fake))
        FAIL() << registered_where_it_cannot_run << why;
    fake_disk disk;
    make_in_fake(disk, c);
    // A trash to name, as the disk runners' machines have one (a home
    // trash, the Recycle Bin): what a dry run with --trash checks for.
    disk.has_trash = true;
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(with_root(a, "/fake"));
    const run_expectation e = expected_on(c, platform::posix);

    run_result r = run_in_fake(disk, args);

    EXPECT_EQ(r.out, with_root(e.out, "/fake"));
    EXPECT_EQ(r.err, with_root(e.err, "/fake"));
    EXPECT_EQ(r.status, e.status);
    const fake_requests& asked = disk.asked;
    std::vector<std::string> deleted = in_fake_paths(e.out, " deleted.");
    if (c.quietly_gone.empty()) {
        EXPECT_EQ(asked.deleted, deleted);
    } else {
        std::set<std::string> gone(deleted.begin(), deleted.end());
        for (const std::string& rel : c.quietly_gone)
            gone.insert("/fake/" + rel);
        EXPECT_EQ(std::set<std::string>(asked.deleted.begin(), asked.deleted.end()), gone);
        EXPECT_EQ(asked.deleted.size(), gone.size());
    }
    EXPECT_EQ(asked.trashed, in_fake_paths(e.out, " moved to trash."));
    for (const std::string& dir : c.never_listed)
        EXPECT_EQ(std::count(asked.opened.begin(), asked.opened.end(), "/fake/" + dir), 0) << dir;
}

INSTANTIATE_TEST_SUITE_P(Shared, FakeRun, ::testing::ValuesIn(runnable_on(runner::fake, e2e_cases())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Selection, FakeRun, ::testing::ValuesIn(runnable_on(runner::fake, selection_cases())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Seam, FakeRun, ::testing::ValuesIn(runnable_on(runner::fake, seam_cases())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Faults, FakeRun, ::testing::ValuesIn(runnable_on(runner::fake, fault_cases())),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Overview, FakeRun, ::testing::ValuesIn(runnable_on(runner::fake, overview_cases())),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs in one process meet nothing of one another: a second run starts from
// a fresh index and fresh counts.
TEST(FakeSweepRuns, SecondRunInTheProcessStartsAfresh)
{
    auto with_addon = [](const char* addon) {
        return [addon](fake_installation& i) {
            i.addons.add(addon);
            fake_node& saved = i.accounts.add("A").add("SavedVariables");
            saved.add("One.lua", entry_kind::file);
            saved.add("Two.lua", entry_kind::file);
        };
    };
    fake_disk first_disk;
    run_result first = run_fake(first_disk, with_addon("One"));
    EXPECT_EQ(first_disk.asked.deleted, std::vector<std::string>{sv + "Two.lua"});
    fake_disk second_disk;
    run_result second = run_fake(second_disk, with_addon("Two"));
    EXPECT_EQ(second_disk.asked.deleted, std::vector<std::string>{sv + "One.lua"});
    EXPECT_EQ(second.out, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" +
                              sv + "One.lua deleted.\n1 files deleted.\n");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
}

// -g with the sizes the seam gives, and -i answered yes where no directory
// has an identity: the run after the yes matches them by path, and deletes
// exactly what the dry run listed.
TEST(FakeSweepRuns, OverviewSizesAndAPromptMatchedByPath)
{
    auto build = [](fake_installation& i) {
        i.addons.add("Keep");
        fake_node& a = i.accounts.add("A").add("SavedVariables");
        a.add("Old.lua", entry_kind::file).size = 1536;
        a.add("Keep.lua", entry_kind::file).size = 7;
        i.accounts.add("B").add("SavedVariables").add("old.lua", entry_kind::file).size = 512;
    };
    fake_disk disk;
    disk.input = "y\n";
    run_result r = run_fake(disk, build, {"-i", "-q", "-g"});
    const std::string overview = "\nOrphans by add-on:\n  Old: 2 files in 2 accounts, 2.0 KiB\n";
    EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start +
                         "\nProcessing account: A...\n\nProcessing account: B...\n" + overview +
                         "2 files would be deleted.\n" + overview + "2 files deleted.\n");
    EXPECT_EQ(r.err, "Delete 2 files? [y/N] \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(disk.asked.deleted, (std::vector<std::string>{sv + "Old.lua", sv_b + "old.lua"}));
}

// A read of the answer that fails is no answer, also after a "y": nothing
// is deleted, and the dry run's status stands. A "y" that the input ends
// after, without its line feed, is that line.
TEST(FakeSweepRuns, AnswerCutByAFailedReadDeletesNothing)
{
    auto build = [](fake_installation& i) {
        i.addons.add("Keep");
        i.accounts.add("A").add("SavedVariables").add("Old.lua", entry_kind::file);
    };
    fake_disk failing;
    failing.input = "y";
    failing.input_fails = true;
    run_result failed = run_fake(failing, build, {"-i", "-q"});
    EXPECT_TRUE(failing.asked.deleted.empty());
    fake_disk ending;
    ending.input = "y";
    run_result ended = run_fake(ending, build, {"-i", "-q"});
    EXPECT_EQ(ending.asked.deleted, std::vector<std::string>{sv + "Old.lua"});

    EXPECT_TRUE(ends_with(failed.out, "1 files would be deleted.\nNothing deleted.\n")) << failed.out;
    EXPECT_EQ(failed.err, "Delete 1 file? [y/N] \n");
    EXPECT_EQ(failed.status, 0);
    EXPECT_TRUE(ends_with(ended.out, "1 files would be deleted.\n1 files deleted.\n")) << ended.out;
    EXPECT_EQ(ended.err, "Delete 1 file? [y/N] \n");
    EXPECT_EQ(ended.status, 0);
}

// Whether --trash can be used is known when the run opens the trash, after
// the command line is read: where there is none, every run that would move
// to it (a real one, a dry one, one that asks) is a refused command line
// that lists and touches nothing; help, the version and a refusal found
// while reading come first, and a run without -t needs no trash.
TEST(FakeSweepRuns, TrashThatCannotBeUsedRefusesTheRun)
{
    struct trash_line {
        std::vector<std::string> args;
        int status;
        // Standard error, or for status 0 what standard output begins with.
        std::string text;
    };
    const std::string refused = "varsweep: --trash cannot be used here: no trash in the fake\n" + usage_line + try_line;
    const trash_line cases[] = {
        {{"-t"}, 2, refused},
        {{"-t", "-n"}, 2, refused},
        {{"--trash", "-i", "-q"}, 2, refused},
        {{"-t", "--json"}, 2, refused},
        {{"-t", "-h"}, 0, usage_line},
        {{"-t", "-V"}, 0, version_line},
        {{"-t", "-i", "-n"}, 2, "varsweep: --interactive and --dry-run cannot be used together\n" + usage_line + try_line},
        {{"-t", "-x"}, 2, "varsweep: unknown option: -x\n" + usage_line + try_line},
        {{"-q"}, 0, report_banner},
    };
    for (const trash_line& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        fake_disk disk;
        disk.input = "y\n";
        run_result r = run_fake(
            disk,
            [](fake_installation& i) {
                i.addons.add("Keep");
                i.accounts.add("A").add("SavedVariables").add("Old.lua", entry_kind::file);
            },
            c.args);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(r.out.rfind(c.text, 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.text);
            EXPECT_TRUE(disk.asked.opened.empty());
        }
        EXPECT_TRUE(disk.asked.trashed.empty());
        EXPECT_EQ(disk.asked.deleted.size(), c.args == std::vector<std::string>{"-q"} ? 1u : 0u);
    }
}

// A directory's identity holds the time it was made: a saved-variables
// directory removed and made anew under its old file number while the
// prompt waits is another directory, and the files put in it stay, with a
// line that says so. Where the platform tells no birth (Windows), the file
// number alone tells a directory put in its place.
TEST(FakeSweepRuns, ADirectoryPutInItsPlaceIsAnotherDirectory)
{
    struct who {
        std::uint64_t file;
        std::uint64_t birth;
    };
    struct replacement {
        const char* name;
        who shown;
        who put_there;
    };
    const replacement cases[] = {
        {"MadeAnewUnderItsOldNumber", {7, 100}, {7, 200}},
        {"AnotherNumberWhereNoBirthIsTold", {7, 0}, {9, 0}},
    };
    for (const replacement& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved_variables = [](fake_node& account, who w) -> fake_node& {
            fake_node& saved = account.add("SavedVariables");
            saved.identity = {1, w.file, true};
            saved.birth = w.birth;
            saved.add("Old.lua", entry_kind::file);
            return saved;
        };
        fake_node* account_a = nullptr;
        auto build = [&](fake_installation& i) {
            i.addons.add("Keep");
            account_a = &i.accounts.add("A");
            saved_variables(*account_a, c.shown);
            fake_node& b = i.accounts.add("B").add("SavedVariables");
            b.identity = {1, 8, true};
            b.birth = c.shown.birth;
            b.add("old.lua", entry_kind::file);
        };
        fake_disk disk;
        disk.input = "y\n";
        disk.while_waiting = [&] {
            account_a->children.front().gone = true;
            saved_variables(*account_a, c.put_there);
        };
        run_result r = run_fake(disk, build, {"-i", "-q"});
        EXPECT_EQ(disk.asked.deleted, std::vector<std::string>{sv_b + "old.lua"});
        EXPECT_TRUE(ends_with(r.out, "2 files would be deleted.\n1 files deleted.\n1 directories skipped.\n")) << r.out;
        EXPECT_EQ(r.err, "Delete 2 files? [y/N] \nDirectory /fake/WTF/Account/A/SavedVariables"
                         " is no longer the one that was shown; its files were left\n");
        EXPECT_EQ(r.status, 1);
    }
}

} // namespace
