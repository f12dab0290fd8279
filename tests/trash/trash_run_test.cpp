// End-to-end runs of the built tool with --trash: the whole report byte for
// byte, the exit status, exactly which files are left, and what trash-cli
// then finds in the trash. HOME and XDG_DATA_HOME point into a temporary
// folder for the run and for trash-cli alike.

#include "fixture.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Table-driven tests build an installation tree and a separate home tree, run the tool on them and
// compare what it says with what it did. A row's setup fills the trees, the run follows, then
// placeholders in the expected text are replaced by the trees' paths and trash-list is asked what
// it finds. The first suite covers plain runs, the second injects faults through environment
// settings, and the third looks at how the trash's path is spelled. Two last tests mount a tmpfs
// over saved-variables directories, so that files cannot simply be renamed into the home trash.
const std::string sv = "WTF/Account/A1/SavedVariables/";

// Builds the start of an expected report, up to the point where the first file line may come. The
// headers stand back to back, so several names fit only when no file line falls between them;
// otherwise the later header is written out in the row. The count is put in as it is: 1 gives "1
// addons found."
std::string accounts(int addons, const std::vector<std::string>& names)
{
    std::string text = report_banner + std::to_string(addons) + " addons found.\nSearching for accounts...\n";
    for (const std::string& n : names)
        text += "\nProcessing account: " + n + "...\n";
    return text;
}

// One row of the table, filled by position, so a new field must go at the end or every row shifts.
// The last field has a default, which lets rows leave it out.
struct trash_run_case {
    const char* name;
    // tree is the installation; home the user's home, XDG_DATA_HOME being
    // home/data.
    std::function<void(const fixture_tree& tree, const fixture_tree& home)> setup;
    std::vector<std::string> args;
    // Expected streams; "{root}" stands for the installation's path.
    std::string out;
    // Compared whole, so an empty string means that nothing may be written to standard error.
    std::string err;
    int status;
    // What trash-cli must list afterwards, relative to the installation.
    std::set<std::string> trashed;
    // Run as an unprivileged user (setpriv), who owns the home.
    bool unprivileged = false;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be shown as a
// dump of the struct's bytes.
void PrintTo(const trash_run_case& c, std::ostream* os) { *os << c.name; }

// The files trash-list shows as trashed from below root, relative to it.
std::set<std::string> listed_below(const std::string& root, const fixture_tree& home)
{
    // The UTF-8 locale lets trash-list print a name such as Caf\xc3\xa9 as the same bytes on any
    // machine. Its error output is dropped here, so only listing lines are parsed; trash_list
    // below keeps it.
    std::string command = "env LC_ALL=C.UTF-8 HOME=" + shell_quoted(home.root()) +
                          " XDG_DATA_HOME=" + shell_quoted(home.path("data")) + " trash-list 2>/dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return {};
    char buffer[4096];
    // A short read is appended by its length, and the loop ends when fread gives 0, at the end of
    // the output or on an error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    pclose(p);
    // Each line: "YYYY-MM-DD hh:mm:ss PATH".
    const std::size_t date_len = std::string("YYYY-MM-DD hh:mm:ss ").size();
    // The closing slash keeps out siblings that merely begin alike: root /tmp/x must not match
    // /tmp/x2/Old.lua.
    const std::string prefix = root + "/";
    std::set<std::string> found;
    for (const std::string& line : lines_of(out)) {
        // The length is tested first because compare throws when its start lies past the end of
        // the line. With root /tmp/x, the date takes 20 characters and the prefix 7, so
        // "2020-01-02 03:04:05 /tmp/x/WTF/A.lua" gives "WTF/A.lua" from position 27.
        if (line.size() > date_len && line.compare(date_len, prefix.size(), prefix) == 0)
            found.insert(line.substr(date_len + prefix.size()));
    }
    return found;
}

// The files a report says are gone: moved to the trash, or deleted by a run
// without --trash. A dry run's "would be" lines name none.
std::set<std::string> reported_gone(const std::string& out, const std::string& root)
{
    std::set<std::string> gone = reported(out, root, " moved to trash.");
    gone.merge(reported(out, root, " deleted."));
    // A dry run's "A.lua would be moved to trash." also ends in " moved to trash.", which leaves
    // the name "A.lua would be"; such names are dropped here.
    std::erase_if(gone, [](const std::string& name) { return ends_with(name, " would be"); });
    return gone;
}

class TrashRun : public ::testing::TestWithParam<trash_run_case> {};

TEST_P(TrashRun, ReportsAndMovesExactlyTheOrphans)
{
    // Without trash-list, listed_below would come back empty, and rows that expect nothing in the
    // trash would pass without proving it.
    ASSERT_EQ(shell("command -v trash-list >/dev/null"), 0) << "trash-cli is needed: apt-get install trash-cli";
    const trash_run_case& c = GetParam();
    fixture_tree tree, home;
    run_options options;
    options.env = {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.path("data")};
    if (c.unprivileged) {
        if (lacks_root("an unprivileged user made with setpriv"))
            return;
        // The other user can enter and read the installation's top folder but not write to it. The
        // home is handed to that user, so that the trash can be made there and the move out of the
        // installation is the step that fails.
        chmod(tree.root().c_str(), 0755);
        chown(home.root().c_str(), 65534, 65534);
        // Only the launcher is taken over, so the HOME and XDG_DATA_HOME set above stay in force.
        options.launcher = as_nobody().launcher;
    }
    c.setup(tree, home);
    // A return inside a setup leaves only the lambda, so a skip or a fatal failure there has to be
    // looked for here, before the tool runs on half-built trees.
    if (IsSkipped() || HasFatalFailure())
        return;
    // Taken after the setup and before the run, so it holds exactly what the tool could have
    // touched.
    std::set<std::string> before = tree.files();

    run_result r = run_tool(tree.root(), c.args, options);

    EXPECT_EQ(r.out, with_root(c.out, tree.root()));
    EXPECT_EQ(r.err, with_root(c.err, tree.root()));
    EXPECT_EQ(r.status, c.status);
    // Everything reported gone is gone and everything else is still there.
    std::set<std::string> expected_left = before;
    // What should be left is worked out from the actual report, not from the row: with Base_X.lua
    // and Gone.lua present and Gone.lua reported, the rest must still be there. erase gives 0 for
    // a name that was not there before the run, which fails the row.
    for (const std::string& gone : reported_gone(r.out, tree.root()))
        EXPECT_EQ(expected_left.erase(gone), 1u) << gone << " reported but never existed";
    EXPECT_EQ(tree.files(), expected_left);
    // A deleted file and a moved one are both missing from the tree; this comparison is what tells
    // them apart.
    EXPECT_EQ(listed_below(tree.root(), home), c.trashed);
}

// The expected strings are put together during static initialisation, so sv has to be defined
// above this table in the same source file.
const trash_run_case trash_run_cases[] = {
    {"OrphanGoesToTheTrash",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"MyMod"}, {sv + "OldMod.lua", sv + "MyMod.lua"}); },
     {"--trash"},
     accounts(1, {"A1"}) + "{root}/" + sv + "OldMod.lua moved to trash.\n1 files moved to trash.\n",
     "",
     0,
     {sv + "OldMod.lua"}},
    {"ShortOptionToo",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Old.lua"}); },
     {"-t"},
     accounts(1, {"A1"}) + "{root}/" + sv + "Old.lua moved to trash.\n1 files moved to trash.\n",
     "",
     0,
     {sv + "Old.lua"}},
    {"DryRunSaysWouldAndTouchesNothing",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"MyMod"}, {sv + "A.lua", sv + "B.lua", sv + "MyMod.lua"}); },
     {"-n", "--trash"},
     accounts(1, {"A1"}) + "{root}/" + sv + "A.lua would be moved to trash.\n{root}/" + sv +
         "B.lua would be moved to trash.\n2 files would be moved to trash.\n",
     "",
     0,
     {}},
    {"KeepRulesStillSpare",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Base_X.lua", sv + "Gone.lua"}); },
     {"--trash", "-k", "Base_*"},
     accounts(1, {"A1"}) + "{root}/" + sv + "Gone.lua moved to trash.\n1 files moved to trash.\n1 files kept.\n",
     "",
     0,
     {sv + "Gone.lua"}},
    {"DryRunShowsKeptLines",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Base_X.lua", sv + "Gone.lua"}); },
     {"-n", "--trash", "-k", "Base_*"},
     accounts(1, {"A1"}) + "{root}/" + sv + "Base_X.lua kept.\n{root}/" + sv +
         "Gone.lua would be moved to trash.\n1 files would be moved to trash.\n1 files kept.\n",
     "",
     0,
     {}},
    {"BackupsGoToTheTrashToo",
     [](const fixture_tree& t, const fixture_tree&) {
         // A backup follows its addon: Gone.lua.bak goes along with Gone.lua, while MyMod.lua.bak
         // stays because MyMod is installed. Hence two files moved, not three.
         t.host({"MyMod"}, {sv + "Gone.lua", sv + "Gone.lua.bak", sv + "MyMod.lua.bak", sv + "MyMod.lua"});
     },
     {"--trash", "-b"},
     accounts(1, {"A1"}) + "{root}/" + sv + "Gone.lua moved to trash.\n{root}/" + sv +
         "Gone.lua.bak moved to trash.\n2 files moved to trash.\n",
     "",
     0,
     {sv + "Gone.lua", sv + "Gone.lua.bak"}},
    {"NamesWithSpacesPercentAndUtf8",
     [](const fixture_tree& t, const fixture_tree&) {
         // Trash records store the path percent-encoded, so the space, the percent sign and the
         // two UTF-8 bytes must survive both the tool's encoding and trash-list's decoding. The %s
         // would also be mangled if a name were ever used as a format string.
         t.host({"Installed"}, {"WTF/Account/C d%s/SavedVariables/Caf\xc3\xa9 100%.lua"});
     },
     {"--trash"},
     accounts(1, {"C d%s"}) + "{root}/WTF/Account/C d%s/SavedVariables/Caf\xc3\xa9 100%.lua moved to trash.\n"
                              "1 files moved to trash.\n",
     "",
     0,
     {"WTF/Account/C d%s/SavedVariables/Caf\xc3\xa9 100%.lua"}},
    {"SameNameInTwoAccountsBothLand",
     [](const fixture_tree& t, const fixture_tree&) {
         // Both files are called Old.lua, so the second needs another name in the trash while its
         // record still gives its own path. The header of B2 is spelled out in the expected text
         // because A1's file line comes before it.
         t.host({"Installed"}, {"WTF/Account/A1/SavedVariables/Old.lua", "WTF/Account/B2/SavedVariables/Old.lua"});
     },
     {"--trash"},
     accounts(1, {"A1"}) + "{root}/WTF/Account/A1/SavedVariables/Old.lua moved to trash.\n"
                           "\nProcessing account: B2...\n"
                           "{root}/WTF/Account/B2/SavedVariables/Old.lua moved to trash.\n2 files moved to trash.\n",
     "",
     0,
     {"WTF/Account/A1/SavedVariables/Old.lua", "WTF/Account/B2/SavedVariables/Old.lua"}},
    {"WithoutTheOptionNothingGoesToTheTrash",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Old.lua"}); },
     {},
     accounts(1, {"A1"}) + "{root}/" + sv + "Old.lua deleted.\n1 files deleted.\n",
     "",
     0,
     {}},
    {"FileTheTrashCannotTakeStays",
     [](const fixture_tree& t, const fixture_tree& h) {
         t.host({"Installed"}, {sv + "Old.lua"});
         // Both folders exist beforehand, so the failure comes from putting a file into files/ and
         // not from making the trash.
         h.dir("data/Trash/files");
         h.dir("data/Trash/info");
         if (lacks_root("chattr +i"))
             return;
         // The immutable flag stops even root from adding an entry, and gives "Operation not
         // permitted" where plain missing rights give "Permission denied".
         shell("chattr +i " + shell_quoted(h.path("data/Trash/files")));
     },
     {"--trash"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move to trash {root}/" + sv + "Old.lua: Operation not permitted\n",
     1,
     {}},
    {"HomeTrashThatCannotBeMade",
     [](const fixture_tree& t, const fixture_tree& h) {
         t.host({"Installed"}, {sv + "Old.lua"});
         // XDG_DATA_HOME now names a regular file, so no Trash folder can be made below it,
         // whatever the user's rights.
         h.file("data", "a file where the data directory should be");
     },
     {"--trash"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move to trash {root}/" + sv + "Old.lua: the home trash cannot be made or opened\n",
     1,
     {}},
    {"SomeMoveAndOneCannot",
     [](const fixture_tree& t, const fixture_tree&) {
         // A1 writes nothing to standard output because its one file fails, so the two account
         // headers are adjacent and accounts() can give both.
         t.host({"Installed"}, {"WTF/Account/A1/SavedVariables/Old.lua", "WTF/Account/B2/SavedVariables/Old.lua"});
         if (lacks_root("chattr +i"))
             return;
         // An immutable directory lets no entry be renamed out of it. The run must go on to B2
         // after this failure, and still end with status 1 although one file was moved.
         shell("chattr +i " + shell_quoted(t.path("WTF/Account/A1/SavedVariables")));
     },
     {"--trash"},
     accounts(1, {"A1", "B2"}) + "{root}/WTF/Account/B2/SavedVariables/Old.lua moved to trash.\n"
                                 "1 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move to trash {root}/WTF/Account/A1/SavedVariables/Old.lua: Operation not permitted\n",
     1,
     {"WTF/Account/B2/SavedVariables/Old.lua"}},
    {"UnprivilegedUserCannotMoveOutOfARootsDirectory",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Old.lua"}); },
     {"--trash"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move to trash {root}/" + sv + "Old.lua: Permission denied\n",
     1,
     {},
     true},
};

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Runs, TrashRun, ::testing::ValuesIn(trash_run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Races and kills, made deterministic by the fault library -----------------

// The names in a directory, sorted.
std::set<std::string> names_in(const std::string& dir)
{
    std::set<std::string> names;
    std::error_code ec;
    // With the error code given, a directory that is missing or cannot be opened yields no entries
    // instead of an exception, so it reads like an empty one.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        names.insert(e.path().filename().string());
    return names;
}

// trash-list's whole output for the home at home.
std::string trash_list(const fixture_tree& home)
{
    // Error output is joined in here, so that a "Parse Error" about a broken record is part of the
    // text that is searched.
    std::string command = "env LC_ALL=C.UTF-8 HOME=" + shell_quoted(home.root()) +
                          " XDG_DATA_HOME=" + shell_quoted(home.path("data")) + " trash-list 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    pclose(p);
    return out;
}

// Replaces each "{home}" in a copy of the text by the home tree's path.
std::string with_home(std::string text, const fixture_tree& home)
{
    const std::string mark = "{home}";
    // The search resumes behind the inserted path, so that path is never scanned for the mark
    // itself. With home /h, "{home}/a:{home}/b" becomes "/h/a:{home}/b", the search goes on from 2
    // and finds the second mark at 5.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + home.root().size()))
        text.replace(at, mark.size(), home.root());
    return text;
}

// One run with --trash under injected faults. There is no field for arguments, since the test
// passes the same ones for each row.
struct trash_fault_case {
    const char* name;
    std::function<void(const fixture_tree& tree, const fixture_tree& home)> setup;
    // The fault library's settings; "{root}" and "{home}" stand for the trees.
    std::vector<std::string> shim;
    // Expected streams and status; out is not compared when empty.
    std::string out;
    std::string err;
    // A run ended by a signal counts as 128 plus the signal's number, so SIGKILL, which is 9,
    // gives 137.
    int status;
    // What trash-list must show, relative to the installation.
    std::set<std::string> trashed;
    // What must hold of both trees afterwards.
    std::function<void(const fixture_tree& tree, const fixture_tree& home)> check;
};

void PrintTo(const trash_fault_case& c, std::ostream* os) { *os << c.name; }

class TrashFault : public ::testing::TestWithParam<trash_fault_case> {};

// Reads the outcome from three sides: the tool's own report, trash-list's view of the records, and
// the row's look at the folders themselves.
TEST_P(TrashFault, KeepsTheTrashAndTheReportTrue)
{
    ASSERT_EQ(shell("command -v trash-list >/dev/null"), 0) << "trash-cli is needed: apt-get install trash-cli";
    const trash_fault_case& c = GetParam();
    fixture_tree tree, home;
    // No setup in this table calls lacks_root, so there is no check for a skip as in TrashRun; a
    // setup that does would need one here.
    c.setup(tree, home);
    std::vector<std::string> env = {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.path("data")};
    // Each setting is an environment variable whose value may name paths, which are known only
    // once both temporary trees exist.
    for (const std::string& e : c.shim)
        env.push_back(with_home(with_root(e, tree.root()), home));

    run_result r = run_tool(tree.root(), {"--trash"}, with_shim(env));

    // The killed run leaves out empty, since its report stops wherever the kill fell; its status
    // and error output are still compared.
    if (!c.out.empty())
        EXPECT_EQ(r.out, with_home(with_root(c.out, tree.root()), home));
    EXPECT_EQ(r.err, with_home(with_root(c.err, tree.root()), home));
    EXPECT_EQ(r.status, c.status);
    std::string listing = trash_list(home);
    // A record that was cut short would show up here, whereas listed_below throws the error output
    // away and would merely miss the file.
    EXPECT_EQ(listing.find("Parse Error"), std::string::npos) << listing;
    EXPECT_EQ(listed_below(tree.root(), home), c.trashed) << listing;
    c.check(tree, home);
}

// The same value as sv, used by the row that renames the account folder part way through the run.
const std::string a1_sv = "WTF/Account/A1/SavedVariables/";

// Every entry of info/ is a whole .trashinfo file: no temporary is left.
void no_temporary_left(const fixture_tree&, const fixture_tree& home)
{
    // directory_iterator also gives names that begin with a dot, so a hidden temporary would be
    // caught too.
    for (const std::string& n : names_in(home.path("data/Trash/info")))
        EXPECT_TRUE(ends_with(n, ".trashinfo")) << n;
}

// The record of an Old.lua trashed earlier, by another run, from the
// installation's folder Earlier.
std::string earlier_record(const fixture_tree& t)
{
    // The path lies inside the installation, so listed_below shows it as Earlier/Old.lua beside
    // the new file. The fixed date lets the record be compared byte for byte after the run.
    return "[Trash Info]\nPath=" + t.path("Earlier/Old.lua") + "\nDeletionDate=2020-01-02T03:04:05\n";
}

const trash_fault_case trash_fault_cases[] = {
    {"DirectoryInTheFilesPlaceIsMovedBack",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Old.lua"}); },
     {"VARSWEEP_DIR_AT_RENAME=Old.lua"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move to trash {root}/" + sv + "Old.lua: Is a directory\n",
     1,
     {},
     [](const fixture_tree& t, const fixture_tree& h) {
         // The directory that took the file's place at the rename is back with its content, and
         // neither an entry nor a record stays in the trash.
         EXPECT_TRUE(t.exists(sv + "Old.lua/inside.txt"));
         EXPECT_EQ(names_in(h.path("data/Trash/files")), std::set<std::string>{});
         EXPECT_EQ(names_in(h.path("data/Trash/info")), std::set<std::string>{});
     }},
    {"DirectoryThatCannotGoBackKeepsItsRecord",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Old.lua"}); },
     {"VARSWEEP_DIR_AT_RENAME=Old.lua:taken"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move back from the trash: {home}/data/Trash/files/Old.lua: File exists\n",
     1,
     {sv + "Old.lua"},
     [](const fixture_tree& t, const fixture_tree& h) {
         // Another file has taken the old path, so the directory has to stay in the trash. Its
         // record stays as well, since without it trash-list could not show where the directory
         // came from; that is why the row expects Old.lua as trashed although 0 files count as
         // moved.
         EXPECT_TRUE(fs::is_regular_file(t.path(sv + "Old.lua")));
         EXPECT_TRUE(h.exists("data/Trash/files/Old.lua/inside.txt"));
         EXPECT_EQ(names_in(h.path("data/Trash/info")), std::set<std::string>{"Old.lua.trashinfo"});
     }},
    {"KillWhileWritingAnInfoFileLeavesNoPartialRecord",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "A.lua", sv + "B.lua", sv + "C.lua"}); },
     {"VARSWEEP_KILL_AT_WRITE=2"},
     "",
     "",
     128 + SIGKILL,
     {sv + "A.lua"},
     [](const fixture_tree& t, const fixture_tree& h) {
         // The record is written before the file is moved: A.lua was done, and the kill came
         // during B.lua's record, so B.lua and C.lua are still in place.
         EXPECT_TRUE(t.exists(sv + "B.lua"));
         EXPECT_TRUE(t.exists(sv + "C.lua"));
         EXPECT_EQ(names_in(h.path("data/Trash/files")), std::set<std::string>{"A.lua"});
         // The one temporary of the killed run, beside the whole record.
         std::set<std::string> info = names_in(h.path("data/Trash/info"));
         // Two entries are expected: A.lua's whole record and the temporary of B.lua's. The
         // temporary must not end in .trashinfo, or trash-list would take it for a record.
         EXPECT_EQ(info.size(), 2u);
         EXPECT_EQ(info.count("A.lua.trashinfo"), 1u);
         for (const std::string& n : info)
             EXPECT_TRUE(n == "A.lua.trashinfo" || !ends_with(n, ".trashinfo")) << n;
     }},
    {"WithoutHardLinksTheTemporaryIsRenamed",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "A.lua", sv + "B.lua"}); },
     {"VARSWEEP_NO_LINKS=1"},
     accounts(1, {"A1"}) + "{root}/" + sv + "A.lua moved to trash.\n{root}/" + sv +
         "B.lua moved to trash.\n2 files moved to trash.\n",
     "",
     0,
     {sv + "A.lua", sv + "B.lua"},
     no_temporary_left},
    {"WithoutHardLinksOrNoReplaceTheRecordIsWrittenInPlace",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "A.lua", sv + "B.lua"}); },
     {"VARSWEEP_NO_LINKS=1", "VARSWEEP_NO_NOREPLACE=1"},
     accounts(1, {"A1"}) + "{root}/" + sv + "A.lua moved to trash.\n{root}/" + sv +
         "B.lua moved to trash.\n2 files moved to trash.\n",
     "",
     0,
     {sv + "A.lua", sv + "B.lua"},
     no_temporary_left},
    {"AccountRenamedPartWayIsRecordedAndReportedWhereItIs",
     [](const fixture_tree& t, const fixture_tree&) {
         // The setting renames the account folder before the second move, so A.lua is recorded
         // below A1 and the other three below Renamed. The header still says A1, as it was printed
         // before the rename. D.lua lies in a subfolder, which shows that the new path holds
         // beyond the directory being worked on.
         t.host({"Installed"}, {a1_sv + "A.lua", a1_sv + "B.lua", a1_sv + "C.lua",
                                "WTF/Account/A1/Zone/SavedVariables/D.lua"});
     },
     {"VARSWEEP_RENAME_BEFORE_MOVE=2:{root}/WTF/Account/A1:{root}/WTF/Account/Renamed"},
     accounts(1, {"A1"}) + "{root}/" + a1_sv + "A.lua moved to trash.\n"
                           "{root}/WTF/Account/Renamed/SavedVariables/B.lua moved to trash.\n"
                           "{root}/WTF/Account/Renamed/SavedVariables/C.lua moved to trash.\n"
                           "{root}/WTF/Account/Renamed/Zone/SavedVariables/D.lua moved to trash.\n"
                           "4 files moved to trash.\n",
     "",
     0,
     {a1_sv + "A.lua", "WTF/Account/Renamed/SavedVariables/B.lua", "WTF/Account/Renamed/SavedVariables/C.lua",
      "WTF/Account/Renamed/Zone/SavedVariables/D.lua"},
     [](const fixture_tree& t, const fixture_tree& h) {
         // No orphan is left under the old account name or the new one.
         EXPECT_EQ(t.files(), std::set<std::string>{});
         no_temporary_left(t, h);
     }},
    {"WithoutLinksOrNoReplaceAnEarlierRecordIsNeverWrittenOver",
     [](const fixture_tree& t, const fixture_tree& h) {
         t.host({"Installed"}, {sv + "Old.lua"});
         // An entry and its record from an earlier run already hold the name Old.lua, and both
         // ways of refusing to replace a file are switched off by the settings.
         h.file("data/Trash/files/Old.lua", "earlier");
         h.file("data/Trash/info/Old.lua.trashinfo", earlier_record(t));
     },
     {"VARSWEEP_NO_LINKS=1", "VARSWEEP_NO_NOREPLACE=1"},
     accounts(1, {"A1"}) + "{root}/" + sv + "Old.lua moved to trash.\n1 files moved to trash.\n",
     "",
     0,
     {"Earlier/Old.lua", sv + "Old.lua"},
     [](const fixture_tree& t, const fixture_tree& h) {
         // The earlier pair is byte for byte as it was, and the new file went in as Old.lua.2.
         EXPECT_EQ(slurp(h.path("data/Trash/info/Old.lua.trashinfo")), earlier_record(t));
         EXPECT_EQ(slurp(h.path("data/Trash/files/Old.lua")), "earlier");
         EXPECT_EQ(names_in(h.path("data/Trash/files")), (std::set<std::string>{"Old.lua", "Old.lua.2"}));
         no_temporary_left(t, h);
     }},
    {"WithoutNoReplaceAStrayEntryInTheTrashIsNeverReplaced",
     [](const fixture_tree& t, const fixture_tree& h) {
         t.host({"Installed"}, {sv + "Old.lua"});
         // The stray has no record, so the name Old.lua is free in info/ but taken in files/;
         // looking at the records alone would not show the clash.
         h.file("data/Trash/files/Old.lua", "stray");
         h.dir("data/Trash/info");
     },
     {"VARSWEEP_NO_NOREPLACE=1"},
     accounts(1, {"A1"}) + "{root}/" + sv + "Old.lua moved to trash.\n1 files moved to trash.\n",
     "",
     0,
     {sv + "Old.lua"},
     [](const fixture_tree&, const fixture_tree& h) {
         EXPECT_EQ(slurp(h.path("data/Trash/files/Old.lua")), "stray");
         // The record's name has to match the entry's, so both move on to Old.lua.2. A leftover
         // Old.lua.trashinfo would make the stray look like the file just trashed.
         EXPECT_EQ(names_in(h.path("data/Trash/info")), std::set<std::string>{"Old.lua.2.trashinfo"});
     }},
    {"WithoutNoReplaceADirectoryIsNeverMovedBackOverWhatTookItsPlace",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Old.lua"}); },
     {"VARSWEEP_DIR_AT_RENAME=Old.lua:taken", "VARSWEEP_NO_NOREPLACE=1"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move back from the trash: {home}/data/Trash/files/Old.lua: File exists\n",
     1,
     {sv + "Old.lua"},
     [](const fixture_tree& t, const fixture_tree& h) {
         // A plain rename would replace this regular file or fail with another error, so the "File
         // exists" in the expected text shows that the place was looked at first.
         EXPECT_TRUE(fs::is_regular_file(t.path(sv + "Old.lua")));
         EXPECT_TRUE(h.exists("data/Trash/files/Old.lua/inside.txt"));
     }},
    // The end state alone would not tell a directory renamed into the trash
    // and back from one never touched: the renames are recorded.
    {"DirectoryThatTookTheFilesPlaceBeforeTheLookIsNeverRenamed",
     [](const fixture_tree& t, const fixture_tree&) { t.host({"Installed"}, {sv + "Old.lua"}); },
     {"VARSWEEP_DIR_AT_MKDIR=info:{root}/" + sv + "Old.lua", "VARSWEEP_RENAME_LOG={home}/renames.log"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move to trash {root}/" + sv + "Old.lua: Is a directory\n",
     1,
     {},
     [](const fixture_tree& t, const fixture_tree& h) {
         EXPECT_TRUE(t.exists(sv + "Old.lua/inside.txt"));
         // The directory appears while info/ is being made, before the tool looks at the file, so
         // the look alone must turn it away. An empty log shows that no rename was tried, which a
         // move there and back would not.
         EXPECT_EQ(slurp(h.path("renames.log")), "");
         EXPECT_EQ(names_in(h.path("data/Trash/files")), std::set<std::string>{});
         EXPECT_EQ(names_in(h.path("data/Trash/info")), std::set<std::string>{});
     }},
};

INSTANTIATE_TEST_SUITE_P(Faults, TrashFault, ::testing::ValuesIn(trash_fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One spelling of the environment and the text that must then appear. Only a part of each stream
// is given, as the rest does not matter here.
struct trash_path_case {
    const char* name;
    // The run's environment and fault library settings; "{home}" stands for
    // the home tree.
    std::vector<std::string> env;
    // Empty for a run without the fault library. These settings are passed on as written, with no
    // placeholder replaced.
    std::vector<std::string> shim;
    std::vector<std::string> args;
    // What standard output or standard error must hold: the trash's path,
    // each separator once, in the record or the line that names it.
    std::string out;
    // An empty string is found in any text, so leaving out or err empty asks nothing of that
    // stream.
    std::string err;
};

void PrintTo(const trash_path_case& c, std::ostream* os) { *os << c.name; }

class TrashPathSpelling : public ::testing::TestWithParam<trash_path_case> {};

// A separator HOME or XDG_DATA_HOME repeats is said once in the trash's
// path; nothing else of it is resolved.
TEST_P(TrashPathSpelling, NamesTheTrashWithEachSeparatorOnce)
{
    const trash_path_case& c = GetParam();
    fixture_tree tree, home;
    tree.host({"Installed"}, {sv + "Old.lua"});
    // Serves the row whose HOME is {home}//h; the other rows use the home tree itself.
    home.dir("h");
    std::vector<std::string> env = c.shim;
    bool data_home_set = false;
    for (const std::string& e : c.env) {
        env.push_back(with_home(e, home));
        // Remembers whether the row chose a data home, since leaving it out must mean that the
        // variable is unset.
        data_home_set = data_home_set || e.starts_with("XDG_DATA_HOME=");
    }
    run_options options = c.shim.empty() ? run_options{{}, env} : with_shim(env);
    // A value inherited from the machine running the tests would otherwise win over
    // HOME/.local/share. This replaces the whole launcher; the one row with fault settings sets
    // XDG_DATA_HOME and so keeps what with_shim made.
    if (!data_home_set)
        options.launcher = {"env", "-u", "XDG_DATA_HOME"};

    run_result r = run_tool(tree.root(), c.args, options);

    EXPECT_NE(r.out.find(with_home(c.out, home)), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(with_home(c.err, home)), std::string::npos) << r.err;
}

// The first row reaches the trash through the default below HOME, the second through XDG_DATA_HOME
// with two doubled separators and one at the end, the third through the error line about a
// directory left in the trash.
const trash_path_case trash_path_cases[] = {
    {"HomeWithARepeatedSeparator", {"HOME={home}//h"}, {}, {"--json", "--trash"},
     "\"trash_path\":{\"text\":\"{home}/h/.local/share/Trash/files/Old.lua\"}", ""},
    {"DataHomeWithRepeatedSeparators", {"HOME={home}", "XDG_DATA_HOME={home}//data//"}, {}, {"--json", "--trash"},
     "\"trash_path\":{\"text\":\"{home}/data/Trash/files/Old.lua\"}", ""},
    {"LeftInTheTrashIsNamedWithEachSeparatorOnce", {"HOME={home}", "XDG_DATA_HOME={home}//data"},
     {"VARSWEEP_DIR_AT_RENAME=Old.lua:taken"}, {"--trash"}, "",
     "Cannot move back from the trash: {home}/data/Trash/files/Old.lua: File exists\n"},
};

INSTANTIATE_TEST_SUITE_P(Environment, TrashPathSpelling, ::testing::ValuesIn(trash_path_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Mounts a tmpfs at each of the given paths, for as long as the object lives.
class tmpfs_mounts {
public:
    // Stops at the first mount that fails and leaves ok() false; the mounts made until then are
    // still undone by the destructor.
    explicit tmpfs_mounts(const std::vector<std::string>& paths)
    {
        for (const std::string& p : paths) {
            fs::create_directories(p);
            if (shell("mount -t tmpfs -o size=1M varsweep-test " + shell_quoted(p) + " >/dev/null 2>&1") != 0)
                return;
            // Noted only after the mount succeeded, so the destructor never unmounts a path that
            // was not mounted here.
            mounted_.push_back(p);
        }
        ok_ = true;
    }
    ~tmpfs_mounts()
    {
        for (const std::string& p : mounted_)
            shell("umount " + shell_quoted(p));
    }
    // A copy would unmount the same paths a second time.
    tmpfs_mounts(const tmpfs_mounts&) = delete;
    tmpfs_mounts& operator=(const tmpfs_mounts&) = delete;
    bool ok() const { return ok_; }

private:
    std::vector<std::string> mounted_;
    bool ok_ = false;
};

// Forty saved-variables directories, each a file system of its own, and a
// descriptor limit far below two per trash: each trash holds its
// directories only while it is in use, so every file goes.
TEST(TrashOnManyFileSystems, FewDescriptorsStillReachEveryTrash)
{
    if (lacks_root("mount -t tmpfs"))
        return;
    fixture_tree tree, home;
    std::vector<std::string> dirs;
    std::vector<std::string> orphans;
    for (int i = 0; i < 40; ++i) {
        // Pads to two digits, so the accounts run from A00 to A39 and sort in the order they are
        // made.
        std::string account = "WTF/Account/A" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        dirs.push_back(tree.path(account + "/SavedVariables"));
        orphans.push_back(account + "/SavedVariables/Old.lua");
    }
    // Declared after tree, so it is destroyed first and the file systems are unmounted before the
    // folder below them is removed.
    tmpfs_mounts mounts(dirs);
    if (!mounts.ok())
        return machine_refuses("this machine allows no tmpfs mount");
    // Comes after the mounts, because a file system mounted later would hide the files written
    // here.
    tree.host({"Installed"}, orphans);
    // Two descriptors for each of forty trashes would be 80, against a limit of 32 that also has
    // to cover the standard streams.
    run_options options = {{"prlimit", "--nofile=32:32"}, {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.path("data")}};

    run_result r = run_tool(tree.root(), {"--trash", "--quiet"}, options);

    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The leading newline pins the number to the start of its line, so that 140 would not pass for
    // 40.
    EXPECT_NE(r.out.find("\n40 files moved to trash.\n"), std::string::npos) << r.out;
    // A rename cannot cross file systems, so each file goes to a trash at the top of its own
    // mount, named after user id 0. As these trashes are separate, each file keeps the name
    // Old.lua.
    for (const std::string& d : dirs)
        EXPECT_EQ(names_in(d + "/.Trash-0/files"), std::set<std::string>{"Old.lua"}) << d;
}

// Out of descriptors just as the trash is made: the reason is said as it is,
// not as a trash that cannot be used.
TEST(TrashOnManyFileSystems, LackOfDescriptorsIsSaidSo)
{
    if (lacks_root("mount -t tmpfs"))
        return;
    fixture_tree tree, home;
    // The mount sends the file to a .Trash-0 folder of its own, the name at which the setting
    // below uses up the descriptors.
    tmpfs_mounts mounts({tree.path(sv)});
    if (!mounts.ok())
        return machine_refuses("this machine allows no tmpfs mount");
    tree.host({"Installed"}, {sv + "Old.lua"});

    run_result r = run_tool(tree.root(), {"--trash"},
                            with_shim({"HOME=" + home.root(), "XDG_DATA_HOME=" + home.path("data"),
                                       "VARSWEEP_FILL_DESCRIPTORS_AT=.Trash-0"}));

    EXPECT_EQ(r.err, with_root("Cannot move to trash {root}/" + sv + "Old.lua: Too many open files\n", tree.root()));
    EXPECT_EQ(r.status, 1);
    // The failure must leave the file where it was, since it could not be put into a trash.
    EXPECT_TRUE(tree.exists(sv + "Old.lua"));
}

} // namespace
