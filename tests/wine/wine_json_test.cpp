// The report as JSON Lines (--json) of the Windows executable under Wine:
// the records it makes on Windows, read back by the stream checker
// (tests/support/json_lines_check.py) and compared record by record. Paths are in
// their Windows form, every name is text (the process code page is UTF-8),
// a failed file's code is the Windows error number, and a dry run's
// records are those of the native build. The trash's records are not made
// here: Wine offers no Recycle Bin that --trash accepts (see
// TrashIsRefusedWhereTheRecycleBinCannotBeReached), so they are the native
// suite's alone, and the Recycle Bin never tells a trash_path.

#include "fixture.h"
#include "../../src/version.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

run_result run_json_under_wine(const fixture_tree& tree, const std::vector<std::string>& args)
{
    return run_tool(tree.root(), args, {{"timeout", "-k", "5", "120", VARSWEEP_WINE}, {}});
}

// The checker's view of a run's standard output (a line per record, data
// decoded), once the stream holds as a whole report with the run's status.
std::string view_of(const run_result& r, const std::string& keys = "")
{
    fixture_tree t;
    t.file("stream.jsonl", r.out);
    std::string command = std::string(VARSWEEP_PYTHON " " JSON_LINES_CHECK " --status ") + std::to_string(r.status) +
                          " --view" + (keys.empty() ? "" : " --keys " + keys) + " '" + t.path("stream.jsonl") +
                          "' >'" + t.path("view") + "' 2>'" + t.path("faults") + "'";
    EXPECT_EQ(shell(command), 0) << slurp(t.path("faults")) << r.out;
    return slurp(t.path("view"));
}

// The view expected, written with '/' and "{root}": the tree's root as Wine
// names it (drive Z:), every '/' a backslash, which the view doubles.
std::string windows_view(const std::string& expected, const fixture_tree& tree)
{
    std::string root = "Z:" + tree.root();
    std::string view;
    for (char c : with_root(expected, root)) {
        if (c == '/')
            view += "\\\\";
        else
            view += c;
    }
    return view;
}

// A dry run and a real run of a small tree, with -g, -q and a keep
// pattern: every record in its Windows form, sizes from the listing, the
// files gone exactly those of the deleted records.
TEST(WineJson, RecordsOfDryAndRealRuns)
{
    struct run_case {
        const char* name;
        std::vector<std::string> args;
        std::string view;
        std::set<std::string> left;
    };
    const std::string begin = "begin format=1 version=" VARSWEEP_VERSION_TEXT " installation={root} dry_run=";
    const std::string file = " path={root}/" + sv;
    const run_case cases[] = {
        {"DryRunByAddon",
         {"-n", "-g", "--json"},
         begin + "true action=delete\naddons count=1\naccount name=A\n"
             "file action=would_delete" + file + "Caf\xC3\xA9.lua addon=Caf\xC3\xA9 account=A size=3\n"
             "file action=would_delete" + file + "Old.lua addon=Old account=A size=10\n"
             "addon name=Caf\xC3\xA9 files=1 accounts=1 bytes=3\naddon name=Old files=1 accounts=1 bytes=10\n"
             "summary deleted=0 would_delete=2 trashed=0 would_trash=0 kept=0 failed=0 skipped_directories=0\n"
             "end status=0\n",
         {sv + "Caf\xC3\xA9.lua", sv + "Installed.lua", sv + "Old.lua"}},
        {"RealRunKeeping",
         {"--json", "-k", "Old"},
         begin + "false action=delete\naddons count=1\naccount name=A\n"
             "file action=deleted" + file + "Caf\xC3\xA9.lua addon=Caf\xC3\xA9 account=A\n"
             "file action=kept" + file + "Old.lua addon=Old account=A\n"
             "summary deleted=1 would_delete=0 trashed=0 would_trash=0 kept=1 failed=0 skipped_directories=0\n"
             "end status=0\n",
         {sv + "Installed.lua", sv + "Old.lua"}},
        {"QuietRun",
         {"-q", "--json"},
         begin + "false action=delete\naddons count=1\naccount name=A\n"
             "summary deleted=2 would_delete=0 trashed=0 would_trash=0 kept=0 failed=0 skipped_directories=0\n"
             "end status=0\n",
         {sv + "Installed.lua"}},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        t.host({"Installed"}, {sv + "Installed.lua"});
        t.file(sv + "Old.lua", std::string(10, 'x'));
        t.file(sv + "Caf\xC3\xA9.lua", "abc");

        run_result r = run_json_under_wine(t, c.args);

        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // "/" in the file names' folders only; the names hold none.
        EXPECT_EQ(view_of(r), windows_view(c.view, t));
        EXPECT_EQ(t.files(), c.left);
    }
}

// Problems on Windows: an account pattern matching nothing is a record; a
// start-up check writes no JSON.
TEST(WineJson, ProblemsAndTheStartUpChecks)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    run_result r = run_json_under_wine(t, {"--json", "-a", "Nobody"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No account matches Nobody\n");
    EXPECT_EQ(view_of(r, "message,pattern,status"),
              "begin\naddons\nproblem message=No account matches Nobody pattern=Nobody\nend status=1\n");

    fixture_tree bare;
    bare.file(sv + "Old.lua");
    run_result early = run_json_under_wine(bare, {"--json"});
    EXPECT_EQ(early.status, 1);
    EXPECT_EQ(early.out, "");
    EXPECT_EQ(early.err, "Cannot find addons directory\n");
    EXPECT_TRUE(t.exists(sv + "Old.lua"));
}

// A read-only file cannot be deleted on Windows: one failed record whose
// code is the Windows error number (5, access denied), and exit status 1.
TEST(WineJson, ReadOnlyFileIsOneFailedRecordWithTheWindowsCode)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "Locked.lua"});
    ASSERT_EQ(shell("chmod 0444 '" + t.path(sv + "Locked.lua") + "'"), 0);

    run_result r = run_json_under_wine(t, {"--json"});

    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot delete "), std::string::npos) << r.err;
    EXPECT_EQ(view_of(r, "action,path,code,failed"),
              windows_view("begin action=delete\naddons\naccount\nfile action=failed path={root}/" + sv +
                               "Locked.lua code=5\nsummary failed=1\nend\n",
                           t));
    EXPECT_TRUE(t.exists(sv + "Locked.lua"));
}

// A file whose deletion the system took without an error but kept (Wine
// does so where Linux refuses: an immutable file): one failed record whose
// reason says so and which has no code, since the system gave none.
TEST(WineJson, FileKeptAfterADeletionWithoutErrorIsAFailedRecordWithoutACode)
{
    if (lacks_root("chattr +i"))
        return;
    fixture_tree t;
    t.host({"Installed"}, {sv + "Stuck.lua"});
    if (shell("chattr +i '" + t.path(sv + "Stuck.lua") + "' 2>/dev/null") != 0)
        return machine_refuses("this file system cannot make a file immutable");

    run_result r = run_json_under_wine(t, {"--json"});

    const std::string reason = "The system reported the file deleted, but it is still there";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Cannot delete ", 0), 0u) << r.err;
    EXPECT_TRUE(ends_with(r.err, "\\SavedVariables\\Stuck.lua: " + reason + "\n")) << r.err;
    EXPECT_EQ(view_of(r, "action,path,reason,code,failed"),
              windows_view("begin action=delete\naddons\naccount\nfile action=failed path={root}/" + sv +
                               "Stuck.lua reason=" + reason + "\nsummary failed=1\nend\n",
                           t));
    EXPECT_TRUE(t.exists(sv + "Stuck.lua"));
}

} // namespace
