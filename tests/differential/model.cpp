// The model: the tool's rules worked out on their own, from the lookup of the
// fixed directories to the summary.

#include "model.h"

#include "tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace differential {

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
        case option::interactive:
            how.interactive = true;
            how.dry_run = true;
            break;
        // Drawn only for the comparison of two builds, never for the model.
        case option::json:
        case option::trash:
        case option::help:
        case option::refused:
            break;
        }
    }
    return how;
}

namespace {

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

} // namespace

bool ends_with_folded(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() && folded(name.substr(name.size() - suffix.size())) == suffix;
}

namespace {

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

} // namespace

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
    m.run.out = report_banner + std::to_string(count) + " addons found.\n";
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
    // Asked only when there is something to delete; the answer is no.
    if (how.interactive && m.run.removed != 0) {
        m.run.err += "Delete " + std::to_string(m.run.removed) + (m.run.removed == 1 ? " file" : " files") +
                     "? [y/N] \n";
        m.run.out += "Nothing deleted.\n";
    }
    return m.run;
}

} // namespace differential
