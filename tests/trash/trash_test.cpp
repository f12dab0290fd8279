// The trash on Linux, judged by tools no one here wrote: trash-cli lists and
// restores what move_to_trash put there. Each run of the tool is one trash
// opened for it, told HOME, XDG_DATA_HOME and the user as the run would be,
// and closed at its end: its own first lookups, in this process. Only where
// a case needs an unprivileged user does the run go to a child process,
// which really changes user. The top-directory trash is tested on a
// loop-mounted ext4 image (trash tools take tmpfs for internal and never
// look for its top-directory trash), the home trash staying on the file
// system of the temporary folder.

#include "fixture.h"
#include "trash/freedesktop.h"
#include "trash/trash.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
// What trash_file returns when the test could not even open the directory.
constexpr int could_not_open = INT_MIN;

// A move's answer as a number, to cross the pipe from a run's child: the
// system's number as it is, one of the trash's own reasons as minus one less
// its place (never an errno value), and back.
constexpr int code_of(trash_error error)
{
    return error.is_own() ? -1 - static_cast<int>(error.reason()) : error.fs().system_code();
}

constexpr trash_reason reason_of(int code)
{
    return static_cast<trash_reason>(-1 - code);
}

// The trash's own reasons, as the cases expect them.
constexpr int trash_none_usable = code_of(trash_reason::none_usable);
constexpr int trash_home_unusable = code_of(trash_reason::home_unusable);
constexpr int trash_names_used_up = code_of(trash_reason::names_used_up);
constexpr int trash_path_mismatch = code_of(trash_reason::path_mismatch);
constexpr int trash_went_away = code_of(trash_reason::went_away);
constexpr int trash_home_unset = code_of(trash_reason::home_unset);
constexpr int trash_home_relative = code_of(trash_reason::home_relative);
constexpr int trash_home_too_long = code_of(trash_reason::home_too_long);
constexpr int trash_other_mount = code_of(trash_reason::other_mount);
constexpr int trash_stuck = code_of(trash_reason::stuck);

// What a run tells its trash: HOME, and XDG_DATA_HOME unless unset.
struct trash_env {
    std::string home;
    std::optional<std::string> data_home;
    // HOME unset rather than home.
    bool home_unset = false;
};

// Moves one entry the way the tool does: by the descriptor of its directory.
int trash_file(trash_bin& bin, const std::string& dir, const std::string& name)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return could_not_open;
    int code = code_of(move_to_trash(bin, fd, dir.c_str(), name.c_str()).error);
    close(fd);
    return code;
}

using run_body = std::function<std::vector<int>(trash_bin&)>;

// Runs body as one run of the tool would: with a trash opened for env and
// the user uid, closed when it returns.
std::vector<int> with_trash(const trash_env& env, uid_t uid, const run_body& body)
{
    trash_inputs inputs;
    inputs.home = env.home_unset ? nullptr : env.home.c_str();
    inputs.data_home = env.data_home ? env.data_home->c_str() : nullptr;
    inputs.user = uid;
    trash_opening opened = open_trash(inputs);
    if (opened.bin == nullptr) {
        ADD_FAILURE() << "no trash: " << opened.why;
        return {};
    }
    return body(*opened.bin);
}

// Runs body in a child process that has become the user uid, as one run of
// the tool as that user, and returns the codes it gave back.
std::vector<int> in_child_as(const trash_env& env, uid_t uid, const run_body& body)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return {};
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(3);
        std::vector<int> codes = with_trash(env, uid, body);
        ssize_t bytes = static_cast<ssize_t>(codes.size() * sizeof(int));
        _exit(write(pipe_fds[1], codes.data(), codes.size() * sizeof(int)) == bytes ? 0 : 4);
    }
    close(pipe_fds[1]);
    std::vector<int> codes;
    int code = 0;
    while (read(pipe_fds[0], &code, sizeof code) == static_cast<ssize_t>(sizeof code))
        codes.push_back(code);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run's child failed: " << status;
    return codes;
}

// One run of the tool, as the user uid (0: the user the tests run as).
std::vector<int> in_run(const trash_env& env, uid_t uid, const run_body& body)
{
    return uid == 0 ? with_trash(env, geteuid(), body) : in_child_as(env, uid, body);
}

int trash_in_run(const trash_env& env, const std::string& dir, const std::string& name, uid_t uid = 0)
{
    std::vector<int> codes = in_run(env, uid, [&](trash_bin& bin) { return std::vector<int>{trash_file(bin, dir, name)}; });
    return codes.size() == 1 ? codes[0] : could_not_open;
}

struct command_result {
    int status;
    std::string out;
};

// A trash-cli command in env, in directory cwd, fed input; both its streams.
command_result trash_cli(const trash_env& env, const std::string& command, const std::string& cwd = "/",
                         const std::string& input = "")
{
    std::string line = "cd " + shell_quoted(cwd) + " && printf '%s' " + shell_quoted(input) + " | env LC_ALL=C.UTF-8 HOME=" +
                       shell_quoted(env.home) + (env.data_home ? " XDG_DATA_HOME=" + shell_quoted(*env.data_home) : "") +
                       " " + command + " 2>&1";
    command_result r = {-1, ""};
    FILE* p = popen(line.c_str(), "r");
    if (p == nullptr)
        return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        r.out.append(buffer, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// True when trash-list shows the file trashed from original.
bool listed(const trash_env& env, const std::string& original)
{
    command_result r = trash_cli(env, "trash-list");
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out.find(" " + original + "\n") != std::string::npos;
}

// Restores the file trashed from original with trash-restore, run in its
// directory and answering its question with the index it shows for it.
void restore(const trash_env& env, const std::string& original)
{
    const std::string dir = fs::path(original).parent_path().string();
    command_result menu = trash_cli(env, "trash-restore", dir, "\n");
    std::size_t at = menu.out.find(" " + original + "\n");
    ASSERT_NE(at, std::string::npos) << "trash-restore does not offer " << original << ":\n" << menu.out;
    std::size_t line_start = menu.out.rfind('\n', at);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    int index = std::stoi(menu.out.substr(line_start, at - line_start));
    command_result r = trash_cli(env, "trash-restore", dir, std::to_string(index) + "\n");
    EXPECT_EQ(r.status, 0) << r.out;
}

// Every ".trashinfo" file below root.
std::vector<std::string> info_files_below(const std::string& root)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ends_with(it->path().filename().string(), ".trashinfo"))
            found.push_back(it->path().string());
    }
    return found;
}

// The names in a directory.
std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The info file's text with its deletion date checked (local time, taken
// during the move) and written "{date}".
std::string with_date_checked(std::string text, std::time_t before, std::time_t after)
{
    const std::string key = "DeletionDate=";
    std::size_t at = text.find(key);
    if (at == std::string::npos)
        return text;
    std::string date = text.substr(at + key.size(), std::string("YYYY-MM-DDThh:mm:ss").size());
    struct tm local = {};
    const char* end = strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &local);
    local.tm_isdst = -1;
    std::time_t when = end != nullptr && *end == '\0' ? mktime(&local) : -1;
    EXPECT_TRUE(when >= before && when <= after) << date << " is not the time of the move";
    return text.replace(at + key.size(), date.size(), "{date}");
}

std::string expected_info(const std::string& encoded_path)
{
    return "[Trash Info]\nPath=" + encoded_path + "\nDeletionDate={date}\n";
}

void require_trash_cli()
{
    ASSERT_EQ(shell("command -v trash-list >/dev/null && command -v trash-restore >/dev/null"), 0)
        << "these tests read the trash with trash-cli: apt-get install trash-cli";
}

// --- The home trash ----------------------------------------------------------

struct name_case {
    const char* label;
    std::string name;
    // The name as the info file's Path must spell it.
    std::string encoded;
    // Its name in the trash, when not the name itself.
    std::string in_trash;
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.label; }

const std::string long_stem(237, 'x');

const name_case name_cases[] = {
    {"Plain", "Old.lua", "Old.lua", ""},
    {"Spaces", "My Old Mod.lua", "My%20Old%20Mod.lua", ""},
    {"Percent", "100%.lua", "100%25.lua", ""},
    {"Utf8Bytes", "Caf\xc3\xa9 \xe6\x97\xa5.lua", "Caf%C3%A9%20%E6%97%A5.lua", ""},
    {"ReservedCharactersAreEscaped", "a+b=c&d#e?f;g:h@i,j$.lua", "a%2Bb%3Dc%26d%23e%3Ff%3Bg%3Ah%40i%2Cj%24.lua", ""},
    {"UnreservedMarksAreKept", "m-_.!~*'().lua", "m-_.!~*'().lua", ""},
    {"ControlBytesCannotBreakTheInfoFile", "tab\there\nline.lua", "tab%09here%0Aline.lua", ""},
    {"LongNameIsShortenedInTheTrashNeverInsideACharacter", long_stem + "\xc3\xa9" "0123456789.lua",
     long_stem + "%C3%A90123456789.lua", long_stem},
};

class HomeTrashName : public ::testing::TestWithParam<name_case> {};

// The file goes into the home trash with an info file that trash-list reads
// back as its original path, and trash-restore puts back byte for byte.
TEST_P(HomeTrashName, IsListedWithItsPathAndRestoredByteForByte)
{
    require_trash_cli();
    const name_case& c = GetParam();
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    const std::string dir = tree.path("WTF/Account/A1/SavedVariables");
    const std::string content = std::string("Saved = { \"") + c.label + "\" }\n\x01\xff";
    tree.file("WTF/Account/A1/SavedVariables/" + c.name, content);

    std::time_t before = std::time(nullptr);
    EXPECT_EQ(trash_in_run(env, dir, c.name), 0);
    std::time_t after = std::time(nullptr);

    const std::string trash = home.path("data/Trash");
    const std::string in_trash = c.in_trash.empty() ? c.name : c.in_trash;
    EXPECT_FALSE(tree.exists("WTF/Account/A1/SavedVariables/" + c.name));
    EXPECT_EQ(names_in(trash + "/files"), std::vector<std::string>{in_trash});
    EXPECT_EQ(names_in(trash + "/info"), std::vector<std::string>{in_trash + ".trashinfo"});
    EXPECT_EQ(slurp(trash + "/files/" + in_trash), content);
    EXPECT_EQ(with_date_checked(slurp(trash + "/info/" + in_trash + ".trashinfo"), before, after),
              expected_info(tree.path("WTF/Account/A1/SavedVariables/") + c.encoded));

    const std::string original = dir + "/" + c.name;
    EXPECT_TRUE(listed(env, original)) << trash_cli(env, "trash-list").out;
    restore(env, original);
    EXPECT_EQ(slurp(original), content);
    EXPECT_EQ(names_in(trash + "/info"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, HomeTrashName, ::testing::ValuesIn(name_cases),
                         [](const auto& test) { return std::string(test.param.label); });

struct home_case {
    const char* label;
    // XDG_DATA_HOME, "{root}" standing for HOME; unset when nullopt.
    std::optional<std::string> data_home;
    // Where the trash must be, below HOME; and the directories the move must
    // make there, each 0700.
    std::string trash;
    std::vector<std::string> made;
};

void PrintTo(const home_case& c, std::ostream* os) { *os << c.label; }

const home_case home_cases[] = {
    {"HomeAloneGivesTheDefault", std::nullopt, ".local/share/Trash",
     {".local", ".local/share", ".local/share/Trash"}},
    {"DataHomeIsMadeWithItsParents", "{root}/a/b/data", "a/b/data/Trash", {"a", "a/b", "a/b/data", "a/b/data/Trash"}},
    {"EmptyDataHomeMeansTheDefault", "", ".local/share/Trash", {".local", ".local/share", ".local/share/Trash"}},
    {"RelativeDataHomeIsIgnored", "data", ".local/share/Trash", {".local", ".local/share", ".local/share/Trash"}},
};

class HomeTrashPlace : public ::testing::TestWithParam<home_case> {};

TEST_P(HomeTrashPlace, IsWhereTheEnvironmentSays)
{
    const home_case& c = GetParam();
    fixture_tree home, tree;
    trash_env env = {home.root(), std::nullopt};
    if (c.data_home)
        env.data_home = with_root(*c.data_home, home.root());
    tree.file("SavedVariables/Old.lua");

    EXPECT_EQ(trash_in_run(env, tree.path("SavedVariables"), "Old.lua"), 0);

    EXPECT_TRUE(home.exists(c.trash + "/files/Old.lua"));
    EXPECT_TRUE(home.exists(c.trash + "/info/Old.lua.trashinfo"));
    for (const std::string& made : c.made)
        EXPECT_EQ(mode_of(home.path(made)), 0700u) << made;
    EXPECT_EQ(mode_of(home.path(c.trash + "/files")), 0700u);
    EXPECT_EQ(mode_of(home.path(c.trash + "/info")), 0700u);
    EXPECT_EQ(mode_of(home.path(c.trash + "/info/Old.lua.trashinfo")), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Environment, HomeTrashPlace, ::testing::ValuesIn(home_cases),
                         [](const auto& test) { return std::string(test.param.label); });

// Two files of one name from two directories, in one run and in a later one:
// each lands under its own name, and each restores to its own directory.
TEST(HomeTrash, SameNameFromOtherDirectoriesLandsApartAndEachRestores)
{
    require_trash_cli();
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    const std::vector<std::string> dirs = {"WTF/Account/A1/SavedVariables", "WTF/Account/B2/SavedVariables",
                                           "WTF/Account/C3/SavedVariables"};
    for (const std::string& d : dirs)
        tree.file(d + "/Old.lua", "from " + d);

    std::vector<int> first = in_run(env, 0, [&](trash_bin& bin) {
        return std::vector<int>{trash_file(bin, tree.path(dirs[0]), "Old.lua"),
                                trash_file(bin, tree.path(dirs[1]), "Old.lua")};
    });
    EXPECT_EQ(first, (std::vector<int>{0, 0}));
    EXPECT_EQ(trash_in_run(env, tree.path(dirs[2]), "Old.lua"), 0);

    const std::string trash = home.path("data/Trash");
    EXPECT_EQ(names_in(trash + "/files"), (std::vector<std::string>{"Old.lua", "Old.lua.2", "Old.lua.3"}));
    EXPECT_EQ(names_in(trash + "/info"),
              (std::vector<std::string>{"Old.lua.2.trashinfo", "Old.lua.3.trashinfo", "Old.lua.trashinfo"}));
    for (const std::string& d : dirs)
        EXPECT_TRUE(listed(env, tree.path(d + "/Old.lua"))) << d;
    for (const std::string& d : dirs) {
        restore(env, tree.path(d + "/Old.lua"));
        EXPECT_EQ(slurp(tree.path(d + "/Old.lua")), "from " + d);
    }
    EXPECT_EQ(names_in(trash + "/files"), std::vector<std::string>{});
}

// An entry in files/ without its info file (left by a tool that failed half
// way) is never replaced: the move takes the next name.
TEST(HomeTrash, StrayEntryInTheTrashIsNeverReplaced)
{
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    home.file("data/Trash/files/Old.lua", "stray");
    home.dir("data/Trash/info");
    tree.file("SavedVariables/Old.lua", "mine");

    EXPECT_EQ(trash_in_run(env, tree.path("SavedVariables"), "Old.lua"), 0);

    EXPECT_EQ(slurp(home.path("data/Trash/files/Old.lua")), "stray");
    EXPECT_EQ(slurp(home.path("data/Trash/files/Old.lua.2")), "mine");
    EXPECT_EQ(names_in(home.path("data/Trash/info")), std::vector<std::string>{"Old.lua.2.trashinfo"});
}

// A link is moved as the link; what it points to stays.
TEST(HomeTrash, LinkIsMovedAndItsTargetStays)
{
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    tree.file("Elsewhere/target.lua", "target");
    tree.link("../Elsewhere/target.lua", "SavedVariables/Old.lua");

    EXPECT_EQ(trash_in_run(env, tree.path("SavedVariables"), "Old.lua"), 0);

    EXPECT_FALSE(tree.exists("SavedVariables/Old.lua"));
    EXPECT_TRUE(fs::is_symlink(home.path("data/Trash/files/Old.lua")));
    EXPECT_EQ(slurp(tree.path("Elsewhere/target.lua")), "target");
}

// The trash removed while a run uses it (emptied by hand) is made again for
// the next file.
TEST(HomeTrash, TrashRemovedDuringTheRunIsMadeAgain)
{
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    tree.file("SavedVariables/A.lua");
    tree.file("SavedVariables/B.lua");
    const std::string dir = tree.path("SavedVariables");
    const std::string trash = home.path("data/Trash");

    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        int a = trash_file(bin, dir, "A.lua");
        fs::remove_all(trash);
        return std::vector<int>{a, trash_file(bin, dir, "B.lua")};
    });

    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    EXPECT_EQ(names_in(trash + "/files"), std::vector<std::string>{"B.lua"});
    EXPECT_EQ(names_in(trash + "/info"), std::vector<std::string>{"B.lua.trashinfo"});
}

// A temporary info name that is taken (left by a killed run that had this
// process id) is passed over, never written over: the move still goes.
TEST(HomeTrash, TakenTemporaryNameIsPassedOver)
{
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    const std::string left = ".varsweep-" + std::to_string(getpid()) + ".tmp";
    home.file("data/Trash/info/" + left, "left by a killed run");
    home.dir("data/Trash/files");
    tree.file("SavedVariables/Old.lua", "mine");

    // The move runs in this process, under the name it would try first.
    EXPECT_EQ(trash_in_run(env, tree.path("SavedVariables"), "Old.lua"), 0);

    EXPECT_EQ(slurp(home.path("data/Trash/files/Old.lua")), "mine");
    EXPECT_EQ(slurp(home.path("data/Trash/info/" + left)), "left by a killed run");
    EXPECT_EQ(names_in(home.path("data/Trash/info")), (std::vector<std::string>{left, "Old.lua.trashinfo"}));
}

struct refusal_case {
    const char* label;
    // Spoils the move: tree is the installation, home the user's home (with
    // XDG_DATA_HOME at home/data).
    std::function<void(const fixture_tree& tree, const fixture_tree& home)> setup;
    // The directory the move is told it comes from, when not its own.
    std::string claimed_dir;
    int code;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.label; }

const refusal_case refusal_cases[] = {
    {"AlreadyGoneIsSaidSo", [](const fixture_tree& t, const fixture_tree&) { t.file("SavedVariables/Other.lua"); },
     "", ENOENT},
    {"FailedRenameTakesItsInfoFileBack",
     [](const fixture_tree& t, const fixture_tree&) {
         t.file("SavedVariables/Old.lua");
         if (lacks_root("chattr +i"))
             return;
         shell("chattr +i " + shell_quoted(t.path("SavedVariables")));
     },
     "", EPERM},
    {"HomeTrashThatCannotBeMade",
     [](const fixture_tree& t, const fixture_tree& h) {
         t.file("SavedVariables/Old.lua");
         h.file("data", "a file where the data directory should be");
     },
     "", trash_home_unusable},
    {"InfoDirectoryThatIsAFile",
     [](const fixture_tree& t, const fixture_tree& h) {
         t.file("SavedVariables/Old.lua");
         h.dir("data/Trash/files");
         h.file("data/Trash/info");
     },
     "", trash_home_unusable},
    {"DirectoryIsNeverMoved",
     [](const fixture_tree& t, const fixture_tree&) { t.file("SavedVariables/Old.lua/inside.txt"); }, "", EISDIR},
};

class HomeTrashRefusal : public ::testing::TestWithParam<refusal_case> {};

// Whatever goes wrong, the file stays where it was, the code says why, and
// no info file is left behind.
TEST_P(HomeTrashRefusal, KeepsTheFileAndLeavesNoInfoFile)
{
    const refusal_case& c = GetParam();
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    c.setup(tree, home);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::set<std::string> before = tree.files();
    const std::string dir = tree.path("SavedVariables");

    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string claimed = c.claimed_dir.empty() ? dir : tree.path(c.claimed_dir);
        int code = code_of(move_to_trash(bin, fd, claimed.c_str(), "Old.lua").error);
        close(fd);
        return std::vector<int>{code};
    });

    EXPECT_EQ(codes, std::vector<int>{c.code});
    EXPECT_EQ(tree.files(), before);
    EXPECT_EQ(info_files_below(home.root()), std::vector<std::string>{});
    if (c.code < 0) {
        EXPECT_NE(trash_error_text(reason_of(c.code)), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, HomeTrashRefusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto& test) { return std::string(test.param.label); });

// The trash's own reasons have words of their own; the file system's keep
// the seam's.
TEST(TrashText, OwnReasonsHaveWordsAndOthersTheSeams)
{
    for (int code : {trash_none_usable, trash_home_unusable, trash_names_used_up, trash_path_mismatch,
                     trash_went_away, trash_home_unset, trash_home_relative, trash_home_too_long, trash_other_mount,
                     trash_stuck, code_of(trash_reason::recycle_refused), code_of(trash_reason::recycle_deleted)}) {
        std::string text = trash_error_text(reason_of(code));
        EXPECT_NE(text, "Unknown error") << code;
        EXPECT_NE(text.back(), '.') << code;
    }
    EXPECT_STREQ(trash_error_text(fs_error(fs_reason::directory_moved)), "Directory moved during the run");
    EXPECT_STREQ(trash_error_text(fs_error::system(EISDIR)), "Is a directory");
    trash_opening opened = open_trash({});
    EXPECT_NE(opened.bin, nullptr);
}

// --- The top-directory trash of another file system ---------------------------

// An ext4 image loop-mounted at mount_point, for as long as the object lives.
class ext4_mount {
public:
    explicit ext4_mount(const fixture_tree& tree) : mount_point_(tree.path("mnt"))
    {
        const std::string image = tree.path("disk.img");
        tree.dir("mnt");
        if (shell("truncate -s 16M " + shell_quoted(image) + " && mkfs.ext4 -q -F " + shell_quoted(image) + " >/dev/null 2>&1") !=
            0)
            why_ = "mkfs.ext4 failed (is e2fsprogs installed?)";
        else if (shell("mount -o loop " + shell_quoted(image) + " " + shell_quoted(mount_point_) + " >/dev/null 2>&1") != 0)
            why_ = "mount -o loop failed (no loop devices?)";
        else
            mounted_ = true;
    }
    ~ext4_mount()
    {
        if (mounted_)
            shell("umount -R " + shell_quoted(mount_point_));
    }
    ext4_mount(const ext4_mount&) = delete;
    ext4_mount& operator=(const ext4_mount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& root() const { return mount_point_; }
    std::string path(const std::string& rel) const { return rel.empty() ? mount_point_ : mount_point_ + "/" + rel; }

private:
    std::string mount_point_;
    std::string why_;
    bool mounted_ = false;
};

struct top_case {
    const char* label;
    // Prepares the top directory of the mounted file system.
    std::function<void(const ext4_mount&)> setup;
    // The directory of the file, below the top directory.
    std::string dir;
    uid_t uid;
    // The trash the file must land in, below the top directory; empty when
    // it must be refused.
    std::string trash;
    // What must not exist afterwards, below the top directory.
    std::vector<std::string> untouched;
};

void PrintTo(const top_case& c, std::ostream* os) { *os << c.label; }

void sticky_dir(const ext4_mount& m, const std::string& rel)
{
    fs::create_directories(m.path(rel));
    chmod(m.path(rel).c_str(), 01777);
}

const top_case top_cases[] = {
    {"NoTrashYetMakesTheUserTrash", [](const ext4_mount&) {}, "Game/WTF/SavedVariables", 0, ".Trash-0", {".Trash"}},
    {"FileInTheTopDirectoryItself", [](const ext4_mount&) {}, "", 0, ".Trash-0", {}},
    {"StickyAdminTrashTakesAUidDirectory", [](const ext4_mount& m) { sticky_dir(m, ".Trash"); },
     "Game/WTF/SavedVariables", 0, ".Trash/0", {".Trash-0"}},
    {"AdminTrashWithoutTheStickyBitIsIgnored",
     [](const ext4_mount& m) {
         fs::create_directories(m.path(".Trash"));
         chmod(m.path(".Trash").c_str(), 0777);
     },
     "Game/WTF/SavedVariables", 0, ".Trash-0", {".Trash/0"}},
    {"AdminTrashThatIsALinkIsIgnored",
     [](const ext4_mount& m) {
         sticky_dir(m, "Elsewhere");
         fs::create_directory_symlink("Elsewhere", m.path(".Trash"));
     },
     "Game/WTF/SavedVariables", 0, ".Trash-0", {"Elsewhere/0"}},
    {"AdminUidDirectoryOfAnotherUserIsPassedBy",
     [](const ext4_mount& m) {
         sticky_dir(m, ".Trash");
         fs::create_directory(m.path(".Trash/0"));
         chmod(m.path(".Trash/0").c_str(), 0700);
         chown(m.path(".Trash/0").c_str(), nobody, nobody);
     },
     "Game/WTF/SavedVariables", 0, ".Trash-0", {".Trash/0/files"}},
    {"UserTrashThatIsAFileIsRefused",
     [](const ext4_mount& m) { std::ofstream(m.path(".Trash-0")) << "not a directory"; }, "Game/WTF/SavedVariables",
     0, "", {}},
    {"UserTrashThatIsALinkIsRefused",
     [](const ext4_mount& m) {
         fs::create_directories(m.path("Elsewhere"));
         fs::create_directory_symlink("Elsewhere", m.path(".Trash-0"));
     },
     "Game/WTF/SavedVariables", 0, "", {"Elsewhere/files", "Elsewhere/info"}},
    {"UserTrashOnAnotherFileSystemIsRefused",
     [](const ext4_mount& m) {
         fs::create_directories(m.path(".Trash-0"));
         chmod(m.path(".Trash-0").c_str(), 0700);
         shell("mount -t tmpfs -o mode=0700 varsweep-test " + shell_quoted(m.path(".Trash-0")));
     },
     "Game/WTF/SavedVariables", 0, "", {".Trash-0/files", ".Trash-0/info"}},
    {"UserTrashOfAnotherUserIsRefused",
     [](const ext4_mount& m) {
         fs::create_directories(m.path(".Trash-0"));
         chown(m.path(".Trash-0").c_str(), nobody, nobody);
     },
     "Game/WTF/SavedVariables", 0, "", {".Trash-0/files", ".Trash-0/info"}},
    // The user's group is not the user.
    {"UserTrashOfAnotherUserInTheUsersGroupIsRefused",
     [](const ext4_mount& m) {
         fs::create_directories(m.path(".Trash-0"));
         chown(m.path(".Trash-0").c_str(), nobody, 0);
     },
     "Game/WTF/SavedVariables", 0, "", {".Trash-0/files", ".Trash-0/info"}},
    {"LinkedUidDirectoryAndAUserTrashThatIsAFileAreRefused",
     [](const ext4_mount& m) {
         sticky_dir(m, ".Trash");
         fs::create_directories(m.path("Elsewhere"));
         fs::create_directory_symlink("../Elsewhere", m.path(".Trash/0"));
         std::ofstream(m.path(".Trash-0")) << "not a directory";
     },
     "Game/WTF/SavedVariables", 0, "", {"Elsewhere/files"}},
    {"TopDirectoryNotWritableForTheUser",
     [](const ext4_mount& m) { shell("chown -R 65534:65534 " + shell_quoted(m.path("Game"))); }, "Game/WTF/SavedVariables",
     nobody, "", {".Trash-65534"}},
};

class TopDirTrash : public ::testing::TestWithParam<top_case> {
protected:
    void SetUp() override
    {
        // The unprivileged user must reach both trees.
        chmod(tree_.root().c_str(), 0755);
        chmod(home_.root().c_str(), 0755);
        if (lacks_root("mount -o loop"))
            return;
        mount_.emplace(tree_);
        if (!mount_->mounted())
            return machine_refuses(std::string("No top-directory trash test here: ") + mount_->why());
    }

    fixture_tree tree_;
    fixture_tree home_;
    std::optional<ext4_mount> mount_;
};

// A file on another file system than the home trash goes into that file
// system's own trash, with the checks the layout asks for; trash-cli lists
// and restores it there, its path relative to the top directory.
TEST_P(TopDirTrash, UsesTheRightTrashOrRefuses)
{
    const top_case& c = GetParam();
    const ext4_mount& m = *mount_;
    const std::string rel = c.dir.empty() ? "Old.lua" : c.dir + "/Old.lua";
    fs::create_directories(m.path(c.dir));
    std::ofstream(m.path(rel), std::ios::binary) << "Saved = { 1 }\n";
    home_.dir("home");
    chown(home_.path("home").c_str(), c.uid, c.uid);
    c.setup(m);
    trash_env env = {home_.path("home"), home_.path("home/data")};

    std::time_t before = std::time(nullptr);
    int code = trash_in_run(env, m.path(c.dir), "Old.lua", c.uid);
    std::time_t after = std::time(nullptr);

    for (const std::string& u : c.untouched)
        EXPECT_FALSE(fs::exists(fs::symlink_status(m.path(u)))) << u;
    EXPECT_EQ(info_files_below(home_.path("home")), std::vector<std::string>{});
    if (c.trash.empty()) {
        EXPECT_EQ(code, trash_none_usable);
        EXPECT_EQ(slurp(m.path(rel)), "Saved = { 1 }\n");
        EXPECT_EQ(info_files_below(m.root()), std::vector<std::string>{});
        return;
    }
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(m.path(rel)));
    const std::string trash = m.path(c.trash);
    EXPECT_EQ(mode_of(trash), 0700u);
    EXPECT_EQ(slurp(trash + "/files/Old.lua"), "Saved = { 1 }\n");
    EXPECT_EQ(with_date_checked(slurp(trash + "/info/Old.lua.trashinfo"), before, after), expected_info(rel));

    require_trash_cli();
    EXPECT_TRUE(listed(env, m.path(rel))) << trash_cli(env, "trash-list").out;
    restore(env, m.path(rel));
    EXPECT_EQ(slurp(m.path(rel)), "Saved = { 1 }\n");
    EXPECT_EQ(info_files_below(m.root()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TopDirectory, TopDirTrash, ::testing::ValuesIn(top_cases),
                         [](const auto& test) { return std::string(test.param.label); });

// Unmounts what was mounted at path when it goes.
struct mounted_at {
    std::string path;
    ~mounted_at() { shell("umount " + shell_quoted(path)); }
};

// The home trash's file system reached through a bind mount of a folder of
// it: the same device, but a rename cannot cross between the two mounts, so
// the file goes to the trash at the top of the mount it was found in.
TEST(BindMountedTrash, SameDeviceAsTheHomeTrashButAnotherMountUsesThatMountsTrash)
{
    if (lacks_root("mount -o loop"))
        return;
    fixture_tree tree;
    ext4_mount m(tree);
    if (!m.mounted())
        return machine_refuses(std::string("No bind-mount trash test here: ") + m.why());
    fs::create_directories(m.path("home"));
    fs::create_directories(m.path("Game/WTF/SavedVariables"));
    std::ofstream(m.path("Game/WTF/SavedVariables/Old.lua")) << "Saved = { 2 }\n";
    tree.dir("bind");
    ASSERT_EQ(shell("mount --bind " + shell_quoted(m.path("Game")) + " " + shell_quoted(tree.path("bind"))), 0);
    mounted_at bind = {tree.path("bind")};
    trash_env env = {m.path("home"), m.path("home/data")};

    EXPECT_EQ(trash_in_run(env, tree.path("bind/WTF/SavedVariables"), "Old.lua"), 0);

    EXPECT_EQ(slurp(m.path("Game/.Trash-0/files/Old.lua")), "Saved = { 2 }\n");
    EXPECT_EQ(info_files_below(m.path("home")), std::vector<std::string>{});
    EXPECT_EQ(with_date_checked(slurp(m.path("Game/.Trash-0/info/Old.lua.trashinfo")), 0, std::time(nullptr)),
              expected_info("WTF/SavedVariables/Old.lua"));
    require_trash_cli();
    const std::string original = tree.path("bind/WTF/SavedVariables/Old.lua");
    EXPECT_TRUE(listed(env, original)) << trash_cli(env, "trash-list").out;
    restore(env, original);
    EXPECT_EQ(slurp(original), "Saved = { 2 }\n");
}

// --- Paths that change, names that do not fit, other mounts ------------------

// The path the move was given does not lead to the directory (a folder on its
// way renamed before the first move there): the file goes with the path the
// directory really has, which the move hands back for the report.
TEST(TrashPath, WrongPathIsReplacedByTheDirectorysTrueOne)
{
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    tree.file("SavedVariables/Old.lua");
    tree.dir("Elsewhere");
    const std::string dir = tree.path("SavedVariables");

    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        move_result r = move_to_trash(bin, fd, tree.path("Elsewhere").c_str(), "Old.lua");
        close(fd);
        return std::vector<int>{code_of(r.error), r.dir_path != nullptr && dir == r.dir_path};
    });

    EXPECT_EQ(codes, (std::vector<int>{0, 1}));
    EXPECT_EQ(with_date_checked(slurp(home.path("data/Trash/info/Old.lua.trashinfo")), 0, std::time(nullptr)),
              expected_info(dir + "/Old.lua"));
}

// An account folder renamed between two moves from one directory: the second
// info file names the folder as it is now, not as it was at the first move.
TEST(TrashPath, FolderRenamedDuringTheRunIsRecordedAsItIsNow)
{
    require_trash_cli();
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    tree.file("WTF/Account/A1/SavedVariables/A.lua", "a");
    tree.file("WTF/Account/A1/SavedVariables/B.lua", "b");
    const std::string old_dir = tree.path("WTF/Account/A1/SavedVariables");
    const std::string new_dir = tree.path("WTF/Account/Renamed/SavedVariables");

    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        int fd = open(old_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        move_result a = move_to_trash(bin, fd, old_dir.c_str(), "A.lua");
        int renamed = rename(tree.path("WTF/Account/A1").c_str(), tree.path("WTF/Account/Renamed").c_str());
        move_result b = move_to_trash(bin, fd, old_dir.c_str(), "B.lua");
        close(fd);
        return std::vector<int>{code_of(a.error), renamed, code_of(b.error), b.dir_path != nullptr && new_dir == b.dir_path};
    });

    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(with_date_checked(slurp(home.path("data/Trash/info/B.lua.trashinfo")), 0, std::time(nullptr)),
              expected_info(new_dir + "/B.lua"));
    EXPECT_TRUE(listed(env, old_dir + "/A.lua"));
    restore(env, new_dir + "/B.lua");
    EXPECT_EQ(slurp(new_dir + "/B.lua"), "b");
}

// The climb to a directory's true path (a folder on its way renamed during
// the run) opens and lists each level it passes: every descriptor and
// directory stream it opened is closed again, however many levels.
TEST(TrashPath, ClimbToTheTruePathLeavesNoDescriptorOpen)
{
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    tree.file("WTF/Account/A1/Realm/Char/SavedVariables/Old.lua");
    const std::string old_dir = tree.path("WTF/Account/A1/Realm/Char/SavedVariables");
    const std::string new_dir = tree.path("WTF/Account/Renamed/Realm/Char/SavedVariables");
    const std::set<std::string> before = open_descriptors();

    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        int fd = open(old_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int renamed = rename(tree.path("WTF/Account/A1").c_str(), tree.path("WTF/Account/Renamed").c_str());
        move_result r = move_to_trash(bin, fd, old_dir.c_str(), "Old.lua");
        close(fd);
        return std::vector<int>{renamed, code_of(r.error), r.dir_path != nullptr && new_dir == r.dir_path};
    });

    EXPECT_EQ(codes, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_TRUE(home.exists("data/Trash/files/Old.lua"));
}

// A name whose bytes at the cut are all continuation bytes (no character of
// UTF-8) is still shortened to a name, never to an empty one.
TEST(TrashName, ContinuationBytesOnlyAreShortenedToANameAllTheSame)
{
    fixture_tree home, tree;
    trash_env env = {home.root(), home.path("data")};
    const std::string name = std::string(247, '\x80') + ".lua";
    tree.file("SavedVariables/" + name, "odd");

    EXPECT_EQ(trash_in_run(env, tree.path("SavedVariables"), name), 0);

    const std::string in_trash(NAME_MAX - sizeof ".trashinfo" + 1 - sizeof ".999999" + 1, '\x80');
    EXPECT_EQ(names_in(home.path("data/Trash/files")), std::vector<std::string>{in_trash});
    std::string encoded;
    for (int i = 0; i < 247; ++i)
        encoded += "%80";
    EXPECT_EQ(with_date_checked(slurp(home.path("data/Trash/info/" + in_trash + ".trashinfo")), 0, std::time(nullptr)),
              expected_info(tree.path("SavedVariables/") + encoded + ".lua"));
}

// A tmpfs mounted at path, for as long as the object lives.
struct tmpfs_at {
    explicit tmpfs_at(const std::string& at) : path(at)
    {
        fs::create_directories(path);
        mounted = shell("mount -t tmpfs varsweep-test " + shell_quoted(path) + " >/dev/null 2>&1") == 0;
    }
    ~tmpfs_at()
    {
        if (mounted)
            shell("umount -l " + shell_quoted(path) + " 2>/dev/null");
    }
    tmpfs_at(const tmpfs_at&) = delete;
    tmpfs_at& operator=(const tmpfs_at&) = delete;
    std::string path;
    bool mounted;
};

// A file far below the top of its file system (more levels than a "../"
// chain can spell in PATH_MAX) still finds that file system's trash.
TEST(TopDirDepth, DeepTreeReachesItsTopDirectoryByDescriptors)
{
    if (lacks_root("mount -t tmpfs"))
        return;
    fixture_tree home, tree;
    tmpfs_at disk(tree.path("mnt"));
    if (!disk.mounted)
        return machine_refuses("this machine allows no tmpfs mount");
    constexpr int levels = 1400;
    std::string rel;
    int fd = open(disk.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        rel += rel.empty() ? "d" : "/d";
    }
    ASSERT_GE(fd, 0);
    int file = openat(fd, "Old.lua", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    close(file);
    close(fd);
    trash_env env = {home.root(), home.path("data")};

    EXPECT_EQ(trash_in_run(env, disk.path + "/" + rel, "Old.lua"), 0);

    EXPECT_TRUE(fs::exists(disk.path + "/.Trash-0/files/Old.lua"));
    EXPECT_EQ(with_date_checked(slurp(disk.path + "/.Trash-0/info/Old.lua.trashinfo"), 0, std::time(nullptr)),
              expected_info(rel + "/Old.lua"));
}

// One file system mounted at two paths, one a prefix of the other (m/ab,
// and m/a bound to it): the files found through each mount go to the trash
// at that mount's top, also when the longer one came first in the run.
TEST(TopDirDepth, TwoMountsWhosePathsShareAPrefixEachUseTheirOwnTop)
{
    if (lacks_root("mount -t tmpfs"))
        return;
    fixture_tree home, tree;
    tmpfs_at disk(tree.path("m/ab"));
    if (!disk.mounted)
        return machine_refuses("this machine allows no tmpfs mount");
    tree.dir("m/a");
    ASSERT_EQ(shell("mount --bind " + shell_quoted(tree.path("m/ab")) + " " + shell_quoted(tree.path("m/a"))), 0);
    mounted_at bind = {tree.path("m/a")};
    tree.file("m/ab/X/A.lua");
    tree.file("m/ab/Y/B.lua");
    trash_env env = {home.root(), home.path("data")};
    const std::vector<std::pair<std::string, std::string>> moves = {{tree.path("m/ab/X"), "A.lua"},
                                                                    {tree.path("m/a/Y"), "B.lua"}};

    std::vector<std::string> in_trash;
    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        std::vector<int> got;
        for (const auto& [dir, name] : moves) {
            int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            move_result r = move_to_trash(bin, fd, dir.c_str(), name.c_str());
            close(fd);
            got.push_back(code_of(r.error));
            in_trash.push_back(r.in_trash != nullptr ? r.in_trash : "");
        }
        return got;
    });

    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    EXPECT_EQ(in_trash, (std::vector<std::string>{tree.path("m/ab/.Trash-0/files/A.lua"),
                                                  tree.path("m/a/.Trash-0/files/B.lua")}));
    EXPECT_EQ(with_date_checked(slurp(tree.path("m/ab/.Trash-0/info/B.lua.trashinfo")), 0, std::time(nullptr)),
              expected_info("Y/B.lua"));
}

// A directory that no path leads to any more (its mount was detached while
// the run was in it): nothing is moved, and the code says why.
TEST(TrashPath, DirectoryNoPathLeadsToIsRefused)
{
    if (lacks_root("mount -t tmpfs"))
        return;
    fixture_tree home, tree;
    tmpfs_at disk(tree.path("mnt"));
    if (!disk.mounted)
        return machine_refuses("this machine allows no tmpfs mount");
    fs::create_directories(disk.path + "/SavedVariables");
    std::ofstream(disk.path + "/SavedVariables/Old.lua") << "x";
    trash_env env = {home.root(), home.path("data")};
    const std::string dir = disk.path + "/SavedVariables";

    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int detached = shell("umount -l " + shell_quoted(disk.path));
        int code = code_of(move_to_trash(bin, fd, dir.c_str(), "Old.lua").error);
        struct stat st;
        int still_there = fstatat(fd, "Old.lua", &st, AT_SYMLINK_NOFOLLOW) == 0;
        close(fd);
        return std::vector<int>{detached, code, still_there};
    });

    EXPECT_EQ(codes, (std::vector<int>{0, trash_path_mismatch, 1}));
    EXPECT_EQ(info_files_below(home.root()), std::vector<std::string>{});
}

// A bind mount of a folder of the home trash's own file system: the rename
// cannot reach the home trash (another mount), nor the file system's top
// beyond the mount; the trash at the top of the mount it was found in can.
TEST(BindMountedTrash, BindOfAFolderOfTheHomeTrashsFileSystemUsesTheMountsOwnTrash)
{
    if (lacks_root("mount -o loop"))
        return;
    fixture_tree tree;
    ext4_mount m(tree);
    if (!m.mounted())
        return machine_refuses(std::string("No bind-mount trash test here: ") + m.why());
    fs::create_directories(m.path("home"));
    fs::create_directories(m.path("Game/WTF/SavedVariables"));
    std::ofstream(m.path("Game/WTF/SavedVariables/Old.lua")) << "Saved = { 3 }\n";
    fs::create_directories(m.path("bind"));
    ASSERT_EQ(shell("mount --bind " + shell_quoted(m.path("Game")) + " " + shell_quoted(m.path("bind"))), 0);
    mounted_at bind = {m.path("bind")};
    trash_env env = {m.path("home"), m.path("home/data")};

    EXPECT_EQ(trash_in_run(env, m.path("bind/WTF/SavedVariables"), "Old.lua"), 0);

    EXPECT_EQ(slurp(m.path("Game/.Trash-0/files/Old.lua")), "Saved = { 3 }\n");
    EXPECT_EQ(info_files_below(m.path("home")), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(m.path(".Trash-0")));
    EXPECT_EQ(with_date_checked(slurp(m.path("Game/.Trash-0/info/Old.lua.trashinfo")), 0, std::time(nullptr)),
              expected_info("WTF/SavedVariables/Old.lua"));
    require_trash_cli();
    const std::string original = m.path("bind/WTF/SavedVariables/Old.lua");
    EXPECT_TRUE(listed(env, original)) << trash_cli(env, "trash-list").out;
}

struct unusable_home_case {
    const char* label;
    // The environment, given the home tree; "{root}" for its root.
    trash_env env;
    int code;
};

void PrintTo(const unusable_home_case& c, std::ostream* os) { *os << c.label; }

const unusable_home_case unusable_home_cases[] = {
    {"HomeUnset", {"", std::nullopt, true}, trash_home_unset},
    {"HomeRelative", {"relative/home", std::nullopt}, trash_home_relative},
    {"HomeMissing", {"{root}/missing", std::nullopt}, trash_home_unusable},
    {"DataHomeTooLong", {"{root}", "/" + std::string(PATH_MAX, 'd')}, trash_home_too_long},
    {"DataHomeIsAFile", {"{root}", "{root}/file"}, trash_home_unusable},
};

class UnusableHomeTrash : public ::testing::TestWithParam<unusable_home_case> {};

// One rule whatever is wrong with the home trash: a file on the file system
// it would be on (here that of "/", where the temporary folder is) stays,
// with the reason; a file on another file system goes to that one's trash.
TEST_P(UnusableHomeTrash, RefusesItsFileSystemsFilesAndNoOthers)
{
    const unusable_home_case& c = GetParam();
    if (lacks_root("mount -o loop"))
        return;
    fixture_tree home, tree;
    struct stat root_st, tree_st;
    if (stat("/", &root_st) != 0 || stat(tree.root().c_str(), &tree_st) != 0 || root_st.st_dev != tree_st.st_dev)
        GTEST_SKIP() << "the temporary folder is not on the file system of /";
    ext4_mount m(tree);
    if (!m.mounted())
        return machine_refuses(std::string("No second file system here: ") + m.why());
    home.file("file");
    trash_env env = c.env;
    env.home = with_root(env.home, home.root());
    if (env.data_home)
        env.data_home = with_root(*env.data_home, home.root());
    tree.file("SavedVariables/Old.lua", "here");
    std::ofstream(m.path("Old.lua")) << "there";

    std::vector<int> codes = in_run(env, 0, [&](trash_bin& bin) {
        return std::vector<int>{trash_file(bin, tree.path("SavedVariables"), "Old.lua"), trash_file(bin, m.root(), "Old.lua")};
    });

    EXPECT_EQ(codes, (std::vector<int>{c.code, 0}));
    EXPECT_EQ(slurp(tree.path("SavedVariables/Old.lua")), "here");
    EXPECT_EQ(info_files_below(home.root()), std::vector<std::string>{});
    EXPECT_EQ(slurp(m.path(".Trash-0/files/Old.lua")), "there");
    EXPECT_NE(trash_error_text(reason_of(c.code)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Environment, UnusableHomeTrash, ::testing::ValuesIn(unusable_home_cases),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
