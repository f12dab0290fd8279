// Random installations, each run through the built tool and through a plain
// model of what it must do; the two must agree on every file left, every
// file reported, the count and the exit status.
//
// The model is written from the tool's documented rules with
// std::filesystem and shares no code with it. A generator makes from each
// seed an installation full of the names that trip a cleaner: letter-case
// and byte variants, near misses, every kind of extension, look-alike and
// nested saved-variables directories, dot-folders, and links inside, outside
// and in loops. A failure names its seed and the smallest tree found that
// still fails.
//
// VARSWEEP_SEED=N runs only seed N; VARSWEEP_SEEDS=N sets how many seeds the
// whole suite runs.

#include "fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One entry of a generated tree, relative to the fixture's root.
struct node {
    enum kind_t { dir, file, link } kind;
    std::string path;
    // For links: the target as written into the link (always relative, so a
    // tree can be made again anywhere).
    std::string target;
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

std::string describe(const std::vector<node>& nodes)
{
    std::string out;
    for (const node& n : nodes) {
        out += n.kind == node::dir ? "  dir  " : n.kind == node::file ? "  file " : "  link ";
        out += escaped(n.path);
        if (n.kind == node::link)
            out += " -> " + escaped(n.target);
        out += "\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// The generator.

// Pieces of names: ASCII letters in both cases, bytes from 0x80 up (two
// spellings of one accented letter that ASCII folding must keep apart),
// spaces, '%' and other punctuation.
const char* const name_pieces[] = {"a",  "b",  "My", "Mod", "x",        "Q",        "z",   "Bag", "_",   "-",
                                   "1",  "9",  " ",  "%",   "%s",       "\xc3\xa9", "\xc3\x89", "\xe9", "\xc9",
                                   "\xff", "\x80", "~", "(", "Zz", "Tracker"};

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

    explicit generator(std::uint64_t seed) : rng(seed) {}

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

    bool add(node::kind_t kind, const std::string& path, const std::string& target = "")
    {
        if (!taken.insert(path).second)
            return false;
        nodes.push_back({kind, path, target});
        if (kind == node::dir)
            dirs.push_back(path);
        return true;
    }
    bool add_dir(const std::string& path) { return add(node::dir, path); }
    bool add_file(const std::string& path) { return add(node::file, path); }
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
            if (chance(0.4))
                spine(account);
            account_tree(account, 0);
        }
        if (chance(0.3))
            add_file(accounts_dir + "/" + lua_name());
        std::string dot = accounts_dir + "/." + addon_like();
        if (chance(0.2) && add_dir(dot))
            saved_variables(dot + "/SavedVariables", 1);
        if (chance(0.2))
            add_some_link(accounts_dir + "/" + random_case(pick(account_pieces)) + "Link");
    }
};

// ---------------------------------------------------------------------------
// The model: what the tool must do in a tree, read off the disk.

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

std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), listed_before);
    return names;
}

bool exists_as_entry(const std::string& p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool is_real_directory(const std::string& p)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

bool is_directory_or_link_to_one(const std::string& p)
{
    std::error_code ec;
    return fs::is_directory(fs::status(p, ec));
}

bool is_link(const std::string& p)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// A link whose target cannot be examined (gone, a loop): it may stand for an
// add-on on a drive not mounted.
bool is_link_to_nothing_known(const std::string& p)
{
    std::error_code ec;
    fs::file_type target = fs::status(p, ec).type();
    return is_link(p) && (target == fs::file_type::not_found || target == fs::file_type::none);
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
        std::vector<std::string> matches;
        for (const std::string& entry : listing(dir)) {
            if (folded(entry) == folded(component) && is_directory_or_link_to_one(dir + "/" + entry))
                matches.push_back(entry);
        }
        if (matches.empty())
            return result;
        if (matches.size() > 1) {
            for (const std::string& m : matches)
                result.ambiguous += (result.ambiguous.empty() ? "" : ", ") + relative + m;
            return result;
        }
        dir += "/" + matches[0];
        relative += matches[0] + "/";
    }
    result.found = dir;
    return result;
}

struct expected_run {
    std::string out;
    std::string err;
    int status = 0;
    // Absolute paths.
    std::set<std::string> deleted;
};

struct model {
    std::set<std::string> installed;
    expected_run run;

    void sweep(const std::string& dir)
    {
        for (const std::string& name : listing(dir)) {
            std::string p = dir + "/" + name;
            if (name.size() < 4 || folded(name.substr(name.size() - 4)) != ".lua")
                continue;
            if (is_directory_or_link_to_one(p))
                continue;
            if (installed.count(folded(name.substr(0, name.size() - 4))) != 0)
                continue;
            run.out += p + " deleted.\n";
            run.deleted.insert(p);
        }
    }

    void walk(const std::string& dir)
    {
        for (const std::string& name : listing(dir)) {
            std::string p = dir + "/" + name;
            if (name[0] == '.' || !is_real_directory(p))
                continue;
            if (folded(name) == "savedvariables")
                sweep(p);
            else
                walk(p);
        }
    }
};

expected_run predict(const std::string& install)
{
    model m;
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
    for (const std::string& name : listing(addons)) {
        std::string p = addons + "/" + name;
        if (name[0] != '.' && (is_directory_or_link_to_one(p) || is_link_to_nothing_known(p))) {
            m.installed.insert(folded(name));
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
    for (const std::string& name : listing(accounts)) {
        if (name[0] == '.' || !is_real_directory(accounts + "/" + name))
            continue;
        m.run.out += "\nProcessing account: " + name + "...\n";
        m.walk(accounts + "/" + name);
    }
    m.run.out += std::to_string(m.run.deleted.size()) + " files deleted.\n";
    return m.run;
}

// ---------------------------------------------------------------------------
// The runner.

void make(const fixture_tree& t, const std::vector<node>& nodes)
{
    for (const node& n : nodes) {
        switch (n.kind) {
        case node::dir:
            t.dir(n.path);
            break;
        case node::file:
            t.file(n.path, "-- saved\n");
            break;
        case node::link:
            t.link(n.target, n.path);
            break;
        }
    }
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

template <class Set>
std::string difference(const Set& a, const Set& b, const char* label)
{
    std::string out;
    int shown = 0;
    for (const std::string& x : a) {
        if (b.count(x) == 0 && shown++ < 10)
            out += std::string("    ") + label + escaped(x) + "\n";
    }
    return out;
}

// Builds the tree, runs the model and the tool, and says how they differ;
// empty when they agree.
std::string mismatch(const std::vector<node>& nodes)
{
    fixture_tree t;
    make(t, nodes);
    std::string install = t.root() + "/App";
    std::set<std::string> before = t.files();
    expected_run expected = predict(install);

    // A tool that loops (a followed link, say) must fail the case, not hang it.
    run_result r = run_tool(install, {}, {{"timeout", "-k", "5", "20"}, {}});

    std::string why;
    if (r.status == 124 || r.status == 128 + 9)
        why += "  the tool did not finish within 20 seconds\n";
    if (r.status != expected.status)
        why += "  exit status " + std::to_string(r.status) + ", expected " + std::to_string(expected.status) + "\n";
    if (r.err != expected.err)
        why += "  standard error \"" + escaped(r.err) + "\", expected \"" + escaped(expected.err) + "\"\n";

    std::multiset<std::string> reported;
    std::string summary;
    for (const std::string& line : lines_of(r.out)) {
        const std::string suffix = " deleted.";
        if (line.size() > suffix.size() && line.ends_with(suffix) && line[0] == '/')
            reported.insert(line.substr(0, line.size() - suffix.size()));
        if (line.ends_with(" files deleted."))
            summary = line;
    }
    std::set<std::string> reported_set(reported.begin(), reported.end());
    if (reported_set.size() != reported.size())
        why += "  a file was reported twice\n";
    if (reported_set != expected.deleted)
        why += "  reported deletions differ:\n" + difference(reported_set, expected.deleted, "reported, must stay: ") +
               difference(expected.deleted, reported_set, "must go, not reported: ");
    if (expected.status == 0 && summary != std::to_string(expected.deleted.size()) + " files deleted.")
        why += "  summary \"" + summary + "\", expected " + std::to_string(expected.deleted.size()) + "\n";

    std::set<std::string> left = t.files();
    std::set<std::string> expected_left;
    for (const std::string& f : before) {
        if (expected.deleted.count(t.root() + "/" + f) == 0)
            expected_left.insert(f);
    }
    if (left != expected_left)
        why += "  files left differ:\n" + difference(expected_left, left, "lost: ") +
               difference(left, expected_left, "not deleted: ");
    if (why.empty() && r.out != expected.out)
        why += "  report differs in order or wording:\n--- tool\n" + escaped(r.out) + "\n--- model\n" +
               escaped(expected.out) + "\n";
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

// Drops entries (each with everything below it) as long as the tree still
// fails in the same ways, so that what is printed is only what the failure
// needs (and not, say, a tree without its host directories, which fails
// differently). Gives up after two minutes with what it has.
std::vector<node> shrink(std::vector<node> nodes)
{
    const std::set<std::string> kinds = kinds_of(mismatch(nodes));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool smaller = true;
    while (smaller && std::chrono::steady_clock::now() < deadline) {
        smaller = false;
        for (std::size_t i = nodes.size(); i-- > 0;) {
            if (i >= nodes.size() || std::chrono::steady_clock::now() >= deadline)
                continue;
            std::string gone = nodes[i].path;
            std::vector<node> candidate;
            for (const node& n : nodes) {
                if (n.path != gone && n.path.compare(0, gone.size() + 1, gone + "/") != 0)
                    candidate.push_back(n);
            }
            if (kinds_of(mismatch(candidate)) == kinds) {
                nodes = std::move(candidate);
                smaller = true;
            }
        }
    }
    return nodes;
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
        std::vector<node> nodes = generator(seed).installation();
        std::string why = mismatch(nodes);
        if (why.empty())
            continue;
        std::vector<node> smallest = shrink(nodes);
        std::string smallest_why = mismatch(smallest);
        ADD_FAILURE() << "seed " << seed << " (VARSWEEP_SEED=" << seed << " to run it alone)\n"
                      << why << "smallest tree that still fails (installation in App/, run there):\n"
                      << describe(smallest) << smallest_why;
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::Range(0, shards));

// The generator must make the trees the comparison is about; a generator
// that drifted into trivial trees would pass everything.
TEST(DifferentialGenerator, MakesTheCasesThatMatter)
{
    std::map<std::string, int> seen;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        fixture_tree t;
        std::vector<node> nodes = generator(seed).installation();
        make(t, nodes);
        expected_run e = predict(t.root() + "/App");
        seen["missing directory"] += e.status == 1;
        seen["orphans"] += !e.deleted.empty();
        for (const node& n : nodes) {
            std::string name = fs::path(n.path).filename().string();
            seen["link"] += n.kind == node::link;
            seen["high byte"] += std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; });
            seen["named .lua"] += n.kind == node::file && folded(name) == ".lua";
            seen["directory X.lua"] += n.kind == node::dir && folded(name).ends_with(".lua") && name.size() > 4;
            seen["look-alike"] += folded(name) == "oldsavedvariables" || folded(name) == "savedvariables2";
            seen["percent"] += name.find('%') != std::string::npos;
            seen["deep"] += std::count(n.path.begin(), n.path.end(), '/') >= 10;
        }
    }
    for (const char* what : {"missing directory", "orphans", "link", "high byte", "named .lua", "directory X.lua",
                             "look-alike", "percent", "deep"})
        EXPECT_GT(seen[what], 0) << what;
}

} // namespace
