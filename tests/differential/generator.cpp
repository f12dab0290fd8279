// The generator: an installation, then a command line, from one stream of
// random numbers.

#include "generator.h"

#include "random_draw.h"
#include "wide_options.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

namespace differential {

namespace {

namespace fs = std::filesystem;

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

struct generator : random_draw {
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

    generator(std::uint64_t seed, std::size_t root) : random_draw(seed), root_length(root) {}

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

} // namespace

generated_case generate(std::uint64_t seed, std::size_t root_length, drawn_options options)
{
    generator g(seed, root_length);
    generated_case c;
    c.nodes = g.installation();
    c.inv = g.command_line();
    if (options == drawn_options::all) {
        widen(g, c.nodes, c.inv, g.base_names);
    } else if (!asks(c.inv, option::dry_run)) {
        // Now and then -i, answered with anything but yes: a dry run, then
        // the question. Drawn from a stream of its own, so that the rest of
        // the case is the same with it or without.
        random_draw answers(seed ^ 0x9E3779B97F4A7C15u);
        if (answers.chance(0.15)) {
            option ask = {option::interactive, "", {answers.pick(std::string("-i"), std::string("--interactive"))}};
            auto at = static_cast<std::ptrdiff_t>(answers.below(c.inv.options.size() + 1));
            c.inv.options.insert(c.inv.options.begin() + at, ask);
            c.inv.input = answer_not_yes(answers);
        }
    }
    return c;
}

} // namespace differential
