// The dry run of --trash against the real run right after it: for every
// way the trash can be unusable that can be seen without writing (HOME, the
// trash folders, their kind, owner and mode, the folder a missing one would
// be made in, the trash of another file system or of a bind mount), the dry
// run writes the very problem lines the real run then writes, with the same
// exit status; the question of -i -t counts only the files the real run
// then moves; and neither the dry run nor the question makes or changes
// anything on disk.

#include "fixture.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
const std::string sv = "WTF/Account/A1/SavedVariables/";
const std::string other_sv = "WTF/Account/B2/SavedVariables/";

// Mounts made for one case, unmounted in the reverse order when it ends.
class mount_list {
public:
    mount_list() = default;
    mount_list(const mount_list&) = delete;
    mount_list& operator=(const mount_list&) = delete;
    ~mount_list()
    {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            shell("umount -l " + shell_quoted(*it) + " >/dev/null 2>&1");
    }

    // A tmpfs at path (made when missing), with the mount's options.
    void tmpfs(const std::string& path, const std::string& options = "mode=0755")
    {
        fs::create_directories(path);
        add(path, "mount -t tmpfs -o " + options + " varsweep-test " + shell_quoted(path));
    }
    // The folder from seen at to as well (both made when missing).
    void bind(const std::string& from, const std::string& to)
    {
        fs::create_directories(from);
        fs::create_directories(to);
        add(to, "mount --bind " + shell_quoted(from) + " " + shell_quoted(to));
    }
    bool failed() const { return failed_; }

private:
    void add(const std::string& path, const std::string& command)
    {
        if (shell(command + " >/dev/null 2>&1") == 0)
            mounted_.push_back(path);
        else
            failed_ = true;
    }
    std::vector<std::string> mounted_;
    bool failed_ = false;
};

struct foresight_case {
    const char* name;
    // Makes the installation tree (with one orphan per account) and the
    // user's home home, and spoils the trash; mounts go to mounts.
    std::function<void(const fixture_tree& tree, const fixture_tree& home, mount_list& mounts)> setup;
    // The environment, "{root}" and "{home}" standing for the trees;
    // unset names what the run must not have at all.
    std::vector<std::string> env;
    std::vector<std::string> unset;
    // What both runs write on standard error, and how many files the real
    // run moves (which the question of -i -t asks about).
    std::string err;
    int moved;
    // Run as nobody, who then owns both trees unless setup says otherwise.
    bool unprivileged = false;
    // Needs root for a mount or chattr.
    bool needs_root = false;
};

void PrintTo(const foresight_case& c, std::ostream* os) { *os << c.name; }

std::string with_trees(std::string text, const fixture_tree& tree, const fixture_tree& home)
{
    text = with_root(text, tree.root());
    const std::string mark = "{home}";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + home.root().size()))
        text.replace(at, mark.size(), home.root());
    return text;
}

// Every entry below root, root included, with its kind, mode, owner and
// (for a directory, whose entries it tells) its modification time: what a
// run that makes nothing leaves as it was.
std::vector<std::string> entries_below(const std::string& root)
{
    std::vector<std::string> found;
    auto note = [&](const fs::path& p) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            found.push_back(p.string() + " (gone)");
            return;
        }
        std::string line = p.string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid);
        if (S_ISDIR(st.st_mode))
            line += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        found.push_back(line);
    };
    note(root);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        note(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> entries_of(const fixture_tree& tree, const fixture_tree& home)
{
    std::vector<std::string> all = entries_below(tree.root());
    std::vector<std::string> of_home = entries_below(home.root());
    all.insert(all.end(), of_home.begin(), of_home.end());
    return all;
}

// The question of -i -t for count files, as standard error shows it after
// the answer n (not from a terminal: its line ends there).
std::string question(int count)
{
    if (count == 0)
        return "";
    return "Move " + std::to_string(count) + (count == 1 ? " file" : " files") + " to the trash? [y/N] \n";
}

// How many report lines name a file moved (or, with would, to be moved).
int moved_lines(const std::string& out, bool would)
{
    const std::string to_be = " would be moved to trash.";
    int n = 0;
    for (const std::string& line : lines_of(out)) {
        bool to_be_moved = ends_with(line, to_be);
        if (line.starts_with("/") && (would ? to_be_moved : !to_be_moved && ends_with(line, " moved to trash.")))
            ++n;
    }
    return n;
}

// What the stream checker finds wrong in a run's JSON report, with the
// run's own exit status: nothing for a whole and true stream.
std::string stream_faults(const run_result& r)
{
    fixture_tree t;
    t.file("stream.jsonl", r.out);
    std::string command = std::string(VARSWEEP_PYTHON " " JSON_LINES_CHECK " --status ") + std::to_string(r.status) +
                          " " + shell_quoted(t.path("stream.jsonl")) + " 2>" + shell_quoted(t.path("faults"));
    return shell(command) == 0 ? "" : slurp(t.path("faults")) + r.out;
}

// How many times text holds what.
int count_of(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class TrashForesight : public ::testing::TestWithParam<foresight_case> {};

TEST_P(TrashForesight, DryRunSaysWhatTheRealRunThenSaysAndMakesNothing)
{
    const foresight_case& c = GetParam();
    if ((c.needs_root || c.unprivileged) && lacks_root("a mount, chattr or an unprivileged user"))
        return;
    fixture_tree tree, home;
    // The unprivileged user must reach both trees.
    chmod(tree.root().c_str(), 0755);
    chmod(home.root().c_str(), 0755);
    mount_list mounts;
    c.setup(tree, home, mounts);
    if (mounts.failed())
        return machine_refuses("this machine allows no tmpfs or bind mount");
    if (IsSkipped() || HasFatalFailure())
        return;
    run_options options = c.unprivileged ? as_nobody() : run_options{};
    for (const std::string& e : c.env)
        options.env.push_back(with_trees(e, tree, home));
    if (!c.unset.empty()) {
        options.launcher.push_back("env");
        for (const std::string& name : c.unset)
            options.launcher.insert(options.launcher.end(), {"-u", name});
    }
    const std::string err = with_trees(c.err, tree, home);
    const int status = err.empty() ? 0 : 1;
    const std::vector<std::string> before = entries_of(tree, home);

    run_result dry = run_tool(tree.root(), {"-n", "--trash"}, options);
    EXPECT_EQ(dry.err, err);
    EXPECT_EQ(dry.status, status);
    EXPECT_EQ(moved_lines(dry.out, true), c.moved) << dry.out;
    EXPECT_EQ(entries_of(tree, home), before) << "the dry run made or changed something";

    run_result json = run_tool(tree.root(), {"--json", "-n", "--trash"}, options);
    EXPECT_EQ(json.err, err);
    EXPECT_EQ(json.status, status);
    EXPECT_EQ(stream_faults(json), "");
    EXPECT_EQ(count_of(json.out, "\"action\":\"failed\""), count_of(err, "\n"));
    EXPECT_EQ(count_of(json.out, "\"action\":\"would_trash\""), c.moved);
    EXPECT_EQ(entries_of(tree, home), before) << "the dry run made or changed something";

    run_result asked = run_tool_answering(tree.root(), {"-i", "--trash"}, "n\n", {}, options);
    EXPECT_EQ(asked.err, err + question(c.moved));
    EXPECT_EQ(asked.status, status);
    EXPECT_EQ(entries_of(tree, home), before) << "the dry pass of -i made or changed something";

    run_result real = run_tool(tree.root(), {"--trash"}, options);
    EXPECT_EQ(real.err, err);
    EXPECT_EQ(real.status, status);
    EXPECT_EQ(moved_lines(real.out, false), c.moved) << real.out;
}

const std::vector<std::string> home_env = {"HOME={home}", "XDG_DATA_HOME={home}/data"};
const std::vector<std::string> home_only = {"HOME={home}"};

// One orphan in account A1 (and with two, one in B2 as well).
void installation(const fixture_tree& t, bool two = false)
{
    t.host({"Installed"}, two ? std::vector<std::string>{sv + "Old.lua", other_sv + "Old.lua"}
                              : std::vector<std::string>{sv + "Old.lua"});
}

// Both trees to nobody, who runs the tool.
void to_nobody(const fixture_tree& t, const fixture_tree& h)
{
    hand_to_nobody(t);
    hand_to_nobody(h);
}

// The installation's saved variables in a bind mount of a folder of the
// file system the home trash is on (made already, with home_trash), the
// bind mount's own trash a file.
void bind_mounted_installation(const fixture_tree& t, mount_list& m, bool home_trash)
{
    m.tmpfs(t.path("disk"));
    t.dir(home_trash ? "disk/home/data/Trash/files" : "disk/home");
    if (home_trash)
        t.dir("disk/home/data/Trash/info");
    m.bind(t.path("disk/sv"), t.path(sv));
    installation(t);
    t.file(sv + ".Trash-0", "not a directory");
}

std::string cannot(const std::string& dir, const std::string& reason)
{
    return "Cannot move to trash {root}/" + dir + "Old.lua: " + reason + "\n";
}

const std::string no_usable_trash = "no usable trash on its file system";
const std::string home_unusable = "the home trash cannot be made or opened";

const foresight_case foresight_cases[] = {
    {"HomeUnset", [](const fixture_tree& t, const fixture_tree&, mount_list&) { installation(t); }, {},
     {"HOME", "XDG_DATA_HOME"}, cannot(sv, "it belongs in the home trash, and HOME is not set"), 0},
    {"HomeEmpty", [](const fixture_tree& t, const fixture_tree&, mount_list&) { installation(t); }, {"HOME="},
     {"XDG_DATA_HOME"}, cannot(sv, "it belongs in the home trash, and HOME is not an absolute path"), 0},
    {"HomeRelative", [](const fixture_tree& t, const fixture_tree&, mount_list&) { installation(t); },
     {"HOME=relative/home"}, {"XDG_DATA_HOME"},
     cannot(sv, "it belongs in the home trash, and HOME is not an absolute path"), 0},
    {"HomeMissing", [](const fixture_tree& t, const fixture_tree&, mount_list&) { installation(t); },
     {"HOME={home}/missing"}, {"XDG_DATA_HOME"}, cannot(sv, home_unusable), 0},
    {"HomeTrashThatIsAFile",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.file("data/Trash", "a file where the trash should be");
     },
     home_env, {}, cannot(sv, home_unusable), 0},
    {"DataHomeBelowAFile",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.file("file");
     },
     {"HOME={home}", "XDG_DATA_HOME={home}/file/data"}, {}, cannot(sv, home_unusable), 0},
    // One a user may run: searchable and writable, but no folder.
    {"DataHomeBelowAnExecutableFile",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.file("tool");
         chmod(h.path("tool").c_str(), 0755);
     },
     {"HOME={home}", "XDG_DATA_HOME={home}/tool/data"}, {}, cannot(sv, home_unusable), 0},
    {"InfoFolderThatIsAFile",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.dir("data/Trash/files");
         h.file("data/Trash/info");
     },
     home_env, {}, cannot(sv, home_unusable), 0},
    {"InfoFolderThatIsALinkToAFolder",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.dir("data/Trash/files");
         h.dir("elsewhere");
         h.link("../../elsewhere", "data/Trash/info");
     },
     home_env, {}, cannot(sv, home_unusable), 0},
    {"NoHomeTrashYetIsMade", [](const fixture_tree& t, const fixture_tree&, mount_list&) { installation(t); },
     home_only, {"XDG_DATA_HOME"}, "", 1},
    {"HomeTrashWithoutItsFoldersYet",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.dir("data/Trash");
     },
     home_env, {}, "", 1},
    {"ImmutableFilesFolder",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.dir("data/Trash/files");
         h.dir("data/Trash/info");
         shell("chattr +i " + shell_quoted(h.path("data/Trash/files")));
     },
     home_env, {}, cannot(sv, "Operation not permitted"), 0, false, true},
    {"InfoFolderTheUserMayNotWrite",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         h.dir("data/Trash/files");
         h.dir("data/Trash/info");
         to_nobody(t, h);
         chmod(h.path("data/Trash/info").c_str(), 0500);
     },
     home_env, {}, cannot(sv, "Permission denied"), 0, true},
    {"TrashToBeMadeInAFolderOfAnotherUser",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         to_nobody(t, h);
         h.dir("locked");
         chown(h.path("locked").c_str(), 0, 0);
         chmod(h.path("locked").c_str(), 0755);
     },
     {"HOME={home}", "XDG_DATA_HOME={home}/locked/data"}, {}, cannot(sv, home_unusable), 0, true},
    {"TrashToBeMadeInAWorldWritableFolder",
     [](const fixture_tree& t, const fixture_tree& h, mount_list&) {
         installation(t);
         to_nobody(t, h);
         h.dir("shared");
         chown(h.path("shared").c_str(), 0, 0);
         chmod(h.path("shared").c_str(), 01777);
     },
     {"HOME={home}", "XDG_DATA_HOME={home}/shared/data"}, {}, "", 1, true},
    {"TopDirectoryTrashToBeMade",
     [](const fixture_tree& t, const fixture_tree&, mount_list& m) {
         m.tmpfs(t.path(sv));
         installation(t);
     },
     home_env, {}, "", 1, false, true},
    {"TopDirectoryTrashOfAnotherUser",
     [](const fixture_tree& t, const fixture_tree&, mount_list& m) {
         m.tmpfs(t.path(sv));
         installation(t);
         t.dir(sv + ".Trash-0");
         chown(t.path(sv + ".Trash-0").c_str(), nobody, 0);
     },
     home_env, {}, cannot(sv, no_usable_trash), 0, false, true},
    {"AdminTrashWithoutTheStickyBitAndAUserTrashThatIsAFile",
     [](const fixture_tree& t, const fixture_tree&, mount_list& m) {
         m.tmpfs(t.path(sv));
         installation(t);
         t.dir(sv + ".Trash");
         chmod(t.path(sv + ".Trash").c_str(), 0777);
         t.file(sv + ".Trash-0", "not a directory");
     },
     home_env, {}, cannot(sv, no_usable_trash), 0, false, true},
    {"TopDirectoryTheUserMayNotWriteIn",
     [](const fixture_tree& t, const fixture_tree& h, mount_list& m) {
         m.tmpfs(t.path("WTF/Account/A1"));
         installation(t);
         to_nobody(t, h);
         chown(t.path("WTF/Account/A1").c_str(), 0, 0);
     },
     home_env, {}, cannot(sv, no_usable_trash), 0, true},
    // The user may not make a trash at the top, but an administrator made
    // one for them.
    {"TopDirectoryTrashMadeForTheUser",
     [](const fixture_tree& t, const fixture_tree& h, mount_list& m) {
         m.tmpfs(t.path("WTF/Account/A1"));
         installation(t);
         t.dir("WTF/Account/A1/.Trash-65534");
         to_nobody(t, h);
         chown(t.path("WTF/Account/A1").c_str(), 0, 0);
     },
     home_env, {}, "", 1, true},
    {"OneFileOnTheHomeTrashsFileSystemAndOneOnAnother",
     [](const fixture_tree& t, const fixture_tree&, mount_list& m) {
         m.tmpfs(t.path(other_sv));
         installation(t, true);
     },
     {}, {"HOME", "XDG_DATA_HOME"}, cannot(sv, "it belongs in the home trash, and HOME is not set"), 1, false, true},
    // The home trash's file system, seen through a bind mount of a folder of
    // it: a rename cannot cross to the home trash, so the bind mount's own
    // trash is the one, and here it cannot be used.
    {"BindMountWhoseOwnTrashCannotBeUsed",
     [](const fixture_tree& t, const fixture_tree&, mount_list& m) { bind_mounted_installation(t, m, false); },
     {"HOME={root}/disk/home", "XDG_DATA_HOME={root}/disk/home/data"}, {}, cannot(sv, no_usable_trash), 0, false,
     true},
    {"BindMountWhoseOwnTrashCannotBeUsedBesideAHomeTrash",
     [](const fixture_tree& t, const fixture_tree&, mount_list& m) { bind_mounted_installation(t, m, true); },
     {"HOME={root}/disk/home", "XDG_DATA_HOME={root}/disk/home/data"}, {}, cannot(sv, no_usable_trash), 0, false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrashForesight, ::testing::ValuesIn(foresight_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
