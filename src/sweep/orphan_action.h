// What becomes of an orphan: the one choice a pass makes about the files it
// may remove, made once by the run and handed to the sweep, which calls it
// for each orphan it reaches. Nothing else decides what to do with a file:
// the sweep asks this value, never the settings, whether to delete, move to
// the trash or only tell, and which plan of --interactive it fills or keeps
// to.
#pragma once

#include "fs/fs.h"

#include <cstddef>
#include <vector>

class removal_plan;
struct file_fact;
struct trash_bin;

enum class orphan_fate {
    // Delete it.
    remove,
    // Move it to the trash, bin.
    trash,
    // Touch nothing: tell what a real run would do (ask bin what the move
    // would do, where a real run would move to the trash).
    preview,
};

// One pass's action. A run without the prompt has one: delete, trash or
// preview, with no plan. --interactive has two: a preview that fills the
// plan, then after a yes a delete or move that keeps to it.
struct orphan_action {
    orphan_fate fate = orphan_fate::remove;
    // trash: the run's trash, where each orphan goes. preview: the trash a
    // real run would move to, asked what each move would do; null where a
    // real run would delete. remove: null.
    trash_bin* bin = nullptr;
    // preview before the prompt: where each file that would go is listed,
    // with the directories down to it; null otherwise.
    removal_plan* fills = nullptr;
    // remove or trash after the prompt: what the preview listed, which
    // alone may go; null otherwise.
    const removal_plan* keeps_to = nullptr;
};

// The directories open from the account data directory's parent down to
// the one in hand, and how many of them, from the top, a plan being filled
// lists already: it lists a directory when a file below it is first
// listed. The sweep pushes and pops them as it walks.
struct open_path {
    std::vector<const listing*> dirs;
    std::size_t listed = 0;
};

// Does to the orphan e of dir what action says, its outcome and reason
// into fact (made with outcome removed): deleted, moved to the trash, or
// in a preview would_remove or would_trash (already_gone or failed where a
// move to the trash could be seen to go so).
void act_on_orphan(const orphan_action& action, listing* dir, const dir_entry& e, file_fact& fact);

// After act_on_orphan and the report of its fact: a preview that fills a
// plan lists there the file, unless the trash could not take it, and the
// directories of path it does not list yet. Nothing otherwise. Throws
// std::bad_alloc.
void list_for_prompt(const orphan_action& action, open_path& path, const listing* dir, const dir_entry& e,
                     const file_fact& fact);

// False when action keeps to a plan that does not list the entry named
// name (name_len bytes) of dir: a file that came while the prompt waited
// stays.
bool may_remove(const orphan_action& action, const listing* dir, const char* name, std::size_t name_len);

// True when action keeps to a plan that listed a directory at dir's path
// and dir is not that one (see removal_plan::replaced): it was replaced
// while the prompt waited, and nothing below it may go.
bool replaced_since_shown(const orphan_action& action, const listing* dir, bool found_by_folded_name);
