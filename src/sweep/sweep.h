// The account walk and the orphan sweep.
#pragma once

#include "addons/addon_index.h"
#include "fs/fs.h"
#include "settings/settings.h"
#include "sweep/installation.h"

class report;
struct orphan_action;

enum class sweep_end {
    // Every account was looked at (problems, if any, are reported).
    completed,
    // The run stopped early: out of memory, interrupted, or the report could
    // not be written. Already reported; no summary follows.
    stopped,
    // An account pattern matched no account: nothing was deleted.
    no_account_matched,
};

// Lists the account data directory (accounts, which the start-up checks
// found) and processes every account folder rules select: a fact for it,
// then its whole tree walked and every saved-variables directory in it
// swept: a file is an orphan when index does not find its add-on. Linked
// directories are never entered and a directory met twice is looked at
// once. Every fact goes to out, the report of the pass. What becomes of an
// orphan the rules do not keep is action's to do (orphan_action.h): deleted,
// moved to the trash, or only told; a preview before the prompt lists in
// its plan each file it would remove, and the directories from the account
// data directory's parent down that it went through to reach them. An action that keeps to a plan (the
// run after a yes) removes an orphan only when it is listed there (any
// other stays and gets no line), and where a directory listed at a path is
// not the one there now (replaced while the prompt waited) it goes no
// further below it and names it in a problem line, counted as a directory
// skipped: only the highest, since nothing below it is looked at.
sweep_end sweep_accounts(const fixed_directory& accounts, const addon_index& index, const sweep_rules& rules,
                         const orphan_action& action, report& out);
