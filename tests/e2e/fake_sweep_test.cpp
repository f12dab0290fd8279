// The whole tool run on the in-memory seam of tests/support/fake_fs.cpp, for what no
// disk here can hold: names the Windows path rules would change, system
// folders, a directory too long for the platform's calls, a swept listing
// that fails part way, identities that only a fault could give, a listing
// that hands over more than was asked. Every run is in this process: the
// fake is reset before each, the run makes and drops its own state, and the
// fake records what the run asked of it.

#include "fake_fs.h"
#include "fixture.h"
#include "run/varsweep.h"

#include <algorithm>
#include <cstdio>
#include <functional>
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

fake_installation make_installation()
{
    fake_node& root = fake_tree();
    return {root.add("Interface").add("AddOns"), root.add("WTF").add("Account")};
}

// Runs the whole tool, in this process, on the installation build makes in
// a freshly reset fake; what it asked stays in fake_asked().
run_result run_fake(const std::function<void(fake_installation&)>& build, std::vector<std::string> args = {})
{
    reset_fake();
    fake_installation i = make_installation();
    build(i);
    args.insert(args.begin(), "varsweep");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    captured_stream out(1);
    captured_stream err(2);
    int status = varsweep_main(static_cast<int>(args.size()), argv.data());
    return {status, out.text(), err.text()};
}

const std::string sv = "/fake/WTF/Account/A/SavedVariables/";
const std::string sv_b = "/fake/WTF/Account/B/SavedVariables/";

struct fake_case {
    const char* name;
    std::function<void(fake_installation&)> build;
    std::string out;
    std::string err;
    int status;
    // Every entry the run deleted, in order: nothing else was.
    std::vector<std::string> deleted = {};
    // Directories the run must never have asked to list.
    std::vector<std::string> never_opened = {};
    std::vector<std::string> args = {};
    // Every entry the run moved to the trash, in order.
    std::vector<std::string> trashed = {};
};

void PrintTo(const fake_case& c, std::ostream* os) { *os << c.name; }

// Two accounts, A and B, each with a saved-variables directory holding
// Old.lua, whose listings give the identities a and b; one add-on, Keep.
std::function<void(fake_installation&)> two_swept_directories(dir_identity a, dir_identity b)
{
    return [a, b](fake_installation& i) {
        i.addons.add("Keep");
        fake_node& saved_a = i.accounts.add("A").add("SavedVariables");
        saved_a.identity = a;
        saved_a.add("Old.lua", entry_kind::file);
        fake_node& saved_b = i.accounts.add("B").add("SavedVariables");
        saved_b.identity = b;
        saved_b.add("Old.lua", entry_kind::file);
    };
}

// An orphan and its backup, and a backup of an installed add-on, in a
// saved-variables directory whose listing ignores the ending asked for.
void backups_handed_over(fake_installation& i)
{
    i.addons.add("Keep");
    fake_node& saved = i.accounts.add("A").add("SavedVariables");
    saved.ignores_ending = true;
    saved.add("Keep.lua.bak", entry_kind::file);
    saved.add("Old.lua", entry_kind::file);
    saved.add("Old.lua.bak", entry_kind::file);
    saved.add("Old.LUA.BAK", entry_kind::file);
}

// Volumes alike in their low 32 bits, which is all the walk's hash of an
// identity keeps of them.
constexpr std::uint64_t low_volume = 0x00000000'00000805u;
constexpr std::uint64_t high_volume = 0x00000001'00000805u;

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
     1,
     {sv + "Old.lua"},
     {"/fake/WTF/Account/A/Group.", "/fake/WTF/Account/x\\..\\v"}},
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
     "", 0,
     {sv + "Sys.lua"},
     {"/fake/Interface/AddOns/Sys", "/fake/WTF/Account/A/Hidden", "/fake/WTF/Account/SysAccount"}},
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
     "Cannot read directory /fake/WTF/Account/A/SavedVariables: Input/output error\n", 1,
     {sv + "A.lua"}},
    // The walk hashes an identity with the volume shifted up by 32 bits, so
    // two volumes alike below bit 32 hash alike: only the equality tells
    // these two directories apart.
    {"SameFileNumberOnVolumesDifferingAboveBit31AreBothSwept",
     two_swept_directories({low_volume, 42, true}, {high_volume, 42, true}),
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Old.lua deleted.\n\nProcessing account: B...\n" + sv_b + "Old.lua deleted.\n2 files deleted.\n",
     "", 0,
     {sv + "Old.lua", sv_b + "Old.lua"}},
    // One directory reached twice (a bind mount) is swept once, silently.
    {"DirectoryMetTwiceIsSweptOnce",
     two_swept_directories({high_volume, 42, true}, {high_volume, 42, true}),
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Old.lua deleted.\n\nProcessing account: B...\n1 files deleted.\n",
     "", 0,
     {sv + "Old.lua"}},
    // The listing's ending filter is not what keeps backups: without -b a
    // ".lua.bak" file handed to the sweep is never its business.
    {"BackupsHandedOverWithoutTheOptionAreNeverDeleted", backups_handed_over,
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Old.lua deleted.\n1 files deleted.\n",
     "", 0,
     {sv + "Old.lua"}},
    {"BackupsHandedOverWithTheOptionAreSweptByName", backups_handed_over,
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Old.lua deleted.\n" + sv + "Old.LUA.BAK deleted.\n" + sv + "Old.lua.bak deleted.\n3 files deleted.\n",
     "", 0,
     {sv + "Old.lua", sv + "Old.LUA.BAK", sv + "Old.lua.bak"}, {}, {"-b"}},
    {"DryRunAsksForNoDeletion",
     [](fake_installation& i) {
         i.addons.add("Keep");
         i.accounts.add("A").add("SavedVariables").add("Old.lua", entry_kind::file);
     },
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Old.lua would be deleted.\n1 files would be deleted.\n",
     "", 0, {}, {}, {"-n"}},
    {"TrashMovesAndDeletesNothing",
     [](fake_installation& i) {
         set_fake_trash(true);
         i.addons.add("Keep");
         fake_node& saved = i.accounts.add("A").add("SavedVariables");
         saved.add("Keep.lua", entry_kind::file);
         saved.add("Old.lua", entry_kind::file);
     },
     report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
         "Old.lua moved to trash.\n1 files moved to trash.\n",
     "", 0, {}, {}, {"-t"}, {sv + "Old.lua"}},
    // An account pattern that matches nothing stops the run before any
    // account is walked.
    {"UnmatchedAccountPatternWalksNoAccount",
     [](fake_installation& i) {
         i.addons.add("Keep");
         i.accounts.add("A").add("SavedVariables").add("Old.lua", entry_kind::file);
     },
     report_banner + "1 addons found.\n" + accounts_start, "No account matches Z*\n", 1, {},
     {"/fake/WTF/Account/A"}, {"-a", "Z*"}},
};

class FakeSweep : public ::testing::TestWithParam<fake_case> {};

TEST_P(FakeSweep, ReportsWhatTheSeamAnswered)
{
    const fake_case& c = GetParam();
    run_result r = run_fake(c.build, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    const fake_requests& asked = fake_asked();
    EXPECT_EQ(asked.deleted, c.deleted);
    EXPECT_EQ(asked.trashed, c.trashed);
    for (const std::string& dir : c.never_opened)
        EXPECT_EQ(std::count(asked.opened.begin(), asked.opened.end(), dir), 0) << dir;
}

INSTANTIATE_TEST_SUITE_P(Seam, FakeSweep, ::testing::ValuesIn(fake_cases),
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
    run_result first = run_fake(with_addon("One"));
    EXPECT_EQ(fake_asked().deleted, std::vector<std::string>{sv + "Two.lua"});
    run_result second = run_fake(with_addon("Two"));
    EXPECT_EQ(fake_asked().deleted, std::vector<std::string>{sv + "One.lua"});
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
    set_fake_input("y\n");
    run_result r = run_fake(build, {"-i", "-q", "-g"});
    set_fake_input("");
    const std::string overview = "\nOrphans by add-on:\n  Old: 2 files in 2 accounts, 2.0 KiB\n";
    EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start +
                         "\nProcessing account: A...\n\nProcessing account: B...\n" + overview +
                         "2 files would be deleted.\n" + overview + "2 files deleted.\n");
    EXPECT_EQ(r.err, "Delete 2 files? [y/N] \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fake_asked().deleted, (std::vector<std::string>{sv + "Old.lua", sv_b + "old.lua"}));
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
    set_fake_input("y", true);
    run_result failed = run_fake(build, {"-i", "-q"});
    EXPECT_TRUE(fake_asked().deleted.empty());
    set_fake_input("y");
    run_result ended = run_fake(build, {"-i", "-q"});
    EXPECT_EQ(fake_asked().deleted, std::vector<std::string>{sv + "Old.lua"});
    set_fake_input("");

    EXPECT_TRUE(ends_with(failed.out, "1 files would be deleted.\nNothing deleted.\n")) << failed.out;
    EXPECT_EQ(failed.err, "Delete 1 file? [y/N] \n");
    EXPECT_EQ(failed.status, 0);
    EXPECT_TRUE(ends_with(ended.out, "1 files would be deleted.\n1 files deleted.\n")) << ended.out;
    EXPECT_EQ(ended.err, "Delete 1 file? [y/N] \n");
    EXPECT_EQ(ended.status, 0);
}

// A directory's identity holds the time it was made: a saved-variables
// directory removed and made anew under its old file number while the
// prompt waits is another directory, and the files put in it stay.
TEST(FakeSweepRuns, ADirectoryMadeAnewUnderItsOldNumberIsAnotherDirectory)
{
    auto saved_variables = [](fake_node& account, std::uint64_t birth) -> fake_node& {
        fake_node& saved = account.add("SavedVariables");
        saved.identity = {1, 7, true};
        saved.birth = birth;
        saved.add("Old.lua", entry_kind::file);
        return saved;
    };
    fake_node* account_a = nullptr;
    auto build = [&](fake_installation& i) {
        i.addons.add("Keep");
        account_a = &i.accounts.add("A");
        saved_variables(*account_a, 100);
        fake_node& b = i.accounts.add("B").add("SavedVariables");
        b.identity = {1, 8, true};
        b.birth = 100;
        b.add("old.lua", entry_kind::file);
    };
    set_fake_input("y\n");
    set_fake_while_waiting([&] {
        account_a->children.front().gone = true;
        saved_variables(*account_a, 200);
    });
    run_result r = run_fake(build, {"-i", "-q"});
    set_fake_while_waiting({});
    set_fake_input("");
    EXPECT_EQ(fake_asked().deleted, std::vector<std::string>{sv_b + "old.lua"});
    EXPECT_TRUE(ends_with(r.out, "2 files would be deleted.\n1 files deleted.\n")) << r.out;
    EXPECT_EQ(r.err, "Delete 2 files? [y/N] \n");
    EXPECT_EQ(r.status, 0);
}

} // namespace
