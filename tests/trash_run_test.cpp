// End-to-end runs of the built tool with --trash: the whole report byte for
// byte, the exit status, exactly which files are left, and what trash-cli
// then finds in the trash. HOME and XDG_DATA_HOME point into a temporary
// folder for the run and for trash-cli alike.

#include "fixture.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {


// Relative to the installation and ending in a slash, so a case adds a bare file name to it for
// the tree, for the "{root}/" lines of the report and for the trashed set alike.
const std::string sv = "WTF/Account/A1/SavedVariables/";

// The account headers follow one another with nothing between them, so this suits a report only if
// no file line falls between two accounts. SameNameInTwoAccountsBothLand has such a line and
// spells out the header of B2 itself.
std::string accounts(int addons, const std::vector<std::string>& names)
{
    std::string text = report_banner + std::to_string(addons) + " addons found.\nSearching for accounts...\n";
    for (const std::string& n : names)
        text += "\nProcessing account: " + n + "...\n";
    return text;
}

// Inside single quotes the shell takes every character literally, except the quote itself. Each
// one therefore closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shell_quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The rows of trash_run_cases fill these members by position, so a member added or moved here
// shifts every row. The last one has a default, which lets a row leave it out.
struct trash_run_case {
    const char* name;
    // tree is the installation; home the user's home, XDG_DATA_HOME being
    // home/data.
    std::function<void(const fixture_tree& tree, const fixture_tree& home)> setup;
    std::vector<std::string> args;
    // Expected streams; "{root}" stands for the installation's path.
    std::string out;
    // Compared whole, so an empty string demands that the run writes nothing to standard error.
    std::string err;
    // One file that cannot be moved makes this 1, even when others were moved, as in
    // SomeMoveAndOneCannot.
    int status;
    // What trash-cli must list afterwards, relative to the installation.
    std::set<std::string> trashed;
    // Run as an unprivileged user (setpriv), who owns the home.
    bool unprivileged = false;
};

// GoogleTest finds this through the namespace of the type and names the case in its messages;
// without it the parameter would be shown as raw bytes.
void PrintTo(const trash_run_case& c, std::ostream* os) { *os << c.name; }

// The files trash-list shows as trashed from below root, relative to it.
std::set<std::string> listed_below(const std::string& root, const fixture_tree& home)
{
    // The same two variables as the run gets in options.env; if they differed, trash-list would
    // look into another trash. The UTF-8 locale is for names beyond ASCII, such as the one with
    // \xc3\xa9.
    std::string command = "env LC_ALL=C.UTF-8 HOME=" + shell_quoted(home.root()) +
                          " XDG_DATA_HOME=" + shell_quoted(home.path("data")) + " trash-list 2>/dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return {};
    char buffer[4096];
    // Reads until fread returns 0, so the whole listing is in before pclose waits for the command
    // to end.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, n);
    pclose(p);
    // Each line: "YYYY-MM-DD hh:mm:ss PATH".
    const std::size_t date_len = std::string("YYYY-MM-DD hh:mm:ss ").size();
    // The closing slash keeps out a neighbour with a longer name: for root /tmp/ab, a file in
    // /tmp/abc does not match.
    const std::string prefix = root + "/";
    std::set<std::string> found;
    for (const std::string& line : lines_of(out)) {
        // The date and its space take 20 characters. The length is tested first because compare
        // throws std::out_of_range when its start lies past the end of the line.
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
    // "A.lua would be moved to trash." also ends in " moved to trash.", which leaves "A.lua would
    // be" as the name. Left in, it would count as a file that is gone.
    std::erase_if(gone, [](const std::string& name) { return ends_with(name, " would be"); });
    return gone;
}

class TrashRun : public ::testing::TestWithParam<trash_run_case> {};

TEST_P(TrashRun, ReportsAndMovesExactlyTheOrphans)
{
    ASSERT_EQ(shell("command -v trash-list >/dev/null"), 0) << "trash-cli is needed: apt-get install trash-cli";
    const trash_run_case& c = GetParam();
    // The home is a fixture of its own, so what lands in its data/Trash is not among the files
    // counted in tree.
    fixture_tree tree, home;
    run_options options;
    options.env = {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.path("data")};
    if (c.unprivileged) {
        // Others may enter and read the installation but not write to it. Moving a file out takes
        // write permission on its directory, hence the "Permission denied" that the unprivileged
        // case expects.
        chmod(tree.root().c_str(), 0755);
        // Changes the home folder alone and runs before setup, so anything a setup makes in there
        // still belongs to the user running the tests.
        chown(home.root().c_str(), 65534, 65534);
        options.launcher = as_nobody().launcher;
    }
    c.setup(tree, home);
    // Taken after setup and before the run, as the base for what should be left.
    std::set<std::string> before = tree.files();

    run_result r = run_tool(tree.root(), c.args, options);

    EXPECT_EQ(r.out, with_root(c.out, tree.root()));
    EXPECT_EQ(r.err, with_root(c.err, tree.root()));
    EXPECT_EQ(r.status, c.status);
    // Everything reported gone is gone and everything else is still there.
    std::set<std::string> expected_left = before;
    // Works both ways: a file that vanished unreported is missing from the final tree, and one
    // reported but still there is extra in it. Erasing 0 names means the report named a file that
    // was never there.
    for (const std::string& gone : reported_gone(r.out, tree.root()))
        EXPECT_EQ(expected_left.erase(gone), 1u) << gone << " reported but never existed";
    EXPECT_EQ(tree.files(), expected_left);
    EXPECT_EQ(listed_below(tree.root(), home), c.trashed);
}

// The rows use sv while they are built, so sv has to stay defined above them in this file.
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
         // MyMod.lua.bak stays along with MyMod.lua because that add-on is installed; only the two
         // Gone files count.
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
         // The percent signs would show a name used as a format string, or one not escaped in the
         // trash's info file, where paths are percent-encoded.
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
         // Both files are called Old.lua and go to one home trash, so they must not overwrite each
         // other there; trash-list still gives each its original path.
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
         // The folders must exist before chattr can mark one. The immutable flag stops new entries
         // even for root, so the move fails while the info folder can still be written.
         h.dir("data/Trash/files");
         h.dir("data/Trash/info");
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
         // XDG_DATA_HOME names this path, and no Trash folder can be made beneath a regular file.
         h.file("data", "a file where the data directory should be");
     },
     {"--trash"},
     accounts(1, {"A1"}) + "0 files moved to trash.\n1 files could not be moved to trash.\n",
     "Cannot move to trash {root}/" + sv + "Old.lua: the home trash cannot be made or opened\n",
     1,
     {}},
    {"SomeMoveAndOneCannot",
     [](const fixture_tree& t, const fixture_tree&) {
         t.host({"Installed"}, {"WTF/Account/A1/SavedVariables/Old.lua", "WTF/Account/B2/SavedVariables/Old.lua"});
         // An immutable directory does not let go of its entries, so the file of A1 stays. The run
         // must carry on to B2 after that failure.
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

// The case name becomes the last part of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, TrashRun, ::testing::ValuesIn(trash_run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
