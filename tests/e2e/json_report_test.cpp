// The report as JSON Lines (--json), end to end: the built tool run on
// fixture trees, its standard output read by a real JSON parser (Python's,
// through tests/support/json_lines_check.py, which checks every line, key order,
// data object and the records' order, and that end holds the exit status)
// and compared record by record; what the tree holds afterwards is checked
// against the records: a file has a deleted or trashed record exactly when
// it is gone.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

// What the checker made of a stream: its exit status (0 when the stream
// holds and ends with status), its view (a line per record, data decoded,
// control characters as \xHH) and its faults.
struct checked {
    int status;
    std::string view;
    std::string faults;
};

checked check(const std::string& stream, int status, const std::string& keys = "")
{
    fixture_tree t;
    t.file("stream.jsonl", stream);
    std::string command = std::string(VARSWEEP_PYTHON " " JSON_LINES_CHECK " --status ") + std::to_string(status) +
                          " --view" + (keys.empty() ? "" : " --keys " + keys) + " " + shell_quoted(t.path("stream.jsonl")) +
                          " >" + shell_quoted(t.path("view")) + " 2>" + shell_quoted(t.path("faults"));
    int code = shell(command);
    return {code, slurp(t.path("view")), slurp(t.path("faults"))};
}

// Checks a run's standard output as a whole report with the run's own exit
// status, and returns its view.
std::string view_of(const run_result& r, const std::string& keys = "")
{
    checked c = check(r.out, r.status, keys);
    EXPECT_EQ(c.status, 0) << c.faults << r.out;
    return c.view;
}

// The README's example tree: three add-ons installed, four orphans in two
// accounts, and the files of installed add-ons beside them.
void readme_tree(const fixture_tree& t, const std::string& app = "App/")
{
    for (const char* addon : {"Base", "Chat", "Tracker"})
        t.dir(app + "Interface/AddOns/" + addon);
    for (const char* file : {"Alice/SavedVariables/Base.lua", "Alice/SavedVariables/Base_Options.lua",
                             "Alice/SavedVariables/OldTracker.lua", "Bob/SavedVariables/BASE_Chat.lua",
                             "Bob/SavedVariables/Chat.lua", "Bob/SavedVariables/Leftover.lua"})
        t.file(app + "WTF/Account/" + file);
}

std::string begin_line(bool dry_run, const char* action)
{
    return std::string("begin format=1 version=" VARSWEEP_VERSION_TEXT " installation={app} dry_run=") +
           (dry_run ? "true" : "false") + " action=" + action + "\n";
}

std::string file_line(const char* action, const std::string& account, const std::string& name,
                      const std::string& rest = "")
{
    std::string addon = name.substr(0, name.rfind(".lua"));
    return std::string("file action=") + action + " path={app}/WTF/Account/" + account + "/SavedVariables/" + name +
           " addon=" + addon + " account=" + account + rest + "\n";
}

std::string summary_line(int deleted, int would_delete, int trashed, int would_trash, int kept, int failed,
                         int skipped)
{
    return "summary deleted=" + std::to_string(deleted) + " would_delete=" + std::to_string(would_delete) +
           " trashed=" + std::to_string(trashed) + " would_trash=" + std::to_string(would_trash) +
           " kept=" + std::to_string(kept) + " failed=" + std::to_string(failed) +
           " skipped_directories=" + std::to_string(skipped) + "\n";
}

std::string end_line(int status)
{
    return "end status=" + std::to_string(status) + "\n";
}

std::string with_app(std::string text, const std::string& app)
{
    for (std::size_t at = 0; (at = text.find("{app}", at)) != std::string::npos; at += app.size())
        text.replace(at, 5, app);
    return text;
}

// The README's tree, dry and real, and with -q, -k and -g: every record of
// each run, in order. The real run removes exactly the files of its deleted
// records.
TEST(JsonReport, EveryRecordOfTheReadmeTree)
{
    const std::string alice_and_bob = "addons count=3\naccount name=Alice\n";
    struct tree_case {
        const char* name;
        std::vector<std::string> args;
        std::string view;
        std::set<std::string> left;
    };
    const std::set<std::string> everything = {
        "App/WTF/Account/Alice/SavedVariables/Base.lua",       "App/WTF/Account/Alice/SavedVariables/Base_Options.lua",
        "App/WTF/Account/Alice/SavedVariables/OldTracker.lua", "App/WTF/Account/Bob/SavedVariables/BASE_Chat.lua",
        "App/WTF/Account/Bob/SavedVariables/Chat.lua",         "App/WTF/Account/Bob/SavedVariables/Leftover.lua"};
    const std::set<std::string> installed_only = {"App/WTF/Account/Alice/SavedVariables/Base.lua",
                                                  "App/WTF/Account/Bob/SavedVariables/Chat.lua"};
    const tree_case cases[] = {
        {"DryRun",
         {"-n", "--json"},
         begin_line(true, "delete") + alice_and_bob + file_line("would_delete", "Alice", "Base_Options.lua") +
             file_line("would_delete", "Alice", "OldTracker.lua") + "account name=Bob\n" +
             file_line("would_delete", "Bob", "BASE_Chat.lua") + file_line("would_delete", "Bob", "Leftover.lua") +
             summary_line(0, 4, 0, 0, 0, 0, 0) + end_line(0),
         everything},
        {"RealRun",
         {"--json"},
         begin_line(false, "delete") + alice_and_bob + file_line("deleted", "Alice", "Base_Options.lua") +
             file_line("deleted", "Alice", "OldTracker.lua") + "account name=Bob\n" +
             file_line("deleted", "Bob", "BASE_Chat.lua") + file_line("deleted", "Bob", "Leftover.lua") +
             summary_line(4, 0, 0, 0, 0, 0, 0) + end_line(0),
         installed_only},
        // Kept files have a record in every run, dry or not.
        {"KeptInARealRun",
         {"--json", "-k", "Old*"},
         begin_line(false, "delete") + alice_and_bob + file_line("deleted", "Alice", "Base_Options.lua") +
             file_line("kept", "Alice", "OldTracker.lua") + "account name=Bob\n" +
             file_line("deleted", "Bob", "BASE_Chat.lua") + file_line("deleted", "Bob", "Leftover.lua") +
             summary_line(3, 0, 0, 0, 1, 0, 0) + end_line(0),
         {"App/WTF/Account/Alice/SavedVariables/Base.lua", "App/WTF/Account/Alice/SavedVariables/OldTracker.lua",
          "App/WTF/Account/Bob/SavedVariables/Chat.lua"}},
        // -q leaves out the file records and nothing else.
        {"Quiet",
         {"-q", "--json", "-k", "Old*"},
         begin_line(false, "delete") + alice_and_bob + "account name=Bob\n" + summary_line(3, 0, 0, 0, 1, 0, 0) +
             end_line(0),
         {"App/WTF/Account/Alice/SavedVariables/Base.lua", "App/WTF/Account/Alice/SavedVariables/OldTracker.lua",
          "App/WTF/Account/Bob/SavedVariables/Chat.lua"}},
        // -g: each file's size, and a record per add-on before the summary.
        {"ByAddon",
         {"-n", "-g", "--json", "-a", "Bob"},
         begin_line(true, "delete") + "addons count=3\naccount name=Bob\n" +
             file_line("would_delete", "Bob", "BASE_Chat.lua", " size=312") +
             file_line("would_delete", "Bob", "Leftover.lua", " size=10") +
             "addon name=BASE_Chat files=1 accounts=1 bytes=312\naddon name=Leftover files=1 accounts=1 bytes=10\n" +
             summary_line(0, 2, 0, 0, 0, 0, 0) + end_line(0),
         everything},
        // -g: every file record has its size, a kept file's too; the
        // overview counts only what went.
        {"ByAddonKeptInARealRun",
         {"-g", "--json", "-a", "Bob", "-k", "Left*"},
         begin_line(false, "delete") + "addons count=3\naccount name=Bob\n" +
             file_line("deleted", "Bob", "BASE_Chat.lua", " size=312") +
             file_line("kept", "Bob", "Leftover.lua", " size=10") +
             "addon name=BASE_Chat files=1 accounts=1 bytes=312\n" + summary_line(1, 0, 0, 0, 1, 0, 0) + end_line(0),
         {"App/WTF/Account/Alice/SavedVariables/Base.lua", "App/WTF/Account/Alice/SavedVariables/Base_Options.lua",
          "App/WTF/Account/Alice/SavedVariables/OldTracker.lua", "App/WTF/Account/Bob/SavedVariables/Chat.lua",
          "App/WTF/Account/Bob/SavedVariables/Leftover.lua"}},
    };
    for (const tree_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        readme_tree(t);
        t.file("App/WTF/Account/Bob/SavedVariables/BASE_Chat.lua", std::string(312, 'x'));
        t.file("App/WTF/Account/Bob/SavedVariables/Leftover.lua", std::string(10, 'x'));
        std::vector<std::string> args = c.args;
        args.push_back(real_path(t.path("App")));

        run_result r = run_tool(t.root(), args);

        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(view_of(r), with_app(c.view, real_path(t.path("App"))));
        EXPECT_EQ(t.files(), c.left);
    }
}

// The README's examples of --json are what the tool writes: each command
// there, run on the README's tree at /home/me/App (here, a fixture's App),
// writes exactly the records shown, byte for byte but for the path.
TEST(JsonReport, ReadmeExamplesAreTheRealOutput)
{
    std::ifstream in(VARSWEEP_SOURCE_DIR "/README.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    int examples = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string prompt = "    $ varsweep ";
        const std::string app = " /home/me/App";
        if (lines[i].rfind(prompt, 0) != 0 || lines[i].find("--json") == std::string::npos ||
            !ends_with(lines[i], app))
            continue;
        SCOPED_TRACE(lines[i]);
        std::string expected;
        for (std::size_t k = i + 1; k < lines.size() && lines[k].rfind("    {", 0) == 0; ++k)
            expected += lines[k].substr(4) + "\n";
        std::vector<std::string> args;
        std::istringstream words(lines[i].substr(prompt.size(), lines[i].size() - prompt.size() - app.size()));
        for (std::string word; words >> word;)
            args.push_back(word);
        fixture_tree t;
        readme_tree(t);
        std::string root = real_path(t.path("App"));
        args.push_back(root);

        run_result r = run_tool(t.root(), args);

        std::string out = r.out;
        for (std::size_t at = 0; (at = out.find(root, at)) != std::string::npos;)
            out.replace(at, root.size(), "/home/me/App");
        EXPECT_EQ(out, expected);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(check(r.out, r.status).status, 0);
        ++examples;
    }
    EXPECT_GE(examples, 2) << "the README's dry run and real run with --json";
}

// Every name round-trips: a line feed stays inside its string, a name that
// is not UTF-8 is its exact bytes in base64, an account's name too.
TEST(JsonReport, NamesRoundTrip)
{
    fixture_tree t;
    t.dir("App/Interface/AddOns/Installed");
    t.file("App/WTF/Account/A/SavedVariables/Left\nover.lua");
    t.file("App/WTF/Account/A/SavedVariables/Caf\xE9.lua");
    t.file("App/WTF/Account/A/SavedVariables/Esc\x1B[31m\xC2\x9B.lua");
    t.file("App/WTF/Account/B\xE9/SavedVariables/Old.lua");
    std::string app = real_path(t.path("App"));

    run_result r = run_tool(t.root(), {"--json", app});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(view_of(r, "name,path,addon,account"),
              with_app("begin\naddons\naccount name=A\n"
                       "file path:bytes={app}/WTF/Account/A/SavedVariables/Caf\\xE9.lua addon:bytes=Caf\\xE9 account=A\n"
                       "file path={app}/WTF/Account/A/SavedVariables/Esc\\x1B[31m\\xC2\\x9B.lua addon=Esc\\x1B[31m\\xC2\\x9B "
                       "account=A\n"
                       "file path={app}/WTF/Account/A/SavedVariables/Left\\x0Aover.lua addon=Left\\x0Aover account=A\n"
                       "account name:bytes=B\\xE9\n"
                       "file path:bytes={app}/WTF/Account/B\\xE9/SavedVariables/Old.lua addon=Old account:bytes=B\\xE9\n"
                       "summary\nend\n",
                       app));
    // The escape and the C1 control are escaped: no raw control is on any
    // line, and each record is one line.
    EXPECT_NE(r.out.find("Left\\nover.lua"), std::string::npos);
    EXPECT_NE(r.out.find("Esc\\u001b[31m\\u009b.lua"), std::string::npos);
    EXPECT_EQ(lines_of(r.out).size(), 10u);
    EXPECT_EQ(t.files(), std::set<std::string>{});
}

// Problems are records beside their lines on standard error: a directory
// that cannot be read (its errno name), a path too long to follow, an
// account pattern that matches nothing.
TEST(JsonReport, ProblemsAreRecords)
{
    {
        SCOPED_TRACE("unreadable");
        fixture_tree t;
        t.host({"Installed"}, {sv + "Old.lua"});
        t.dir("WTF/Account/A/Broken");
        std::string root = real_path(t.root());
        run_result r = run_tool(t.root(), {"--json"}, with_shim({"VARSWEEP_FAIL_LISTING=Broken:0"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Cannot read directory " + root + "/WTF/Account/A/Broken: Input/output error\n");
        EXPECT_NE(r.out.find("{\"type\":\"problem\",\"message\":{\"text\":\"Cannot read directory " + root +
                             "/WTF/Account/A/Broken: Input/output error\"},\"path\":{\"text\":\"" + root +
                             "/WTF/Account/A/Broken\"},\"reason\":\"Input/output error\",\"code\":\"EIO\"}\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(view_of(r, "skipped_directories").find("summary skipped_directories=1\n"), std::string::npos);
    }
    {
        SCOPED_TRACE("no account matches");
        fixture_tree t;
        t.host({"Installed"}, {sv + "Old.lua"});
        run_result r = run_tool(t.root(), {"--json", "-a", "Nobody*"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "No account matches Nobody*\n");
        EXPECT_EQ(view_of(r, "message,pattern,status"),
                  "begin\naddons\nproblem message=No account matches Nobody* pattern=Nobody*\nend status=1\n");
        EXPECT_TRUE(t.exists(sv + "Old.lua"));
    }
    {
        SCOPED_TRACE("path too long");
        fixture_tree t;
        t.host({"Installed"}, {sv + "Old.lua"});
        // Twenty-five folders of 200 letters below the account: deeper than
        // a path reaches.
        std::string level(200, 'd');
        ASSERT_EQ(shell(VARSWEEP_PYTHON " -c 'import os, sys\nfd = os.open(sys.argv[1], os.O_RDONLY)\n"
                        "for i in range(25):\n    os.mkdir(sys.argv[2], dir_fd=fd)\n"
                        "    fd = os.open(sys.argv[2], os.O_RDONLY, dir_fd=fd)' " +
                        shell_quoted(t.path("WTF/Account/A")) + " " + level),
                  0);
        run_result r = run_tool(t.root(), {"--json"});
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.err.rfind("Path too long, skipped: ", 0), 0u) << r.err;
        std::string path = r.err.substr(24, r.err.size() - 25);
        std::string view = view_of(r, "message,path,action,skipped_directories");
        EXPECT_NE(view.find("problem message=Path too long, skipped: " + path + " path=" + path + "\n"),
                  std::string::npos)
            << view;
        EXPECT_NE(view.find("summary skipped_directories=1\n"), std::string::npos) << view;
        EXPECT_FALSE(t.exists(sv + "Old.lua"));
        EXPECT_EQ(shell("rm -rf " + shell_quoted(t.path("WTF/Account/A/" + level))), 0);
    }
}

// A fixed directory that cannot be opened: the lines for people say "No
// addons found." or "No accounts found." before the count; the stream has
// only its records (begin, the count, the problem beside its line on
// standard error, the summary where the run got that far, end), every line
// of it JSON. Nothing is deleted.
TEST(JsonReport, UnopenedFixedDirectoryIsRecordsOnly)
{
    struct unopened_case {
        const char* name;
        // The directory nobody may not read.
        std::string locked;
        std::string err;
        std::string view;
    };
    const unopened_case cases[] = {
        {"add-ons directory", "Interface/AddOns", "Cannot read addons directory\n",
         "begin\naddons count=0\nproblem message=Cannot read addons directory\nend status=1\n"},
        {"account data directory", "WTF/Account", "Cannot read account data directory\n",
         "begin\naddons count=1\nproblem message=Cannot read account data directory\nsummary deleted=0 "
         "skipped_directories=1\nend status=1\n"},
    };
    if (lacks_root("an unprivileged user made with setpriv"))
        return;
    for (const unopened_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        t.host({"Installed"}, {sv + "Old.lua"});
        // Root reads every directory; an ordinary user is what makes it fail.
        ASSERT_EQ(shell("chmod a+rx " + shell_quoted(t.root()) + " && chmod 0311 " + shell_quoted(t.path(c.locked))),
                  0);

        run_result r = run_tool(t.root(), {"--json"}, as_nobody());

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(view_of(r, "count,message,deleted,skipped_directories,status"), c.view);
        EXPECT_TRUE(t.exists(sv + "Old.lua"));
    }
}

// Before the run begins (the start-up checks) and on a refused command line
// standard output stays empty: the lines on standard error and the status
// are those of a run without --json. -h and -V answer in text.
TEST(JsonReport, NothingBeforeTheRunBegins)
{
    struct early_case {
        const char* name;
        std::vector<std::string> args;
        bool addons;
        int status;
        std::string err;
        bool text_out;
    };
    const early_case cases[] = {
        {"NoAddonsDirectory", {"--json"}, false, 1, "Cannot find addons directory\n", false},
        {"CannotEnter", {"--json", "Missing"}, true, 1, "Cannot open directory Missing: No such file or directory\n",
         false},
        {"Refused", {"--json", "-x"}, true, 2, "varsweep: unknown option: -x\n" + usage_line + try_line, false},
        {"RefusedWithNAndI", {"--json", "-n", "-i"}, true, 2,
         "varsweep: --interactive and --dry-run cannot be used together\n" + usage_line + try_line, false},
        {"Help", {"--json", "-h"}, true, 0, "", true},
        {"Version", {"-V", "--json"}, true, 0, "", true},
    };
    for (const early_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        if (c.addons)
            t.host({"Installed"}, {sv + "Old.lua"});
        else
            t.file(sv + "Old.lua");
        run_result r = run_tool(t.root(), c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        if (c.text_out) {
            run_result plain = run_tool(t.root(), {c.args[0] == "--json" ? c.args[1] : c.args[0]});
            EXPECT_EQ(r.out, plain.out);
        } else {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_TRUE(t.exists(sv + "Old.lua"));
    }
}

// What the driver of run_answering_records does once the question's record
// has come: runs while_waiting (a shell command), then sends signal (with
// standard input left open) or else writes answer and closes standard
// input ("" is the end of input at once). With input_from set, standard
// input is that path opened for reading instead (a directory: a read that
// fails), and nothing is written.
struct at_question {
    std::string answer;
    std::string while_waiting = "";
    int signal = 0;
    std::string input_from = "";
};

// Runs the tool in cwd as a program driving it would: reads its records
// until the question's, only then does what at says, and reads the rest. A
// question that never came leaves the input open, and the run waiting,
// until the tool ends.
run_result run_answering_records(const std::string& cwd, const std::vector<std::string>& args, const at_question& at,
                                 const std::vector<std::string>& env)
{
    fixture_tree files;
    files.file("driver.py", "import os, subprocess, sys\n"
                            "answer, while_waiting, signal, input_from, out_path, err_path = sys.argv[1:7]\n"
                            "stdin = os.open(input_from, os.O_RDONLY) if input_from else subprocess.PIPE\n"
                            "p = subprocess.Popen(sys.argv[7:], stdin=stdin, stdout=subprocess.PIPE,\n"
                            "                     stderr=open(err_path, 'wb'))\n"
                            "out = b''\n"
                            "while True:\n"
                            "    line = p.stdout.readline()\n"
                            "    out += line\n"
                            "    if not line or b'\"type\":\"question\"' in line:\n"
                            "        break\n"
                            "if while_waiting:\n"
                            "    subprocess.run(while_waiting, shell=True, check=True)\n"
                            "if int(signal):\n"
                            "    p.send_signal(int(signal))\n"
                            "elif p.stdin is not None:\n"
                            "    p.stdin.write(answer.encode())\n"
                            "    p.stdin.close()\n"
                            "out += p.stdout.read()\n"
                            "open(out_path, 'wb').write(out)\n"
                            "sys.exit(p.wait())\n");
    std::string command = "cd " + shell_quoted(cwd) + " && " VARSWEEP_PYTHON " " + shell_quoted(files.path("driver.py")) +
                          " " + shell_quoted(at.answer) + " " + shell_quoted(at.while_waiting) + " " +
                          std::to_string(at.signal) + " " + shell_quoted(at.input_from) + " " +
                          shell_quoted(files.path("out")) + " " + shell_quoted(files.path("err")) + " env";
    for (const std::string& e : env)
        command += " " + shell_quoted(e);
    command += " " + shell_quoted(tool_binary());
    for (const std::string& a : args)
        command += " " + shell_quoted(a);
    run_result r;
    r.status = shell(command);
    r.out = slurp(files.path("out"));
    r.err = slurp(files.path("err"));
    return r;
}

// -i with --json: the question is a record, answered on standard input;
// nothing of it goes to standard error. An answer record is written only
// for a line that was read: the end of input, a read that fails and a stop
// signal at the prompt write none. After a yes the second pass has its own
// begin, or, where the installation is no longer the directory shown, its
// problem and end; after a no, nothing is deleted.
TEST(JsonReport, InteractiveAnsweredYesAndNo)
{
    struct answer_case {
        const char* name;
        std::vector<std::string> extra;
        at_question at;
        std::string view;
        int status;
        std::string err;
        // What is left in the root afterwards.
        std::set<std::string> left;
    };
    const std::string app_sv = "App/" + sv;
    const std::set<std::string> deleted = {app_sv + "Installed.lua"};
    const std::set<std::string> kept = {app_sv + "Installed.lua", app_sv + "Old.lua"};
    const std::string dry = begin_line(true, "delete") + "addons count=1\naccount name=A\n" +
                            file_line("would_delete", "A", "Old.lua") + summary_line(0, 1, 0, 0, 0, 0, 0);
    const std::string asked = dry + "question count=1 text=Delete 1 file?\n";
    const std::string dry_trash = begin_line(true, "trash") + "addons count=1\naccount name=A\n" +
                                  file_line("would_trash", "A", "Old.lua") + summary_line(0, 0, 0, 1, 0, 0, 0);
    const std::string moved = "Installation {app} is no longer the directory that was shown; nothing deleted";
    const answer_case cases[] = {
        {"Yes", {}, {"y\n"},
         asked + "answer yes=true\n" + begin_line(false, "delete") + "addons count=1\naccount name=A\n" +
             file_line("deleted", "A", "Old.lua") + summary_line(1, 0, 0, 0, 0, 0, 0) + end_line(0),
         0, "", deleted},
        // A last line without its line feed is still a line.
        {"YesWithoutLineFeed", {}, {"y"},
         asked + "answer yes=true\n" + begin_line(false, "delete") + "addons count=1\naccount name=A\n" +
             file_line("deleted", "A", "Old.lua") + summary_line(1, 0, 0, 0, 0, 0, 0) + end_line(0),
         0, "", deleted},
        {"No", {}, {"n\n"}, asked + "answer yes=false\n" + end_line(0), 0, "", kept},
        {"EndOfInput", {}, {""}, asked + end_line(0), 0, "", kept},
        {"FailedRead", {}, {.answer = "", .input_from = "/"}, asked + end_line(0), 0, "", kept},
        {"StopSignal", {}, {.answer = "", .signal = SIGINT},
         asked + "problem message=Interrupted\n" + end_line(128 + SIGINT), 128 + SIGINT, "Interrupted\n", kept},
        {"TrashNo", {"-t"}, {"no\n"},
         dry_trash + "question count=1 text=Move 1 file to the trash?\nanswer yes=false\n" + end_line(0), 0, "", kept},
        {"MovedWhileItWaited", {}, {.answer = "y\n", .while_waiting = "mv App App.old"},
         asked + "answer yes=true\nproblem message=" + moved + " path={app}\n" + end_line(1), 1, moved + "\n",
         {"App.old/" + sv + "Installed.lua", "App.old/" + sv + "Old.lua"}},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        fixture_tree home;
        t.dir("App/Interface/AddOns/Installed");
        t.file(app_sv + "Old.lua");
        t.file(app_sv + "Installed.lua");
        std::string app = real_path(t.path("App"));
        std::vector<std::string> args = {"-i", "--json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back("App");
        run_result r =
            run_answering_records(t.root(), args, c.at, {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.path("data")});

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, with_app(c.err, app));
        EXPECT_EQ(view_of(r), with_app(c.view, app));
        EXPECT_EQ(t.files(), c.left);
    }
}

// --trash: each record names where its file went in the trash, and the
// file is there; a directory that took the file's place and could not be
// moved back is left_in_trash, with its place in the trash too; a file no
// trash can take is failed with the trash's own words for why, which have
// no system code.
TEST(JsonReport, TrashRecordsNameTheirPlaceInTheTrash)
{
    struct trash_case {
        const char* name;
        // The fault library's settings.
        std::vector<std::string> shim;
        // HOME and XDG_DATA_HOME are left unset.
        bool no_home;
        // The file record's action and its keys after account=A; "{data}"
        // is the home trash's data folder.
        const char* action;
        std::string rest;
        int status;
        std::string err;
        // Something named Old.lua is in the home trash afterwards.
        bool in_trash;
    };
    const trash_case cases[] = {
        {"Trashed", {}, false, "trashed", " trash_path={data}/Trash/files/Old.lua", 0, "", true},
        {"LeftInTrash", {"VARSWEEP_DIR_AT_RENAME=Old.lua:taken"}, false, "left_in_trash",
         " trash_path={data}/Trash/files/Old.lua reason=File exists code=EEXIST", 1,
         "Cannot move back from the trash: {data}/Trash/files/Old.lua: File exists\n", true},
        {"HomeUnset", {}, true, "failed", " reason=it belongs in the home trash, and HOME is not set", 1,
         "Cannot move to trash {app}/" + sv + "Old.lua: it belongs in the home trash, and HOME is not set\n", false},
    };
    for (const trash_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        fixture_tree home;
        t.host({"Installed"}, {sv + "Old.lua", sv + "Installed.lua"});
        std::string root = real_path(t.root());
        std::string data = real_path(home.root()) + "/data";
        auto with_data = [&](std::string text) {
            for (std::size_t at; (at = text.find("{data}")) != std::string::npos;)
                text.replace(at, 6, data);
            return with_app(text, root);
        };
        run_options options = with_shim(c.shim);
        if (c.no_home) {
            // Without HOME a file on the root's file system belongs in the
            // home trash; elsewhere a trash at its own file system's top
            // would take it.
            struct stat tree_st, root_st;
            ASSERT_EQ(stat(root.c_str(), &tree_st), 0);
            ASSERT_EQ(stat("/", &root_st), 0);
            if (tree_st.st_dev != root_st.st_dev)
                GTEST_SKIP() << "this case needs TMPDIR on the root's file system";
            options.launcher = {"env", "-u", "HOME", "-u", "XDG_DATA_HOME"};
        } else {
            options.env.push_back("HOME=" + home.root());
            options.env.push_back("XDG_DATA_HOME=" + home.path("data"));
        }

        run_result r = run_tool(t.root(), {"--json", "--trash"}, options);

        bool moved = c.status == 0;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, with_data(c.err));
        EXPECT_EQ(view_of(r), with_data(begin_line(false, "trash") + "addons count=1\naccount name=A\n" +
                                        file_line(c.action, "A", "Old.lua", c.rest) +
                                        summary_line(0, 0, moved ? 1 : 0, 0, 0, moved ? 0 : 1, 0) +
                                        end_line(c.status)));
        EXPECT_EQ(t.exists(sv + "Old.lua"), !moved);
        EXPECT_EQ(home.exists("data/Trash/files/Old.lua"), c.in_trash);
    }
}

// An interrupt stops the run after the file in hand: the records of what
// was deleted, a problem record, and end with the signal's status.
TEST(JsonReport, InterruptEndsWithItsStatus)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        fixture_tree t;
        t.host({"Installed"}, {sv + "A.lua", sv + "B.lua", sv + "C.lua", sv + "D.lua"});

        run_result r = run_tool(t.root(), {"--json"}, with_shim({"VARSWEEP_INTERRUPT_AFTER=2:" + std::to_string(signal)}));

        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(r.err, "Interrupted\n");
        EXPECT_EQ(view_of(r, "action,path,message,status"),
                  with_app("begin action=delete\naddons\naccount\nfile action=deleted path={app}/" + sv +
                               "A.lua\nfile action=deleted path={app}/" + sv +
                               "B.lua\nproblem message=Interrupted\nend status=" + std::to_string(128 + signal) + "\n",
                           real_path(t.root())));
        EXPECT_TRUE(t.exists(sv + "C.lua"));
        EXPECT_TRUE(t.exists(sv + "D.lua"));
    }
}

// A file that cannot be deleted (immutable) is one failed record with its
// errno name, not also a problem record; -q keeps it, as it keeps the
// problem line. The exit status is 1.
TEST(JsonReport, FailedDeletionIsOneRecord)
{
    if (lacks_root("chattr +i"))
        return;
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        fixture_tree t;
        t.host({"Installed"}, {sv + "Locked.lua", sv + "Old.lua"});
        if (shell("chattr +i " + shell_quoted(t.path(sv + "Locked.lua")) + " 2>/dev/null") != 0)
            return machine_refuses("this file system cannot make a file immutable");
        std::string root = real_path(t.root());
        std::vector<std::string> args = {"--json"};
        if (quiet)
            args.push_back("-q");

        run_result r = run_tool(t.root(), args);

        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Cannot delete " + root + "/" + sv + "Locked.lua: Operation not permitted\n");
        std::string failed = file_line("failed", "A", "Locked.lua", " reason=Operation not permitted code=EPERM");
        EXPECT_EQ(view_of(r), with_app(begin_line(false, "delete") + "addons count=1\naccount name=A\n" + failed +
                                           (quiet ? "" : file_line("deleted", "A", "Old.lua")) +
                                           summary_line(1, 0, 0, 0, 0, 1, 0) + end_line(1),
                                       root));
        EXPECT_TRUE(t.exists(sv + "Locked.lua"));
        EXPECT_FALSE(t.exists(sv + "Old.lua"));
    }
}

// A file gone before it could be deleted (the host rewrote it) was not
// removed here: no record says it was.
TEST(JsonReport, NoDeletedRecordForAFileNotRemoved)
{
    fixture_tree t;
    t.host({"Installed"}, {sv + "A.lua", sv + "B.lua"});

    run_result r = run_tool(t.root(), {"--json"}, with_shim({"VARSWEEP_VANISH=A.lua"}));

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(view_of(r, "action,path,deleted"),
              with_app("begin action=delete\naddons\naccount\nfile action=deleted path={app}/" + sv +
                           "B.lua\nsummary deleted=1\nend\n",
                       real_path(t.root())));
}

// Standard output through a shell: the report into reader, the status of
// the tool.
struct piped {
    int status;
    std::string err;
};

piped run_into(const fixture_tree& t, const std::string& args, const std::string& reader,
               const std::vector<std::string>& env = {})
{
    std::string assignments;
    for (const std::string& e : env)
        assignments += shell_quoted(e) + " ";
    std::string command = "cd " + shell_quoted(t.root()) + " && " + assignments + shell_quoted(tool_binary()) + " " + args +
                          " 2>" + shell_quoted(t.root() + "-err") + " " + reader + "; exit ${PIPESTATUS[0]}";
    piped p{shell("bash -c " + shell_quoted(command)), slurp(t.root() + "-err")};
    shell("rm -f " + shell_quoted(t.root() + "-err"));
    return p;
}

// The reader of a dry run may stop when it has read enough: the run ends
// there, status 0, nothing said. A run that deletes into a reader that goes
// stops and says so, and names the file deleted whose record it did not
// take.
TEST(JsonReport, GoneReaderOfADryRun)
{
    for (bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "real run");
        fixture_tree t;
        std::vector<std::string> files;
        for (int i = 0; i < 3000; ++i)
            files.push_back(sv + "Orphan" + std::to_string(10000 + i) + ".lua");
        t.host({"Installed"}, files);

        piped p = run_into(t, dry ? "-n --json" : "--json", "| head -3 >/dev/null");

        EXPECT_EQ(p.status, dry ? 0 : 1);
        std::size_t left = t.files().size();
        if (dry) {
            EXPECT_EQ(p.err, "");
            EXPECT_EQ(left, 3000u);
        } else {
            // The file whose record the reader did not take is gone, and
            // named.
            const std::string failed = "Cannot write report: Broken pipe\n";
            const std::string lost = " was deleted; its report line could not be written\n";
            const std::string dir = t.root() + "/" + sv;
            ASSERT_TRUE(p.err.starts_with(failed + dir) && p.err.ends_with(lost)) << p.err;
            std::string name = p.err.substr(failed.size() + dir.size(), p.err.size() - failed.size() - dir.size() - lost.size());
            EXPECT_FALSE(t.exists(sv + name)) << name;
            EXPECT_EQ(name.find('\n'), std::string::npos) << name;
            EXPECT_GT(left, 1500u);
        }
    }
}

// A write to standard output that fails once, the stream taking lines
// again afterwards: the run stops after the file whose record failed, which
// standard error names, and the stream says why and ends with the exit
// status. The record whose write failed is not written again, the
// Interrupted problem's neither.
TEST(JsonReport, FailedWriteWhereWritingStillWorks)
{
    struct failed_write_case {
        const char* name;
        std::vector<std::string> shim;
        int status;
        std::string err;
        // The records after the first file's, before end.
        std::string rest;
        // The files the run deleted.
        std::set<std::string> gone;
    };
    const std::string failure =
        "problem message=Cannot write report: Input/output error reason=Input/output error code=EIO\n";
    const failed_write_case cases[] = {
        // The fifth write is the second file's record, after begin, addons,
        // the account and the first file.
        {"RecordOfAFile",
         {"VARSWEEP_WRITE_FAULT=5:0:" + std::to_string(EIO)},
         1,
         "Cannot write report: Input/output error\n{root}/" + sv + "B.lua was deleted; its report line could not be written\n",
         failure,
         {sv + "A.lua", sv + "B.lua"}},
        // Stopped after the second file: the sixth write is the Interrupted
        // problem's record, after the second file's.
        {"InterruptedRecord",
         {"VARSWEEP_INTERRUPT_AFTER=2:" + std::to_string(SIGINT), "VARSWEEP_WRITE_FAULT=6:0:" + std::to_string(EIO)},
         128 + SIGINT,
         "Interrupted\nCannot write report: Input/output error\n",
         "file action=deleted path={app}/" + sv + "B.lua\n" + failure,
         {sv + "A.lua", sv + "B.lua"}},
    };
    for (const failed_write_case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture_tree t;
        t.host({"Installed"}, {sv + "A.lua", sv + "B.lua", sv + "C.lua"});

        run_result r = run_tool(t.root(), {"--json"}, with_shim(c.shim));

        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, with_root(c.err, t.root()));
        EXPECT_EQ(view_of(r, "action,path,message,reason,code,status"),
                  with_app("begin action=delete\naddons\naccount\nfile action=deleted path={app}/" + sv + "A.lua\n" +
                               c.rest + end_line(c.status),
                           real_path(t.root())));
        for (const char* name : {"A.lua", "B.lua", "C.lua"})
            EXPECT_EQ(t.exists(sv + name), c.gone.count(sv + name) == 0) << name;
    }
}

} // namespace
