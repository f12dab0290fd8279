#include "sweep/sweep.h"

#include "addons/addon_index.h"
#include "fs/process.h"
#include "report/report.h"
#include "sweep/installation.h"
#include "sweep/orphan_action.h"
#include "text/fold.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {

constexpr char saved_variables_name[] = "savedvariables";
constexpr char lua_extension[] = ".lua";
constexpr char backup_extension[] = ".lua.bak";
// What must fit after a directory's path for it to be listed, as the host's
// own calls list it: "\*" for a directory walked, "\*.lua" for one swept.
constexpr std::size_t walk_pattern_len = sizeof "/*" - 1;
constexpr std::size_t sweep_pattern_len = sizeof "/*.lua" - 1;

// The length of the relative path "./wtf/account" that the host's own calls
// would list an account below: the walk measures every directory's fit on
// it, built from the names the start-up checks look for.
constexpr std::size_t accounts_path_len =
    sizeof "./" - 1 + sizeof accounts_top - 1 + sizeof "/" - 1 + sizeof accounts_name - 1;

// The hash mixes the volume in, but only its low 32 bits survive the shift:
// two directories of the same file number on volumes that differ only above
// them hash alike, and it is the equality, which compares the whole
// identity, that keeps both in the walk.
struct identity_hash {
    std::size_t operator()(const dir_identity& id) const { return std::hash<std::uint64_t>()(id.file ^ (id.volume << 32)); }
};
struct identity_equal {
    bool operator()(const dir_identity& a, const dir_identity& b) const
    {
        return a.volume == b.volume && a.file == b.file;
    }
};

// One walk over the accounts, with the index it asks about every file and
// the report it hands the facts of what it did. The fit of a walked
// directory is measured on its path relative to the installation
// ("./wtf/account/A1/..."), of which the walk keeps only the length; the
// report is handed the listing of every directory and file, and names it
// by its absolute path, as the listing spells it.
struct walk {
    const sweep_rules& rules;
    const addon_index& index;
    report& out;
    // What becomes of each orphan that may go.
    const orphan_action& action;
    // The name of the account folder being walked.
    const char* account;
    std::unordered_set<dir_identity, identity_hash, identity_equal> visited;
    // The directories open from the account data directory's parent down to
    // the one in hand.
    open_path path;
};

// "Path too long" has two rules, one function each; the seam checks again
// on the path it really uses (on Windows a longer one), and says too_long.
//
// A directory the walk lists (an account folder, or one below it) must fit
// as the host's own calls would list it: its path relative to the
// installation (relative_len characters, "./wtf/account/A1/..."), a
// separator, its name and "\*", with the NUL, in path_limit.
bool walked_path_fits(std::size_t relative_len, const dir_entry& e)
{
    return relative_len + 1 + e.name_len + walk_pattern_len + 1 <= path_limit;
}

// What the sweep acts on, a saved-variables directory and each file in it,
// must fit by its absolute path, as the report names it: the path of the
// listing it is in, a separator, its name and after characters more
// ("\*.lua" for a directory swept, none for a file), with the NUL.
bool swept_path_fits(const listing* dir, const dir_entry& e, std::size_t after)
{
    return listing_path_len(dir) + 1 + e.name_len + after + 1 <= path_limit;
}

// The run stops at the next file once it is interrupted or its report can
// no longer be written; either is already on standard error, or is put there
// by the caller.
bool must_stop(const walk& w)
{
    return interrupt_status() != 0 || report_broken(w.out);
}

bool is_walkable(const dir_entry& e)
{
    return e.kind == entry_kind::directory && !e.system && e.name[0] != '.';
}

// True the first time a directory is met; a directory reachable twice (a bind
// mount) is looked at once. Throws std::bad_alloc.
bool first_visit(walk& w, const listing* l)
{
    dir_identity id = listing_identity(l);
    return !id.known || w.visited.insert(id).second;
}

enum class walked_status {
    opened,
    // Not listed: it cannot be (the reason is reported) or it was seen
    // before. The walk goes on without it.
    skipped,
    // Memory ran out (reported): the run must stop.
    stop,
};

struct walked_open {
    listing* opened; // null unless status is opened
    walked_status status;
};

// Opens a directory of the walk, reporting why when it cannot be listed.
walked_open open_walked(walk& w, listing* parent, const dir_entry& e, const char* ending)
{
    open_result r = open_child(parent, e, false, ending);
    switch (r.status) {
    case open_status::opened:
        break;
    case open_status::not_found:
        // Gone since it was listed (the host may be running): nothing to do.
        return {nullptr, walked_status::skipped};
    case open_status::too_long:
        report_problem(w.out, {.kind = problem_kind::directory_too_long, .path = {parent, e.name}});
        return {nullptr, walked_status::skipped};
    case open_status::failed:
        report_problem(w.out, {.kind = problem_kind::directory_unreadable,
                               .path = {parent, e.name},
                               .reason = reason_of(r.error)});
        return {nullptr, walked_status::skipped};
    case open_status::out_of_memory:
        report_problem(w.out, {.kind = problem_kind::out_of_memory});
        return {nullptr, walked_status::stop};
    }
    // After the prompt, a directory the dry run went through must be the
    // one it was: in one put in its place the files shown are not there.
    if (replaced_since_shown(w.action, r.opened, false)) {
        report_problem(w.out, {.kind = problem_kind::directory_replaced, .path = {r.opened}});
        close_listing(r.opened);
        return {nullptr, walked_status::skipped};
    }
    if (!first_visit(w, r.opened)) {
        close_listing(r.opened);
        return {nullptr, walked_status::skipped};
    }
    try {
        w.path.dirs.push_back(r.opened);
    } catch (const std::bad_alloc&) {
        close_listing(r.opened);
        throw;
    }
    return {r.opened, walked_status::opened};
}

// Closes a directory open_walked opened, the last one open.
void close_walked(walk& w, listing* l)
{
    w.path.dirs.pop_back();
    w.path.listed = std::min(w.path.listed, w.path.dirs.size());
    close_listing(l);
}

// Length of the add-on name a saved-variables entry stands for (its name
// less the extension), or none when it is not a file the sweep looks at:
// only names ending in ".lua" (with backups, also ".lua.bak"), never a
// directory. The listing may hand over more than was asked of it.
std::optional<std::size_t> saved_variable_stem(const walk& w, const dir_entry& e)
{
    if (e.kind == entry_kind::directory || e.kind == entry_kind::directory_link)
        return std::nullopt;
    if (ends_with_nocase(e.name, lua_extension))
        return e.name_len - (sizeof lua_extension - 1);
    if (w.rules.backups && ends_with_nocase(e.name, backup_extension))
        return e.name_len - (sizeof backup_extension - 1);
    return std::nullopt;
}

// The fact of an orphan of dir, whose add-on name is its first stem
// characters, before anything was done to it: with --by-addon its size
// too, whatever becomes of it, read while the file is still there to ask.
file_fact orphan_fact(const walk& w, listing* dir, const dir_entry& e, std::size_t stem, file_outcome outcome)
{
    file_fact fact{.path = {dir, e.name}, .account = w.account, .addon = {e.name, stem}, .outcome = outcome};
    if (report_counts_sizes(w.out))
        fact.size = entry_size(dir, e);
    return fact;
}

// Does to one orphan, whose add-on name is its first stem characters,
// what the pass's action says, and reports what became of it. Throws
// std::bad_alloc, after the report has its fact.
void remove_orphan(walk& w, listing* dir, const dir_entry& e, std::size_t stem)
{
    file_fact fact = orphan_fact(w, dir, e, stem, file_outcome::removed);
    act_on_orphan(w.action, dir, e, fact);
    // The report reads the listing's path now, after the move: the trash may
    // have found the directory elsewhere.
    report_file(w.out, fact);
    list_for_prompt(w.action, w.path, dir, e, fact);
}

// Looks at one entry of a saved-variables directory; false when the run
// must stop.
bool sweep_entry(walk& w, listing* dir, const dir_entry& e)
{
    std::optional<std::size_t> stem = saved_variable_stem(w, e);
    if (!stem || w.index.find_addon(e.name, *stem))
        return true;
    // Keep rules are asked only about orphans: they can spare a file, never
    // expose one the index protects.
    if (keeps_addon(w.rules, e.name, *stem)) {
        report_file(w.out, orphan_fact(w, dir, e, *stem, file_outcome::kept));
        return true;
    }
    // After the prompt only what the dry run showed may go: a file that
    // came while it waited stays, without a word.
    if (!may_remove(w.action, dir, e.name, e.name_len))
        return true;
    if (!e.usable) {
        report_problem(w.out, {.kind = problem_kind::file_name_unusable, .path = {dir, e.name}});
        return true;
    }
    if (!swept_path_fits(dir, e, 0)) {
        report_problem(w.out, {.kind = problem_kind::file_too_long, .path = {dir, e.name}});
        return true;
    }
    if (must_stop(w))
        return false;
    remove_orphan(w, dir, e, *stem);
    return true;
}

// Sweeps the saved-variables directory e of parent; false when the run must
// stop.
bool sweep_saved_variables(walk& w, listing* parent, const dir_entry& e)
{
    if (!swept_path_fits(parent, e, sweep_pattern_len)) {
        report_problem(w.out, {.kind = problem_kind::directory_too_long, .path = {parent, e.name}});
        return true;
    }
    // Backups need the whole listing; what is looked at is decided by name
    // either way.
    walked_open opened = open_walked(w, parent, e, w.rules.backups ? nullptr : lua_extension);
    if (opened.status != walked_status::opened)
        return opened.status == walked_status::skipped;
    listing* dir = opened.opened;
    bool go_on = true;
    while (const dir_entry* file = next_entry(dir)) {
        if (!sweep_entry(w, dir, *file)) {
            go_on = false;
            break;
        }
    }
    if (go_on && listing_error(dir))
        report_problem(w.out, {.kind = problem_kind::directory_unreadable,
                               .path = {dir},
                               .reason = reason_of(listing_error(dir))});
    close_walked(w, dir);
    return go_on;
}

bool walk_directory(walk& w, listing* dir, std::size_t len);

// Walks or sweeps one subdirectory e of dir, whose relative path is len
// characters long; false when the run must stop.
bool visit_subdirectory(walk& w, listing* dir, std::size_t len, const dir_entry& e)
{
    if (!e.usable) {
        report_problem(w.out, {.kind = problem_kind::directory_name_unusable, .path = {dir, e.name}});
        return true;
    }
    if (equals_nocase(e.name, saved_variables_name))
        return sweep_saved_variables(w, dir, e);
    if (!walked_path_fits(len, e)) {
        report_problem(w.out, {.kind = problem_kind::directory_too_long, .path = {dir, e.name}});
        return true;
    }
    walked_open sub = open_walked(w, dir, e, nullptr);
    if (sub.status != walked_status::opened)
        return sub.status == walked_status::skipped;
    bool go_on = walk_directory(w, sub.opened, len + 1 + e.name_len);
    close_walked(w, sub.opened);
    return go_on;
}

// Walks the tree below dir depth first; its relative path is len characters
// long. False when the run must stop.
bool walk_directory(walk& w, listing* dir, std::size_t len)
{
    while (const dir_entry* e = next_entry(dir)) {
        if (must_stop(w))
            return false;
        if (!is_walkable(*e))
            continue;
        // The entry is overwritten by the next one the subdirectory's own
        // walk does not touch: dir's entries stay where they are.
        if (!visit_subdirectory(w, dir, len, *e))
            return false;
    }
    if (listing_error(dir))
        report_problem(w.out, {.kind = problem_kind::directory_unreadable,
                               .path = {dir},
                               .reason = reason_of(listing_error(dir))});
    return true;
}

// Every account pattern must match an account folder the run would walk:
// one that matches none is most likely a typo, or names a folder the walk
// does not take for an account (a link to a folder, a dot-folder, which is
// told as one whatever it is), and the line then says so. Each is named;
// false when any matched nothing.
bool every_pattern_matches(const walk& w, listing* accounts)
{
    bool all = true;
    for (const char* pattern : w.rules.account_patterns) {
        bool any = false;
        bool linked = false;
        bool dotted = false;
        rewind_listing(accounts);
        while (const dir_entry* e = next_entry(accounts)) {
            if (!matches_nocase(pattern, e->name))
                continue;
            bool folder = e->kind == entry_kind::directory || e->kind == entry_kind::directory_link;
            if (is_walkable(*e))
                any = true;
            else if (folder && e->name[0] == '.')
                dotted = true;
            else if (e->kind == entry_kind::directory_link)
                linked = true;
        }
        if (!any) {
            account_miss missed = linked && dotted ? account_miss::linked_and_dot_folders
                                  : linked         ? account_miss::linked_folders
                                  : dotted         ? account_miss::dot_folders
                                                   : account_miss::nothing;
            report_problem(w.out, {.kind = problem_kind::no_account_match, .pattern = pattern, .miss = missed});
            all = false;
        }
    }
    rewind_listing(accounts);
    return all;
}

// Processes one account folder; false when the run must stop.
bool process_account(walk& w, listing* accounts, const dir_entry& e)
{
    if (!e.usable) {
        report_problem(w.out, {.kind = problem_kind::directory_name_unusable, .path = {accounts, e.name}});
        return true;
    }
    if (!walked_path_fits(accounts_path_len, e)) {
        report_problem(w.out, {.kind = problem_kind::directory_too_long, .path = {accounts, e.name}});
        return true;
    }
    report_account(w.out, e.name);
    w.account = e.name;
    walked_open account = open_walked(w, accounts, e, nullptr);
    if (account.status != walked_status::opened)
        return account.status == walked_status::skipped;
    bool go_on = walk_directory(w, account.opened, accounts_path_len + 1 + e.name_len);
    close_walked(w, account.opened);
    return go_on;
}

sweep_end walk_accounts(walk& w, listing* accounts)
{
    if (!every_pattern_matches(w, accounts))
        return sweep_end::no_account_matched;
    while (const dir_entry* e = next_entry(accounts)) {
        if (must_stop(w))
            return sweep_end::stopped;
        if (!is_walkable(*e) || !selects_account(w.rules, e->name))
            continue;
        // The account's own walk lists other directories: e stays valid.
        if (!process_account(w, accounts, *e))
            return sweep_end::stopped;
    }
    // Accounts after a failed read were never looked at; say so.
    if (listing_error(accounts))
        report_problem(w.out, {.kind = problem_kind::accounts_unreadable});
    return must_stop(w) ? sweep_end::stopped : sweep_end::completed;
}

// After the prompt: true when dir, the account data directory or its
// parent, is not the one the dry run went through (reported). Throws
// std::bad_alloc.
bool fixed_directory_replaced(const orphan_action& action, report& out, const listing* dir)
{
    if (!replaced_since_shown(action, dir, true))
        return false;
    report_problem(out, {.kind = problem_kind::directory_replaced, .path = {dir}});
    return true;
}

} // namespace

sweep_end sweep_accounts(const fixed_directory& accounts, const addon_index& index, const sweep_rules& rules,
                         const orphan_action& action, report& out)
{
    listing* parent = accounts.parent;
    report_searching_accounts(out);
    open_result r = open_child(parent, accounts.entry, true);
    if (r.status == open_status::out_of_memory) {
        report_problem(out, {.kind = problem_kind::out_of_memory});
        return sweep_end::stopped;
    }
    if (r.opened == nullptr) {
        report_no_accounts_found(out);
        if (r.status != open_status::not_found)
            report_problem(out, {.kind = problem_kind::accounts_unreadable});
        return sweep_end::completed;
    }
    sweep_end end = sweep_end::stopped;
    try {
        // The higher of the two is named when both were replaced.
        if (fixed_directory_replaced(action, out, parent) || fixed_directory_replaced(action, out, r.opened)) {
            end = sweep_end::completed;
        } else {
            walk w{rules, index, out, action, nullptr, {}, {{parent, r.opened}, 0}};
            end = walk_accounts(w, r.opened);
        }
    } catch (const std::bad_alloc&) {
        report_problem(out, {.kind = problem_kind::out_of_memory});
    }
    close_listing(r.opened);
    return end;
}
