// The options beyond the model's, and the home a run is given.

#include "wide_options.h"

#include <algorithm>

namespace differential {

namespace {

// Answers that are yes, as people and scripts write them.
const char* const yes_answers[] = {"y\n", "yes\n", "Y\n", "YES\n", "Yes\n", " yes\t\r\n", "y", "y\nn\n"};

const char* const other_answers[] = {"n\n", "no\n", "\n", "", "maybe\n", "y e s\n", "yess\n", "n\ny\n",
                                     "\xff\n", "ye\n", "yes no\n", "\x1b[A\n"};

std::string answer(random_draw& d)
{
    if (d.chance(0.5))
        return d.pick(yes_answers);
    // A line longer than any buffer a reader would guess.
    if (d.chance(0.05))
        return std::string(5000, d.pick({'y', 'n'})) + "\n";
    return answer_not_yes(d);
}

const char* const unknown_options[] = {"--bogus", "--dry",  "-x",    "--jsonl", "--Trash",  "-keep",
                                       "-J",      "--json=", "-nope", "---",     "--quiet=1", "-?"};

// Words the command line refuses: options bundled, a pattern glued to its
// option, empty, with a path separator, longer than a name, or missing, and
// options it does not know.
option refused_words(random_draw& d, const std::vector<std::string>& base_names)
{
    const std::string& name = d.pick(base_names);
    std::string pattern_short = d.pick(std::string("-k"), std::string("-a"));
    switch (d.below(7)) {
    case 0: {
        std::string bundled = "-";
        for (std::size_t i = 2 + d.below(2); i > 0; --i)
            bundled += d.pick({'n', 'q', 't', 'b', 'g', 'i', 'V'});
        return {option::refused, "", {bundled}};
    }
    case 1:
        return {option::refused, "", {pattern_short + d.pick(std::string(""), std::string("=")) + name}};
    case 2:
        return {option::refused, "", {d.pick(unknown_options)}};
    case 3:
        return {option::refused, "", {d.pick(std::string("--keep="), std::string("--account="))}};
    case 4:
        return {option::refused, "", {pattern_short, name + d.pick(std::string("/"), std::string("\\")) + name}};
    case 5:
        return {option::refused, "", {d.pick(std::string("--keep="), std::string("--account=")) +
                                       std::string(256, 'x')}};
    default:
        // A pattern forgotten: the next word is an option.
        return {option::refused, "", {pattern_short, d.pick(std::string("-q"), std::string("--json"))}};
    }
}

// The names a run's files will meet in the trash: those of files (and
// links) of the installation, and of those names numbered once.
std::vector<std::string> names_to_meet(random_draw& d, const std::vector<node>& nodes)
{
    std::vector<std::string> names;
    for (const node& n : nodes) {
        std::string name = n.path.substr(n.path.rfind('/') + 1);
        if (n.kind != node::dir && n.path.starts_with("App/") && folded(name).find(".lua") != std::string::npos)
            names.push_back(name);
    }
    std::vector<std::string> met;
    for (std::size_t i = names.empty() ? 0 : 1 + d.below(4); i > 0; --i) {
        std::string name = d.pick(names);
        met.push_back(name);
        if (d.chance(0.2))
            met.push_back(name + ".2");
    }
    return met;
}

// A trash at trash (relative to the fixture's root) holding names: each as
// a file, an info record, or both.
void fill_trash(random_draw& d, std::vector<node>& nodes, const std::string& trash,
                const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        std::size_t which = d.below(4);
        if (which != 0)
            nodes.push_back({node::file, trash + "/files/" + name, "", 9});
        if (which != 1)
            nodes.push_back({node::file, trash + "/info/" + name + ".trashinfo", "", 9});
    }
    if (names.empty() || d.chance(0.3)) {
        nodes.push_back({node::dir, trash + "/files", "", 0});
        nodes.push_back({node::dir, trash + "/info", "", 0});
    }
}

// The home of the run: HOME in the case's fixture, and with --trash the
// trash as the run finds it.
void give_home(random_draw& d, std::vector<node>& nodes, invocation& inv, bool trash)
{
    const std::string home_trash = "Home/.local/share/Trash";
    if (!trash) {
        inv.environment.push_back("HOME={root}/Home");
        if (d.chance(0.5))
            nodes.push_back({node::dir, "Home", "", 0});
        return;
    }
    double roll = std::uniform_real_distribution<double>(0, 1)(d.rng);
    std::string home = "{root}/Home";
    if (roll < 0.35) {
        nodes.push_back({node::dir, "Home", "", 0});
    } else if (roll < 0.55) {
        fill_trash(d, nodes, home_trash, names_to_meet(d, nodes));
    } else if (roll < 0.75) {
        // $XDG_DATA_HOME, made with its parents where missing.
        nodes.push_back({node::dir, "Home", "", 0});
        std::string data = d.pick(std::string("Data"), std::string("Data/share"));
        inv.environment.push_back("XDG_DATA_HOME={root}/" + data);
        if (d.chance(0.5))
            fill_trash(d, nodes, data + "/Trash", names_to_meet(d, nodes));
    } else if (roll < 0.8) {
        // One that is not absolute counts as unset.
        nodes.push_back({node::dir, "Home", "", 0});
        inv.environment.push_back(d.pick(std::string("XDG_DATA_HOME=Data"), std::string("XDG_DATA_HOME=")));
    } else if (roll < 0.85) {
        // A home that is not there: no trash to be made.
        home = "{root}/Nohome";
    } else if (roll < 0.9) {
        nodes.push_back({node::file, home_trash, "", 9});
    } else if (roll < 0.94) {
        // A trash directory that is a link: never followed.
        nodes.push_back({node::dir, home_trash, "", 0});
        std::string part = d.pick(std::string("files"), std::string("info"));
        std::string link = home_trash + "/" + part;
        nodes.push_back({node::link, link, "../../../../Outside/Data", 0});
    } else if (roll < 0.97) {
        nodes.push_back({node::dir, "Home", "", 0});
        home = d.pick(std::string("{root}/Home/"), std::string("{root}//Home"));
    } else {
        nodes.push_back({node::dir, home_trash + "/files", "", 0});
    }
    inv.environment.insert(inv.environment.begin(), "HOME=" + home);
}

} // namespace

std::string answer_not_yes(random_draw& d)
{
    return d.pick(other_answers);
}

void widen(random_draw& d, std::vector<node>& nodes, invocation& inv, const std::vector<std::string>& base_names)
{
    auto flag = [&](option::what_t what, const char* short_form, const char* long_form) {
        inv.options.push_back({what, "", {d.chance(0.5) ? short_form : long_form}});
    };
    if (d.chance(0.35))
        inv.options.push_back({option::json, "", {"--json"}});
    bool trash = d.chance(0.35);
    if (trash)
        flag(option::trash, "-t", "--trash");
    if (d.chance(0.3)) {
        flag(option::interactive, "-i", "--interactive");
        inv.input = answer(d);
        // -i with -n is refused: now and then left so.
        if (d.chance(0.85)) {
            std::erase_if(inv.options, [](const option& o) { return o.what == option::dry_run; });
        }
    }
    if (d.chance(0.06))
        inv.options.push_back(refused_words(d, base_names));
    if (d.chance(0.02)) {
        const char* const help_words[] = {"-h", "--help", "-V", "--version"};
        inv.options.push_back({option::help, "", {d.pick(help_words)}});
    }
    // An option after the directory, or a second directory.
    if (inv.where != start::inside && d.chance(0.03))
        inv.after_directory.push_back(d.pick(std::string("-n"), std::string("App")));
    std::shuffle(inv.options.begin(), inv.options.end(), d.rng);
    give_home(d, nodes, inv, trash);
}

} // namespace differential
