#include "sweep/orphan_action.h"

#include "report/facts.h"
#include "sweep/removal_plan.h"
#include "trash/trash.h"

namespace {

// The first directories of every open path: the account data directory's
// parent and the account data directory, which the start-up checks found
// by their names without regard to case.
constexpr std::size_t fixed_directories = 2;

// Moves one orphan to the trash: the outcome, into the fact.
void trash_orphan(trash_bin& bin, listing* dir, const dir_entry& e, file_fact& fact)
{
    trash_result r = trash_entry(bin, dir, e);
    // Where the trash holds what the move took, wherever it tells it.
    fact.trash_path = r.in_trash;
    switch (r.status) {
    case trash_status::moved:
        fact.outcome = file_outcome::trashed;
        return;
    case trash_status::already_gone:
        fact.outcome = file_outcome::already_gone;
        return;
    case trash_status::left_in_trash:
        fact.outcome = file_outcome::left_in_trash;
        break;
    case trash_status::failed:
        fact.outcome = file_outcome::failed;
        break;
    }
    fact.reason = reason_of(r.error);
}

// A preview's look at what moving one orphan to the trash would do: a file
// the trash could not take is told as the move would tell it (the
// outcome, into the fact).
void check_trash_orphan(trash_bin& bin, listing* dir, const dir_entry& e, file_fact& fact)
{
    trash_result r = check_trash_entry(bin, dir, e);
    switch (r.status) {
    case trash_status::moved:
        return;
    case trash_status::already_gone:
        fact.outcome = file_outcome::already_gone;
        return;
    case trash_status::failed:
    case trash_status::left_in_trash:
        break;
    }
    fact.outcome = file_outcome::failed;
    fact.reason = reason_of(r.error);
}

// Deletes one orphan: the outcome, into the fact.
void delete_orphan(listing* dir, const dir_entry& e, file_fact& fact)
{
    remove_result r = delete_entry(dir, e);
    switch (r.status) {
    case remove_status::done:
        fact.outcome = file_outcome::removed;
        return;
    case remove_status::already_gone:
        // The host may be running and rewriting its files: gone is what was
        // wanted, but nothing was removed here.
        fact.outcome = file_outcome::already_gone;
        return;
    case remove_status::failed:
        break;
    }
    fact.outcome = file_outcome::failed;
    fact.reason = reason_of(r.error);
}

} // namespace

void act_on_orphan(const orphan_action& action, listing* dir, const dir_entry& e, file_fact& fact)
{
    switch (action.fate) {
    case orphan_fate::remove:
        delete_orphan(dir, e, fact);
        return;
    case orphan_fate::trash:
        trash_orphan(*action.bin, dir, e, fact);
        return;
    case orphan_fate::preview:
        fact.outcome = action.bin != nullptr ? file_outcome::would_trash : file_outcome::would_remove;
        if (action.bin != nullptr)
            check_trash_orphan(*action.bin, dir, e, fact);
        return;
    }
}

void list_for_prompt(const orphan_action& action, open_path& path, const listing* dir, const dir_entry& e,
                     const file_fact& fact)
{
    // The list the prompt asks about: what the trash could not take is not
    // in it.
    if (action.fills == nullptr || fact.outcome == file_outcome::failed || fact.outcome == file_outcome::already_gone)
        return;
    for (; path.listed < path.dirs.size(); ++path.listed)
        action.fills->add_directory(path.dirs[path.listed], path.listed < fixed_directories);
    action.fills->add(dir, e.name, e.name_len);
}

bool may_remove(const orphan_action& action, const listing* dir, const char* name, std::size_t name_len)
{
    return action.keeps_to == nullptr || action.keeps_to->holds(dir, name, name_len);
}

bool replaced_since_shown(const orphan_action& action, const listing* dir, bool found_by_folded_name)
{
    return action.keeps_to != nullptr && action.keeps_to->replaced(dir, found_by_folded_name);
}
