// Random installations and command lines, each run through the built tool
// and through a plain model of what it must do; the two must agree on every
// file left, every file reported, the report, the counts and the exit
// status.
//
// The model is written from the tool's documented rules and shares no code
// with it. A generator makes from each seed an installation full of the
// names that trip a cleaner: letter-case and byte variants, near misses,
// every kind of extension, look-alike and nested saved-variables
// directories, dot-folders, links inside, outside and in loops, and now and
// then a branch deeper than any path the system takes. It picks a command
// line too: a dry run, keep rules, backups, account patterns (some matching
// nothing), a quiet report, the overview by add-on, and the installation
// named in any of the ways a user names it; files come in many sizes, so the
// overview's sizes meet every unit's edge. A failure names its seed, its
// command line and the smallest tree and command line found that still fail.
//
// The deep branches are out of reach of any call that takes a whole path,
// so both the model and the runner reach the disk one directory at a time,
// relative to the descriptor of the one before.
//
// VARSWEEP_SEED=N runs only seed N; VARSWEEP_SEEDS=N sets how many seeds the
// whole suite runs.

#include "fixture.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The longest path the system takes, its terminating NUL included.
constexpr std::size_t path_max = PATH_MAX;

// One entry of a generated tree, relative to the fixture's root.
struct node {
    enum kind_t { dir, file, link } kind;
    std::string path;
    // For links: the target as written into the link (always relative, so a
    // tree can be made again anywhere).
    std::string target;
    // For files: the size in bytes.
    std::uint64_t size = 0;
};

std::string escaped(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A component of a deep branch's chain: one byte, many times.
bool is_filler(const std::string& component)
{
    return component.size() >= 16 && std::isalpha(static_cast<unsigned char>(component[0])) &&
           component.find_first_not_of(component[0]) == std::string::npos;
}

// A path as a reader can take it in: escaped, each run of chain components
// of one filler byte (the first one long) shown as "{N dirs of c, B bytes}".
std::string shown(const std::string& path)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size();) {
        std::size_t j = i;
        std::size_t bytes = 0;
        if (is_filler(parts[i])) {
            // The chain's last components may be short.
            while (j < parts.size() && !parts[j].empty() &&
                   parts[j].find_first_not_of(parts[i][0]) == std::string::npos)
                bytes += parts[j++].size() + 1;
        }
        if (i > 0)
            out += "/";
        if (j > i) {
            out += "{" + std::to_string(j - i) + " dirs of " + escaped(parts[i].substr(0, 1)) + ", " +
                   std::to_string(bytes - 1) + " bytes}";
            i = j;
        } else {
            out += escaped(parts[i++]);
        }
    }
    return out;
}

// A text of several lines shown as one, each line as shown() shows it.
std::string shown_text(const std::string& text)
{
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        out += shown(text.substr(start, end - start)) + (end < text.size() ? "\\x0a" : "");
        start = end + 1;
    }
    return out;
}

// A directory of a deep branch's chain whose child in the chain comes
// next: making the child makes it, so it is left out of the listing.
bool is_inner_chain_directory(const node& n, const node* next)
{
    std::string name = n.path.substr(n.path.rfind('/') + 1);
    return n.kind == node::dir && next != nullptr && next->kind == node::dir && is_filler(name) &&
           next->path == n.path + "/" + std::string(next->path.size() - n.path.size() - 1, name[0]);
}

// The nodes, one a line; paths relative to the fixture's root, a long
// one followed by its length.
std::string describe(const std::vector<node>& nodes)
{
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const node& n = nodes[i];
        if (is_inner_chain_directory(n, i + 1 < nodes.size() ? &nodes[i + 1] : nullptr))
            continue;
        out += n.kind == node::dir ? "  dir  " : n.kind == node::file ? "  file " : "  link ";
        out += shown(n.path);
        if (n.kind == node::link)
            out += " -> " + shown(n.target);
        if (n.kind == node::file)
            out += "  [" + std::to_string(n.size) + " bytes]";
        if (n.path.size() > 1000)
            out += "  (" + std::to_string(n.path.size()) + " bytes)";
        out += "\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// Command lines.

// One option as written, and what it asks for.
struct option {
    enum what_t { dry_run, quiet, backups, by_addon, keep, account } what;
    std::string pattern;
    std::vector<std::string> words;
};

// Where the tool is started, and how it is told the installation.
enum class start {
    // In the installation, with no DIRECTORY.
    inside,
    // In the fixture's root, with "App".
    relative,
    // The same, after "--".
    after_dashes,
    // With the installation's absolute path.
    absolute,
};

struct invocation {
    std::vector<option> options;
    start where = start::inside;
};

std::vector<std::string> arguments(const invocation& inv, const std::string& install)
{
    std::vector<std::string> words;
    for (const option& o : inv.options)
        words.insert(words.end(), o.words.begin(), o.words.end());
    switch (inv.where) {
    case start::inside:
        break;
    case start::relative:
        words.push_back("App");
        break;
    case start::after_dashes:
        words.push_back("--");
        words.push_back("App");
        break;
    case start::absolute:
        words.push_back(install);
        break;
    }
    return words;
}

// A word as a shell takes it back: plain, or quoted with every byte that
// is not plain printable ASCII as \xHH.
std::string shell_word(const std::string& w)
{
    bool plain = !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("_-./=,+@%{}", c) != nullptr;
    });
    if (plain)
        return w;
    std::string out = "$'";
    for (unsigned char c : w) {
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "'";
}

std::string describe(const invocation& inv)
{
    std::string line = inv.where == start::inside ? "in App/: varsweep" : "in the fixture root: varsweep";
    for (const std::string& w : arguments(inv, "{root}/App"))
        line += " " + shell_word(w);
    return line;
}

// ---------------------------------------------------------------------------
// The disk, one directory at a time: the deep branches are longer than any
// path the system takes in one piece.

// Opens the directory rel (components separated by '/') below the
// directory at, following links as a path would; creates the missing ones
// with create. -1 when it cannot.
int open_below(int at, const std::string& rel, bool create)
{
    int fd = dup(at);
    for (std::size_t start = 0; fd >= 0 && start < rel.size();) {
        std::size_t end = std::min(rel.find('/', start), rel.size());
        std::string component = rel.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        if (create && mkdirat(fd, component.c_str(), 0755) != 0 && errno != EEXIST) {
            close(fd);
            return -1;
        }
        int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

// Opens the directory at an absolute path of any length; -1 when it cannot.
int open_directory(const std::string& path)
{
    int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    int fd = open_below(root, path, false);
    close(root);
    return fd;
}

// One entry of a directory, as lstat and stat see it.
struct entry {
    std::string name;
    // A directory of its own, not a link to one.
    bool directory = false;
    bool link = false;
    // For a link: whether where it leads could be examined, and whether
    // that is a directory.
    bool target_known = false;
    bool target_directory = false;
    // The size lstat gives (of a link: its own).
    std::uint64_t size = 0;
};

bool leads_to_directory(const entry& e)
{
    return e.directory || (e.link && e.target_known && e.target_directory);
}

// A link whose target cannot be examined (gone, a loop): it may stand for an
// add-on on a drive not mounted.
bool is_link_to_nothing_known(const entry& e)
{
    return e.link && !e.target_known;
}

std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return s;
}

// Listings come sorted by name with ASCII letters folded, ties by raw bytes
// (std::string compares its bytes as unsigned).
bool listed_before(const std::string& a, const std::string& b)
{
    std::string fa = folded(a);
    std::string fb = folded(b);
    return fa != fb ? fa < fb : a < b;
}

// The entries of the open directory fd, which this closes, sorted.
std::vector<entry> read_entries(int fd)
{
    std::vector<entry> entries;
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0)
            close(fd);
        return entries;
    }
    while (const dirent* de = readdir(d)) {
        entry e;
        e.name = de->d_name;
        if (e.name == "." || e.name == "..")
            continue;
        struct stat st;
        if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.directory = S_ISDIR(st.st_mode);
            e.link = S_ISLNK(st.st_mode);
            e.size = static_cast<std::uint64_t>(st.st_size);
            if (e.link && fstatat(dirfd(d), de->d_name, &st, 0) == 0) {
                e.target_known = true;
                e.target_directory = S_ISDIR(st.st_mode);
            }
        }
        entries.push_back(e);
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const entry& a, const entry& b) { return listed_before(a.name, b.name); });
    return entries;
}

// A descriptor of its own for the open directory fd, read from its start
// (a duplicate would share, and move, fd's position).
int reopened(int fd)
{
    return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The entries of the directory at an absolute path; none when it cannot be
// listed.
std::vector<entry> listing(const std::string& dir)
{
    return read_entries(open_directory(dir));
}

// Every entry below the open directory fd that is not a directory, links
// included (not followed), as paths relative to it.
void collect_files(int fd, const std::string& rel, std::set<std::string>& found)
{
    for (const entry& e : read_entries(reopened(fd))) {
        std::string p = rel.empty() ? e.name : rel + "/" + e.name;
        if (!e.directory) {
            found.insert(p);
            continue;
        }
        int sub = openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            collect_files(sub, p, found);
            close(sub);
        }
    }
}

std::set<std::string> files_below(int fd)
{
    std::set<std::string> found;
    collect_files(fd, "", found);
    return found;
}

// Empties the open directory fd, however deep.
void remove_contents(int fd)
{
    for (const entry& e : read_entries(reopened(fd))) {
        if (e.directory) {
            int sub = openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                remove_contents(sub);
                close(sub);
            }
        }
        unlinkat(fd, e.name.c_str(), e.directory ? AT_REMOVEDIR : 0);
    }
}

// Makes the nodes below the open directory root, in their order.
void make(int root, const std::vector<node>& nodes)
{
    for (const node& n : nodes) {
        std::size_t slash = n.path.rfind('/');
        std::string parent = slash == std::string::npos ? "" : n.path.substr(0, slash);
        std::string name = slash == std::string::npos ? n.path : n.path.substr(slash + 1);
        int dir = open_below(root, parent, true);
        bool made = false;
        if (dir >= 0) {
            switch (n.kind) {
            case node::dir:
                made = mkdirat(dir, name.c_str(), 0755) == 0 || errno == EEXIST;
                break;
            case node::file: {
                // The content's start, then a hole up to the file's size: a
                // large file costs no writing.
                int f = openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                const char content[] = "-- saved\n";
                std::size_t head = std::min<std::uint64_t>(n.size, sizeof content - 1);
                made = f >= 0 && write(f, content, head) == static_cast<ssize_t>(head) &&
                       ftruncate(f, static_cast<off_t>(n.size)) == 0;
                if (f >= 0)
                    close(f);
                break;
            }
            case node::link:
                made = symlinkat(n.target.c_str(), dir, name.c_str()) == 0;
                break;
            }
            close(dir);
        }
        if (!made)
            ADD_FAILURE() << "cannot make " << shown(n.path) << ": " << std::strerror(errno);
    }
}

// A generated tree on disk in a fixture of its own. It goes with everything
// in it, deep branches included, which no call taking a whole path reaches.
struct made_tree {
    fixture_tree t;
    int fd;

    explicit made_tree(const std::vector<node>& nodes)
        : fd(open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        make(fd, nodes);
    }
    ~made_tree()
    {
        remove_contents(fd);
        close(fd);
    }
    made_tree(const made_tree&) = delete;
    made_tree& operator=(const made_tree&) = delete;
};

// The length of a fixture's absolute path, which the deep branches are
// measured against; every fixture's is the same.
std::size_t fixture_root_length()
{
    static const std::size_t length = fixture_tree().root().size();
    return length;
}

// ---------------------------------------------------------------------------
// The generator.

// Pieces of names: ASCII letters in both cases, bytes from 0x80 up (two
// spellings of one accented letter that ASCII folding must keep apart,
// characters of three and four bytes, bytes of no valid sequence),
// spaces, '%' and other punctuation.
const char* const name_pieces[] = {"a",  "b",  "My", "Mod", "x",        "Q",        "z",   "Bag", "_",   "-",
                                   "1",  "9",  " ",  "%",   "%s",       "\xc3\xa9", "\xc3\x89", "\xe9", "\xc9",
                                   "\xff", "\x80", "~", "(", "Zz", "Tracker", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};

const char* const account_pieces[] = {"Acc", "My Account", "100%", "%s%d", "a b", "Z%n", "\xc3\xa9t\xc3\xa9", "7", " x"};

const char* const look_alikes[] = {"SavedVariables2",   "OldSavedVariables", "SavedVariable", "Saved Variables",
                                   "SavedVariables.lua", "SavedVariables ",   "savedvariables_"};

struct generator {
    std::mt19937_64 rng;
    std::vector<node> nodes;
    std::set<std::string> taken;
    std::vector<std::string> base_names;
    // Directories made so far, as targets for links.
    std::vector<std::string> dirs;
    std::vector<std::string> lua_files;
    // The names in the account directory: account folders, and the rest
    // (links, dot-folders, files), for account patterns.
    std::vector<std::string> account_names;
    std::vector<std::string> other_account_entries;
    // The length of the fixture root's absolute path: the deep branches are
    // built to end at lengths counted from the root of the file system.
    std::size_t root_length;

    generator(std::uint64_t seed, std::size_t root_length) : rng(seed), root_length(root_length) {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(N)];
    }
    template <class T>
    const T& pick(const std::vector<T>& items)
    {
        return items[below(items.size())];
    }

    std::string random_case(std::string s)
    {
        for (char& c : s) {
            if (!chance(0.5))
                continue;
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 0x20);
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        }
        return s;
    }

    // A name one step away: a byte dropped, added or changed, or the other
    // spelling of an accented letter.
    std::string near_miss(std::string s)
    {
        switch (below(4)) {
        case 0:
            if (s.size() > 1)
                s.erase(below(s.size()), 1);
            else
                s += "2";
            break;
        case 1:
            s.insert(below(s.size() + 1), 1, pick({'2', 'a', 'S', '\xe9'}));
            break;
        case 2: {
            std::size_t at = below(s.size());
            s[at] = s[at] == 'q' ? 'r' : 'q';
            break;
        }
        default: {
            std::size_t at = s.find("\xc3\xa9");
            if (at != std::string::npos)
                s.replace(at, 2, "\xc3\x89");
            else
                s += "\xc3\xa9";
            break;
        }
        }
        return s;
    }
    char pick(std::initializer_list<char> items) { return items.begin()[below(items.size())]; }

    // A name of an add-on, as a folder or a file would spell it.
    std::string addon_like()
    {
        const std::string& base = pick(base_names);
        double roll = std::uniform_real_distribution<double>(0, 1)(rng);
        if (roll < 0.45)
            return base;
        if (roll < 0.8)
            return random_case(base);
        return near_miss(base);
    }

    bool add(node::kind_t kind, const std::string& path, const std::string& target = "", std::uint64_t size = 0)
    {
        if (!taken.insert(path).second)
            return false;
        nodes.push_back({kind, path, target, size});
        if (kind == node::dir)
            dirs.push_back(path);
        return true;
    }
    bool add_dir(const std::string& path) { return add(node::dir, path); }
    bool add_file(const std::string& path) { return add(node::file, path, "", file_size()); }

    // A file's size: often small, now and then empty, one byte, or at a
    // unit's edge of the overview's sizes (the large ones are holes).
    std::uint64_t file_size()
    {
        static const std::uint64_t edges[] = {0,       1,          1023,       1024,       1025,
                                              1535,    1048524,    1048525,    1048575,    1048576,
                                              1572864, 1073689395, 1073689396, 1073741823, 1073741824};
        double roll = std::uniform_real_distribution<double>(0, 1)(rng);
        if (roll < 0.45)
            return 9;
        if (roll < 0.75)
            return below(3000);
        if (roll < 0.95)
            return edges[below(6)];
        return edges[6 + below(9)];
    }
    // A link at path to target, both relative to the fixture's root.
    bool add_link(const std::string& path, const std::string& target)
    {
        std::string written = fs::path(target).lexically_relative(fs::path(path).parent_path()).string();
        return add(node::link, path, written.empty() ? "." : written);
    }

    std::string lua_name()
    {
        static const char* const extensions[] = {".lua", ".lua", ".lua", ".lua", ".LUA", ".Lua",
                                                 ".luac", ".lua.bak", "", ".txt"};
        return addon_like() + pick(extensions);
    }

    // A link to somewhere: a directory inside the installation or outside
    // it, a file, nothing, or the link itself.
    void add_some_link(const std::string& path)
    {
        switch (below(6)) {
        case 0:
            add_link(path, pick(dirs));
            break;
        case 1:
            add_link(path, pick(std::string("Outside/SavedVariables"), std::string("Outside/Data")));
            break;
        case 2:
            add_link(path, lua_files.empty() ? std::string("Outside/file.lua") : pick(lua_files));
            break;
        case 3:
            add_link(path, "Outside/gone");
            break;
        case 4:
            add_link(path, path);
            break;
        default:
            // A loop back up the tree.
            add_link(path, fs::path(path).parent_path().parent_path().string());
            break;
        }
    }
    std::string pick(std::string a, std::string b) { return chance(0.5) ? a : b; }

    void saved_variables(const std::string& dir, int depth)
    {
        if (!add_dir(dir))
            return;
        std::size_t entries = 2 + below(7);
        for (std::size_t i = 0; i < entries; ++i) {
            double roll = std::uniform_real_distribution<double>(0, 1)(rng);
            if (roll < 0.62) {
                std::string f = dir + "/" + lua_name();
                if (add_file(f))
                    lua_files.push_back(f);
            } else if (roll < 0.67) {
                add_file(dir + "/" + random_case(".lua"));
            } else if (roll < 0.71) {
                add_file(dir + "/." + lua_name());
            } else if (roll < 0.77) {
                // A directory named like a saved-variable file.
                std::string d = dir + "/" + addon_like() + random_case(".lua");
                if (add_dir(d))
                    add_file(d + "/" + lua_name());
            } else if (roll < 0.82) {
                // Nested inside another: never swept.
                std::string d = dir + "/" + random_case("savedvariables");
                if (add_dir(d))
                    add_file(d + "/" + lua_name());
            } else if (roll < 0.95) {
                add_some_link(dir + "/" + addon_like() + ".lua");
            } else if (depth < 6) {
                add_file(dir + "/" + addon_like());
            }
        }
    }

    void account_tree(const std::string& dir, int depth)
    {
        std::size_t children = depth == 0 ? 1 + below(4) : below(4 - std::min(depth, 3));
        for (std::size_t i = 0; i < children; ++i) {
            double roll = std::uniform_real_distribution<double>(0, 1)(rng);
            if (roll < 0.35) {
                saved_variables(dir + "/" + random_case("SavedVariables"), depth);
            } else if (roll < 0.5) {
                std::string d = dir + "/" + random_case(pick(look_alikes));
                if (add_dir(d) && depth < 6)
                    account_tree(d, depth + 1);
            } else if (roll < 0.6) {
                std::string d = dir + "/." + addon_like();
                if (add_dir(d))
                    saved_variables(d + "/SavedVariables", depth + 1);
            } else if (roll < 0.88) {
                std::string d = dir + "/" + addon_like();
                if (add_dir(d) && depth < 6)
                    account_tree(d, depth + 1);
            } else {
                add_some_link(dir + "/" + pick(std::string("SavedVariables"), addon_like()));
            }
        }
        if (chance(0.3))
            add_file(dir + "/" + lua_name());
    }

    // Saved-variables directories at every depth from 0 to 6.
    void spine(const std::string& account)
    {
        std::string d = account;
        int depth = static_cast<int>(below(7));
        for (int i = 0; i < depth; ++i) {
            d += "/" + addon_like();
            add_dir(d);
        }
        saved_variables(d + "/" + random_case("savedvariables"), depth);
    }

    std::vector<node> installation()
    {
        std::size_t bases = 4 + below(7);
        for (std::size_t i = 0; i < bases; ++i) {
            std::string name;
            std::size_t pieces = 1 + below(3);
            for (std::size_t p = 0; p < pieces; ++p)
                name += pick(name_pieces);
            base_names.push_back(name);
        }

        add_dir("Outside");
        add_dir("Outside/SavedVariables");
        add_file("Outside/SavedVariables/" + addon_like() + ".lua");
        add_dir("Outside/Data");
        add_file("Outside/Data/" + lua_name());
        add_file("Outside/file.lua");
        add_dir("App");

        // The two host directories, in any letter case; now and then one is
        // missing or a file, or a second spelling stands beside it.
        std::string interface_dir = "App/" + random_case("interface");
        std::string addons_dir = interface_dir + "/" + random_case("addons");
        std::string wtf_dir = "App/" + random_case("wtf");
        std::string accounts_dir = wtf_dir + "/" + random_case("account");
        if (chance(0.1)) {
            std::string other = "App/" + random_case("interface");
            if (add_dir(other) && chance(0.5) && add_dir(other + "/" + random_case("addons")))
                add_dir(other + "/" + random_case("addons") + "/" + addon_like());
        }
        if (chance(0.1)) {
            std::string other = "App/" + random_case("wtf");
            if (add_dir(other) && chance(0.5)) {
                std::string acc = other + "/" + random_case("account");
                if (add_dir(acc) && add_dir(acc + "/Decoy"))
                    saved_variables(acc + "/Decoy/SavedVariables", 0);
            }
        }
        add_dir(interface_dir);
        add_dir(wtf_dir);
        double missing = std::uniform_real_distribution<double>(0, 1)(rng);
        if (missing < 0.03)
            add_file(addons_dir);
        else if (missing >= 0.06)
            add_dir(addons_dir);
        if (missing >= 0.03 && missing < 0.09)
            return nodes;
        add_dir(accounts_dir);
        if (missing >= 0.03)
            addons(addons_dir);
        accounts(accounts_dir);
        return nodes;
    }

    void addons(const std::string& addons_dir)
    {
        for (const std::string& base : base_names) {
            if (chance(0.55))
                add_dir(addons_dir + "/" + (chance(0.6) ? base : random_case(base)));
            if (chance(0.15))
                add_dir(addons_dir + "/" + random_case(base));
            if (chance(0.1))
                add_dir(addons_dir + "/" + near_miss(base));
        }
        if (chance(0.3))
            add_dir(addons_dir + "/." + addon_like());
        if (chance(0.3))
            add_file(addons_dir + "/" + addon_like());
        if (chance(0.2))
            add_file(addons_dir + "/" + lua_name());
        for (int i = 0; i < 2; ++i) {
            if (chance(0.3))
                add_some_link(addons_dir + "/" + (chance(0.1) ? "." : "") + addon_like());
        }
    }

    void accounts(const std::string& accounts_dir)
    {
        std::size_t accounts = 1 + below(4);
        for (std::size_t i = 0; i < accounts; ++i) {
            std::string name = random_case(pick(account_pieces));
            if (chance(0.5))
                name += random_case(pick(account_pieces));
            if (chance(0.05))
                name = random_case("SavedVariables");
            std::string account = accounts_dir + "/" + name;
            if (!add_dir(account))
                continue;
            account_names.push_back(name);
            if (chance(0.4))
                spine(account);
            account_tree(account, 0);
            if (chance(0.1)) {
                std::string base = account;
                if (chance(0.5) && add_dir(account + "/Deep"))
                    base += "/Deep";
                deep_branch(base);
            }
        }
        if (chance(0.3)) {
            std::string name = lua_name();
            if (add_file(accounts_dir + "/" + name))
                other_account_entries.push_back(name);
        }
        std::string dot = "." + addon_like();
        if (chance(0.2) && add_dir(accounts_dir + "/" + dot)) {
            other_account_entries.push_back(dot);
            saved_variables(accounts_dir + "/" + dot + "/SavedVariables", 1);
        }
        if (chance(0.2)) {
            std::string name = random_case(pick(account_pieces)) + "Link";
            add_some_link(accounts_dir + "/" + name);
            other_account_entries.push_back(name);
        }
    }

    // A branch deeper than paths go: a chain of directories from base down
    // to one whose path ends just short of where walking the directories
    // below it (their relative paths) or sweeping them (absolute paths) stops
    // fitting, then a small tree of the usual kinds below that, and now and
    // then a directory on past the limit. Drawn the same whatever the
    // root's length; only the lengths of the chain follow it.
    void deep_branch(const std::string& base)
    {
        // Nothing outside the branch links into it: a link's target would be
        // longer than a link holds.
        std::size_t outer_dirs = dirs.size();
        std::size_t outer_files = lua_files.size();
        bool at_walk_limit = chance(0.5);
        std::size_t short_of = at_walk_limit ? below(41) : below(24);
        std::size_t end = 0;
        if (at_walk_limit) {
            // The walk measures "./wtf/account/...": the absolute path less the
            // installation's ("<root>/App"), behind a ".". Directories below
            // with names longer than short_of are past the limit.
            std::size_t installation = root_length + sizeof "/App" - 1;
            end = path_max - 4 - short_of + installation - 1;
        } else {
            // The "SavedVariables" below sits short_of bytes short of its
            // longest path: swept from 3 on, its files with names longer
            // than short_of + 2 past the limit.
            end = path_max - 4 - short_of - (sizeof "/SavedVariables" - 1);
        }
        char filler = pick({'d', 'D', 'e', 'x', 'Q'});
        // A root that leaves no room (a very long temporary directory) gets
        // no branch.
        if (root_length + 1 + base.size() + 2 > end)
            return;
        std::string d = base;
        std::size_t left = end - (root_length + 1 + base.size());
        while (left > 0) {
            // Each component takes its width and a separator; never leave a
            // single byte, which cannot be one.
            std::size_t width = std::min<std::size_t>(200, left - 1);
            if (left - (width + 1) == 1)
                --width;
            d += "/" + std::string(width, filler);
            add_dir(d);
            left -= width + 1;
        }
        std::string swept = d + "/" + random_case("SavedVariables");
        saved_variables(swept, 1);
        if (at_walk_limit) {
            // The longest directory name that fits, and one byte more: the
            // first is walked, which shows in its child being named.
            for (std::size_t len : {short_of, short_of + 1}) {
                std::string name = addon_like();
                name.resize(std::max<std::size_t>(len, 1), 'z');
                if (add_dir(d + "/" + name))
                    add_dir(d + "/" + name + "/" + (chance(0.5) ? "c" : random_case("SavedVariables")));
            }
        } else {
            // The longest file name that fits, and one byte more.
            for (std::size_t len : {short_of + 2, short_of + 3}) {
                std::string stem = addon_like();
                stem.resize(std::max<std::size_t>(len, 5) - 4, 'z');
                add_file(swept + "/" + stem + ".lua");
            }
        }
        account_tree(d, 1);
        if (chance(0.5)) {
            std::string past = d + "/" + std::string(200, filler);
            if (add_dir(past))
                saved_variables(past + "/SavedVariables", 1);
        }
        dirs.resize(outer_dirs);
        lua_files.resize(outer_files);
    }

    // A pattern made from a name: the name itself, another letter case, a
    // byte for '?', a run for '*', a near miss, or one that matches all.
    std::string pattern_like(std::string p)
    {
        switch (below(9)) {
        case 0:
            break;
        case 1:
            p = random_case(p);
            break;
        case 2: {
            // One byte, perhaps of a longer character, or one whole
            // character (a lead byte and the continuation bytes after it).
            std::size_t at = below(p.size());
            std::size_t len = 1;
            if (chance(0.5)) {
                while (at > 0 && (static_cast<unsigned char>(p[at]) & 0xC0) == 0x80)
                    --at;
                while (at + len < p.size() && (static_cast<unsigned char>(p[at + len]) & 0xC0) == 0x80)
                    ++len;
            }
            p.replace(at, len, "?");
            break;
        }
        case 3:
            p = random_case(p.substr(0, below(p.size() + 1))) + "*";
            break;
        case 4:
            p = "*" + random_case(p.substr(below(p.size() + 1)));
            break;
        case 5: {
            std::size_t at = below(p.size());
            p.replace(at, below(p.size() - at + 1), "*");
            break;
        }
        case 6:
            p = near_miss(p);
            break;
        case 7:
            p = chance(0.5) ? p + "?" : "?" + p;
            break;
        default:
            p = chance(0.5) ? "*" : "*?*";
            break;
        }
        return p;
    }

    // A pattern option in one of its spellings. A pattern beginning with '-'
    // only follows "=": as the next word it is taken for a forgotten one.
    option pattern_option(option::what_t what, const std::string& pattern, const char* short_form,
                          const char* long_form)
    {
        switch (pattern[0] == '-' ? 2 : below(3)) {
        case 0:
            return {what, pattern, {short_form, pattern}};
        case 1:
            return {what, pattern, {long_form, pattern}};
        default:
            return {what, pattern, {std::string(long_form) + "=" + pattern}};
        }
    }

    std::string account_pattern()
    {
        double roll = std::uniform_real_distribution<double>(0, 1)(rng);
        // A name in the account directory that is no account folder.
        if (roll < 0.07 && !other_account_entries.empty())
            return pick(other_account_entries);
        // Most likely matches nothing.
        if (roll < 0.14)
            return chance(0.5) ? near_miss(pick(account_names)) : "Nobody";
        return pattern_like(pick(account_names));
    }

    // The command line of the run, after the installation is made.
    invocation command_line()
    {
        invocation inv;
        auto flag = [&](option::what_t what, const char* short_form, const char* long_form) {
            inv.options.push_back({what, "", {chance(0.5) ? short_form : long_form}});
        };
        if (chance(0.35))
            flag(option::dry_run, "-n", "--dry-run");
        if (chance(0.15))
            flag(option::quiet, "-q", "--quiet");
        if (chance(0.35))
            flag(option::backups, "-b", "--backups");
        if (chance(0.3))
            flag(option::by_addon, "-g", "--by-addon");
        if (chance(0.4)) {
            for (std::size_t i = 1 + below(3); i > 0; --i)
                inv.options.push_back(pattern_option(option::keep, pattern_like(pick(base_names)), "-k", "--keep"));
        }
        if (chance(0.25) && !account_names.empty()) {
            for (std::size_t i = 1 + below(2); i > 0; --i)
                inv.options.push_back(pattern_option(option::account, account_pattern(), "-a", "--account"));
        }
        if (!inv.options.empty() && chance(0.1)) {
            option again = pick(inv.options);
            inv.options.push_back(again);
        }
        std::shuffle(inv.options.begin(), inv.options.end(), rng);
        double roll = std::uniform_real_distribution<double>(0, 1)(rng);
        inv.where = roll < 0.7    ? start::inside
                    : roll < 0.8  ? start::relative
                    : roll < 0.9  ? start::after_dashes
                                  : start::absolute;
        return inv;
    }
};


// ---------------------------------------------------------------------------
// The model: what the tool must do in a tree, read off the disk.

// What the command line asks of a run.
struct settings {
    bool dry_run = false;
    bool quiet = false;
    bool backups = false;
    bool by_addon = false;
    std::vector<std::string> keep;
    std::vector<std::string> accounts;
};

settings settings_of(const invocation& inv)
{
    settings how;
    for (const option& o : inv.options) {
        switch (o.what) {
        case option::dry_run:
            how.dry_run = true;
            break;
        case option::quiet:
            how.quiet = true;
            break;
        case option::backups:
            how.backups = true;
            break;
        case option::by_addon:
            how.by_addon = true;
            break;
        case option::keep:
            how.keep.push_back(o.pattern);
            break;
        case option::account:
            how.accounts.push_back(o.pattern);
            break;
        }
    }
    return how;
}

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

// The characters of a name: each a valid UTF-8 sequence (RFC 3629: the
// shortest form of a code point up to U+10FFFF, no surrogate) or a byte of
// none. Decoded by value, a different road from the tool's table.
std::vector<std::string> characters(const std::string& s)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool valid = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; valid && k < n; ++k) {
            unsigned char c = static_cast<unsigned char>(s[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && cp >= shortest[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        std::size_t len = valid ? n : 1;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

// Whether pattern matches the whole of name: '*' any run of characters, '?'
// one, ASCII letters in either case, any other character only itself.
// at[i][j]: the first i characters of the pattern match the first j of the
// name.
bool matches(const std::string& pattern_text, const std::string& name_text)
{
    std::vector<std::string> pattern = characters(pattern_text);
    std::vector<std::string> name = characters(name_text);
    auto same = [](const std::string& p, const std::string& n) {
        return p.size() == 1 && n.size() == 1 ? fold(p[0]) == fold(n[0]) : p == n;
    };
    std::vector<std::vector<bool>> at(pattern.size() + 1, std::vector<bool>(name.size() + 1, false));
    at[0][0] = true;
    for (std::size_t i = 1; i <= pattern.size(); ++i) {
        const std::string& p = pattern[i - 1];
        for (std::size_t j = 0; j <= name.size(); ++j) {
            if (p == "*")
                at[i][j] = at[i - 1][j] || (j > 0 && at[i][j - 1]);
            else
                at[i][j] = j > 0 && at[i - 1][j - 1] && (p == "?" || same(p, name[j - 1]));
        }
    }
    return at[pattern.size()][name.size()];
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& name)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return matches(p, name); });
}

bool ends_with_folded(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() && folded(name.substr(name.size() - suffix.size())) == suffix;
}

// Both components found without regard to ASCII case, each as the one
// directory (or link to one) of its name; a component with two is
// ambiguous, and its candidates are named as relative paths.
struct fixed_lookup {
    std::optional<std::string> found;
    std::string ambiguous;
};

fixed_lookup find_fixed(const std::string& install, const char* top, const char* name)
{
    fixed_lookup result;
    std::string dir = install;
    std::string relative;
    for (const char* component : {top, name}) {
        std::vector<std::string> found;
        for (const entry& e : listing(dir)) {
            if (folded(e.name) == folded(component) && leads_to_directory(e))
                found.push_back(e.name);
        }
        if (found.empty())
            return result;
        if (found.size() > 1) {
            for (const std::string& m : found)
                result.ambiguous += (result.ambiguous.empty() ? "" : ", ") + relative + m;
            return result;
        }
        dir += "/" + found[0];
        relative += found[0] + "/";
    }
    result.found = dir;
    return result;
}

struct expected_run {
    std::string out;
    std::string err;
    int status = 0;
    // Absolute paths: the files removed from the disk, and the files the
    // report names as deleted (in a dry run, as would be) and as kept.
    std::set<std::string> deleted;
    std::set<std::string> reported;
    std::set<std::string> kept_lines;
    // The summary's counts.
    int removed = 0;
    int kept = 0;
    int files_not_deleted = 0;
    int directories_skipped = 0;
};

// One add-on's line of the overview by add-on.
struct addon_total {
    std::string spelling;
    int files = 0;
    std::set<std::string> accounts;
    std::uint64_t bytes = 0;
};

std::string counted(std::uint64_t n, const char* one)
{
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// "N bytes" below 1,024, else the largest unit (of KiB, MiB, GiB) that
// holds at least one, with one decimal; when that reads 1024.0 and a larger
// unit exists, the larger one.
std::string size_words(std::uint64_t bytes)
{
    if (bytes < 1024)
        return counted(bytes, "byte");
    const char* const units[] = {"KiB", "MiB", "GiB"};
    int unit = bytes >= std::uint64_t{1} << 30 ? 2 : bytes >= std::uint64_t{1} << 20 ? 1 : 0;
    for (;;) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", std::ldexp(static_cast<double>(bytes), -10 * (unit + 1)));
        if (std::string(text) != "1024.0" || unit == 2)
            return std::string(text) + " " + units[unit];
        ++unit;
    }
}

struct model {
    const settings& how;
    std::set<std::string> installed;
    expected_run run;
    // The account folder being walked, and the overview by add-on, by
    // folded name.
    std::string account;
    std::map<std::string, addon_total> overview;

    void count_in_overview(const std::string& addon, const entry& e)
    {
        addon_total& t = overview[folded(addon)];
        if (t.files++ == 0)
            t.spelling = addon;
        t.accounts.insert(account);
        t.bytes += e.size;
    }

    std::string overview_text() const
    {
        if (!how.by_addon || overview.empty())
            return "";
        std::string out = "\nOrphans by add-on:\n";
        for (const auto& [key, t] : overview)
            out += "  " + t.spelling + ": " + counted(static_cast<std::uint64_t>(t.files), "file") + " in " +
                   counted(t.accounts.size(), "account") + ", " + size_words(t.bytes) + "\n";
        return out;
    }

    void too_long(const std::string& path) { run.err += "Path too long, skipped: " + path + "\n"; }

    // The add-on name an entry of a saved-variables directory stands for,
    // or none when the sweep does not look at it.
    std::optional<std::string> addon_of(const entry& e) const
    {
        if (leads_to_directory(e))
            return std::nullopt;
        if (ends_with_folded(e.name, ".lua"))
            return e.name.substr(0, e.name.size() - 4);
        if (how.backups && ends_with_folded(e.name, ".lua.bak"))
            return e.name.substr(0, e.name.size() - 8);
        return std::nullopt;
    }

    void sweep(const std::string& dir)
    {
        for (const entry& e : listing(dir)) {
            std::optional<std::string> addon = addon_of(e);
            if (!addon || installed.count(folded(*addon)) != 0)
                continue;
            std::string p = dir + "/" + e.name;
            // A kept file is not touched, so its path need not fit.
            if (matches_any(how.keep, *addon)) {
                ++run.kept;
                if (how.dry_run && !how.quiet) {
                    run.out += p + " kept.\n";
                    run.kept_lines.insert(p);
                }
                continue;
            }
            if (p.size() + 1 > path_max) {
                too_long(p);
                ++run.files_not_deleted;
                continue;
            }
            ++run.removed;
            count_in_overview(*addon, e);
            if (!how.quiet) {
                run.out += p + (how.dry_run ? " would be deleted.\n" : " deleted.\n");
                run.reported.insert(p);
            }
            if (!how.dry_run)
                run.deleted.insert(p);
        }
    }

    // dir is the absolute path, relative the one the walk measures,
    // "./wtf/account/ACCOUNT/...".
    void walk(const std::string& dir, const std::string& relative)
    {
        for (const entry& e : listing(dir)) {
            if (e.name[0] == '.' || !e.directory)
                continue;
            std::string p = dir + "/" + e.name;
            if (folded(e.name) == "savedvariables") {
                // Swept as the host lists it, "<directory>/*.lua", which must
                // fit; named by its absolute path.
                if (p.size() + 6 + 1 > path_max) {
                    too_long(p);
                    ++run.directories_skipped;
                } else {
                    sweep(p);
                }
                continue;
            }
            // Walked as "<directory>/*", which must fit as its relative
            // path; named by its absolute one.
            std::string r = relative + "/" + e.name;
            if (r.size() + 2 + 1 > path_max) {
                too_long(p);
                ++run.directories_skipped;
                continue;
            }
            walk(p, r);
        }
    }
};

expected_run predict(const std::string& install, const settings& how)
{
    model m{how, {}, {}, {}, {}};
    fixed_lookup addons_lookup = find_fixed(install, "interface", "addons");
    if (!addons_lookup.found) {
        m.run.err = addons_lookup.ambiguous.empty() ? "Cannot find addons directory\n"
                                                    : "Ambiguous addons directory: " + addons_lookup.ambiguous + "\n";
        m.run.status = 1;
        return m.run;
    }
    fixed_lookup accounts_lookup = find_fixed(install, "wtf", "account");
    if (!accounts_lookup.found) {
        m.run.err = accounts_lookup.ambiguous.empty()
                        ? "Cannot find account data directory\n"
                        : "Ambiguous account data directory: " + accounts_lookup.ambiguous + "\n";
        m.run.status = 1;
        return m.run;
    }
    const std::string& addons = *addons_lookup.found;
    const std::string& accounts = *accounts_lookup.found;
    int count = 0;
    for (const entry& e : listing(addons)) {
        if (e.name[0] != '.' && (leads_to_directory(e) || is_link_to_nothing_known(e))) {
            m.installed.insert(folded(e.name));
            ++count;
        }
    }
    m.run.out = "Varsweep v1.1\n\nLoading addons...  " + std::to_string(count) + " addons found.\n";
    if (count == 0) {
        // Every file would be an orphan: nothing is deleted.
        m.run.err = "No addons installed, nothing deleted\n";
        m.run.status = 1;
        return m.run;
    }
    m.run.out += "Searching for accounts...\n";
    std::vector<std::string> walkable;
    // Folders that are no account: dot-folders (links or not), and links
    // to folders.
    std::vector<std::string> dotted;
    std::vector<std::string> linked;
    for (const entry& e : listing(accounts)) {
        if (e.name[0] != '.' && e.directory)
            walkable.push_back(e.name);
        else if (e.name[0] == '.' && leads_to_directory(e))
            dotted.push_back(e.name);
        else if (e.link && leads_to_directory(e))
            linked.push_back(e.name);
    }
    // A pattern that matches no account folder is most likely a typo:
    // each is named, with the folders it matches that are no account, and
    // nothing at all is done.
    auto any_matches = [](const std::vector<std::string>& names, const std::string& pattern) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& a) { return matches(pattern, a); });
    };
    for (const std::string& pattern : how.accounts) {
        if (any_matches(walkable, pattern))
            continue;
        bool dot = any_matches(dotted, pattern);
        bool link = any_matches(linked, pattern);
        std::string why = dot && link ? ": it matches only linked folders and folders whose name begins with a dot, "
                                        "which varsweep does not walk"
                          : link ? ": it matches only linked folders, which varsweep does not follow"
                          : dot  ? ": it matches only folders whose name begins with a dot, which varsweep does not walk"
                                 : "";
        m.run.err += "No account matches " + pattern + why + "\n";
    }
    if (!m.run.err.empty()) {
        m.run.status = 1;
        return m.run;
    }
    for (const std::string& name : walkable) {
        if (!how.accounts.empty() && !matches_any(how.accounts, name))
            continue;
        m.run.out += "\nProcessing account: " + name + "...\n";
        m.account = name;
        m.walk(accounts + "/" + name, "./wtf/account/" + name);
    }
    m.run.out += m.overview_text();
    m.run.out += std::to_string(m.run.removed) + (how.dry_run ? " files would be deleted.\n" : " files deleted.\n");
    if (m.run.kept != 0)
        m.run.out += std::to_string(m.run.kept) + " files kept.\n";
    if (m.run.files_not_deleted != 0)
        m.run.out += std::to_string(m.run.files_not_deleted) + " files could not be deleted.\n";
    if (m.run.directories_skipped != 0)
        m.run.out += std::to_string(m.run.directories_skipped) + " directories skipped.\n";
    m.run.status = m.run.err.empty() ? 0 : 1;
    return m.run;
}

// ---------------------------------------------------------------------------
// The runner.

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The summary's lines: the counts at the end of a report.
std::vector<std::string> summary_of(const std::string& out)
{
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(out)) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9' &&
            (line.find(" files ") != std::string::npos || line.ends_with(" directories skipped.")))
            lines.push_back(line);
    }
    return lines;
}

// The overview by add-on: its heading and the lines after it, the blank
// line before it as "" (so an overview without it shows).
std::vector<std::string> overview_of(const std::string& out)
{
    std::vector<std::string> all = lines_of(out);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != "Orphans by add-on:")
            continue;
        if (i > 0 && all[i - 1].empty())
            lines.push_back("");
        lines.push_back(all[i]);
        for (std::size_t j = i + 1; j < all.size() && all[j].starts_with("  "); ++j)
            lines.push_back(all[j]);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : " / ") + line;
    return out;
}

template <class Set>
std::string difference(const Set& a, const Set& b, const char* label)
{
    std::string out;
    int shown_count = 0;
    for (const std::string& x : a) {
        if (b.count(x) == 0 && shown_count++ < 10)
            out += std::string("    ") + label + shown(x) + "\n";
    }
    return out;
}

// Builds the tree, runs the model and the tool, and says how they differ;
// empty when they agree.
std::string mismatch(const std::vector<node>& nodes, const invocation& inv)
{
    made_tree made(nodes);
    const std::string& root = made.t.root();
    std::string install = root + "/App";
    std::set<std::string> before = files_below(made.fd);
    settings how = settings_of(inv);
    expected_run expected = predict(install, how);

    // A tool that loops (a followed link, say) must fail the case, not hang it.
    run_result r = run_tool(inv.where == start::inside ? install : root, arguments(inv, install),
                            {{"timeout", "-k", "5", "20"}, {}});

    std::string why;
    if (r.status == 124 || r.status == 128 + 9)
        why += "  the tool did not finish within 20 seconds\n";
    if (r.status != expected.status)
        why += "  exit status " + std::to_string(r.status) + ", expected " + std::to_string(expected.status) + "\n";
    if (r.err != expected.err)
        why += "  standard error \"" + shown_text(r.err) + "\", expected \"" + shown_text(expected.err) + "\"\n";

    const std::string removed_suffix = how.dry_run ? " would be deleted." : " deleted.";
    const std::string kept_suffix = " kept.";
    std::multiset<std::string> reported;
    std::multiset<std::string> kept;
    for (const std::string& line : lines_of(r.out)) {
        if (line.empty() || line[0] != '/')
            continue;
        if (line.ends_with(kept_suffix))
            kept.insert(line.substr(0, line.size() - kept_suffix.size()));
        else if (line.ends_with(removed_suffix))
            reported.insert(line.substr(0, line.size() - removed_suffix.size()));
    }
    std::set<std::string> reported_set(reported.begin(), reported.end());
    std::set<std::string> kept_set(kept.begin(), kept.end());
    if (reported_set.size() != reported.size() || kept_set.size() != kept.size())
        why += "  a file was reported twice\n";
    if (reported_set != expected.reported)
        why += "  reported deletions differ:\n" + difference(reported_set, expected.reported, "reported, must stay: ") +
               difference(expected.reported, reported_set, "must go, not reported: ");
    if (kept_set != expected.kept_lines)
        why += "  kept files differ:\n" + difference(kept_set, expected.kept_lines, "reported kept, must not be: ") +
               difference(expected.kept_lines, kept_set, "kept, not reported: ");
    if (overview_of(r.out) != overview_of(expected.out))
        why += "  overview \"" + shown_text(joined(overview_of(r.out))) + "\", expected \"" +
               shown_text(joined(overview_of(expected.out))) + "\"\n";
    if (summary_of(r.out) != summary_of(expected.out))
        why += "  summary \"" + joined(summary_of(r.out)) + "\", expected \"" + joined(summary_of(expected.out)) +
               "\"\n";

    std::set<std::string> left = files_below(made.fd);
    std::set<std::string> expected_left;
    for (const std::string& f : before) {
        if (expected.deleted.count(root + "/" + f) == 0)
            expected_left.insert(f);
    }
    if (left != expected_left)
        why += "  files left differ:\n" + difference(expected_left, left, "lost: ") +
               difference(left, expected_left, "not deleted: ");
    if (why.empty() && r.out != expected.out)
        why += "  report differs in order or wording:\n--- tool\n" + shown_text(r.out) + "\n--- model\n" +
               shown_text(expected.out) + "\n";
    return why;
}

// The kinds of difference a mismatch names: the first word of each of its
// top-level lines.
std::set<std::string> kinds_of(const std::string& why)
{
    std::set<std::string> kinds;
    for (const std::string& line : lines_of(why)) {
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            kinds.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return kinds;
}

struct failing_case {
    std::vector<node> nodes;
    invocation inv;
};

// Drops options, then entries (each with everything below it; all but the
// installation's own folder), as long as the case still fails in the same
// ways, so that what is printed is only what the failure needs (and not,
// say, a tree without its host directories, which fails differently). A
// deep branch's chain is never made shorter, which would move its paths
// away from the limit: a directory of it goes with the rest of it. Gives
// up after two minutes with what it has.
failing_case shrink(failing_case c)
{
    const std::set<std::string> kinds = kinds_of(mismatch(c.nodes, c.inv));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto still_fails = [&](const failing_case& candidate) {
        return kinds_of(mismatch(candidate.nodes, candidate.inv)) == kinds;
    };
    for (std::size_t i = c.inv.options.size(); i-- > 0;) {
        failing_case candidate = c;
        candidate.inv.options.erase(candidate.inv.options.begin() + static_cast<std::ptrdiff_t>(i));
        if (still_fails(candidate))
            c = std::move(candidate);
    }
    if (c.inv.where != start::inside) {
        failing_case candidate = c;
        candidate.inv.where = start::inside;
        if (still_fails(candidate))
            c = std::move(candidate);
    }
    bool smaller = true;
    while (smaller && std::chrono::steady_clock::now() < deadline) {
        smaller = false;
        for (std::size_t i = c.nodes.size(); i-- > 0;) {
            if (i >= c.nodes.size() || std::chrono::steady_clock::now() >= deadline)
                continue;
            const std::string gone = c.nodes[i].path;
            // Without the installation the tool is not even started.
            if (gone == "App")
                continue;
            failing_case candidate{{}, c.inv};
            for (const node& n : c.nodes) {
                if (n.path != gone && n.path.compare(0, gone.size() + 1, gone + "/") != 0)
                    candidate.nodes.push_back(n);
            }
            if (still_fails(candidate)) {
                c = std::move(candidate);
                smaller = true;
            }
        }
    }
    return c;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// The seeds are cut into shards, so CTest can run them side by side and a
// slow shard shows by name.
constexpr int shards = 8;

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, ToolAgreesWithTheModel)
{
    std::uint64_t total = env_number("VARSWEEP_SEEDS", 800);
    std::uint64_t first = total * GetParam() / shards;
    std::uint64_t last = total * (GetParam() + 1) / shards;
    if (std::getenv("VARSWEEP_SEED") != nullptr) {
        if (GetParam() != 0)
            GTEST_SKIP();
        first = env_number("VARSWEEP_SEED", 0);
        last = first + 1;
    }
    for (std::uint64_t seed = first; seed < last; ++seed) {
        generator g(seed, fixture_root_length());
        failing_case c;
        c.nodes = g.installation();
        c.inv = g.command_line();
        std::string why = mismatch(c.nodes, c.inv);
        if (why.empty())
            continue;
        failing_case smallest = shrink(c);
        std::string smallest_why = mismatch(smallest.nodes, smallest.inv);
        ADD_FAILURE() << "seed " << seed << " (VARSWEEP_SEED=" << seed << " to run it alone)\n"
                      << "command line: " << describe(c.inv) << "\n"
                      << why
                      << "smallest case that still fails (installation in App/; {N dirs of c, B bytes} is a chain "
                         "of directories named with c):\n"
                      << "command line: " << describe(smallest.inv) << "\n"
                      << describe(smallest.nodes) << smallest_why;
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::Range(0, shards));

// The generator must make the trees and command lines the comparison is
// about; a generator that drifted into trivial cases would pass everything.
TEST(DifferentialGenerator, MakesTheCasesThatMatter)
{
    std::map<std::string, int> seen;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        generator g(seed, fixture_root_length());
        std::vector<node> nodes = g.installation();
        invocation inv = g.command_line();
        settings how = settings_of(inv);
        made_tree made(nodes);
        expected_run e = predict(made.t.root() + "/App", how);
        seen["missing directory"] += e.err.starts_with("Cannot find");
        seen["orphans"] += e.removed != 0;
        seen["dry run"] += how.dry_run && e.removed != 0;
        seen["quiet"] += how.quiet && e.removed != 0;
        seen["overview"] += how.by_addon && e.removed != 0;
        seen["overview, quiet"] += how.by_addon && how.quiet && e.removed != 0;
        seen["overview of several accounts"] += how.by_addon && e.out.find(" accounts, ") != std::string::npos;
        seen["overview in bytes"] += how.by_addon && e.out.find(" bytes\n") != std::string::npos;
        seen["overview in KiB"] += how.by_addon && e.out.find(" KiB\n") != std::string::npos;
        seen["overview in MiB"] += how.by_addon && e.out.find(" MiB\n") != std::string::npos;
        seen["overview in GiB"] += how.by_addon && e.out.find(" GiB\n") != std::string::npos;
        seen["kept"] += e.kept != 0;
        seen["kept in a dry run"] += !e.kept_lines.empty();
        seen["account selected"] += !how.accounts.empty() && e.out.find("Processing account") != std::string::npos;
        seen["account matching nothing"] += e.err.find("No account matches") != std::string::npos;
        seen["account matching only what is no account"] += e.err.find(": it matches only ") != std::string::npos;
        seen["directory argument"] += inv.where != start::inside;
        seen["file too long"] += e.files_not_deleted != 0;
        int swept_too_long = 0;
        for (const std::string& line : lines_of(e.err))
            swept_too_long += line.starts_with("Path too long, skipped: /") && ends_with_folded(line, "/savedvariables");
        seen["saved-variables directory too long"] += swept_too_long;
        // Every other directory skipped is a walked one.
        seen["walked directory too long"] += e.directories_skipped > swept_too_long;
        for (const std::string& p : e.reported) {
            seen["backup"] += ends_with_folded(p, ".lua.bak");
            seen["deep file deleted"] += p.size() > path_max - 20;
        }
        for (const option& o : inv.options)
            seen["pattern after ="] += o.words.size() == 1 && o.words[0].find('=') != std::string::npos;
        for (const node& n : nodes) {
            std::string name = fs::path(n.path).filename().string();
            seen["link"] += n.kind == node::link;
            seen["empty file"] += n.kind == node::file && n.size == 0;
            seen["file of 1 KiB or more"] += n.kind == node::file && n.size >= 1024;
            seen["high byte"] += std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; });
            seen["named .lua"] += n.kind == node::file && folded(name) == ".lua";
            seen["directory X.lua"] += n.kind == node::dir && folded(name).ends_with(".lua") && name.size() > 4;
            seen["look-alike"] += folded(name) == "oldsavedvariables" || folded(name) == "savedvariables2";
            seen["percent"] += name.find('%') != std::string::npos;
            seen["deep"] += std::count(n.path.begin(), n.path.end(), '/') >= 10;
        }
    }
    for (const char* what : {"missing directory", "orphans", "dry run", "quiet", "kept", "kept in a dry run",
                             "account selected", "account matching nothing",
                             "account matching only what is no account", "directory argument", "file too long",
                             "walked directory too long", "saved-variables directory too long", "backup",
                             "deep file deleted", "pattern after =", "link", "overview", "overview, quiet",
                             "overview of several accounts", "overview in bytes", "overview in KiB", "overview in MiB",
                             "overview in GiB",
                             "empty file", "file of 1 KiB or more", "high byte", "named .lua",
                             "directory X.lua", "look-alike", "percent", "deep"})
        EXPECT_GT(seen[what], 0) << what;
}

} // namespace
