// The account walk and the orphan sweep.
#pragma once

#include "addons/addon_index.h"
#include "fs/fs.h"
#include "report/report.h"

#include <vector>

// How a run treats what it finds: read from the command line once, then
// only read. All off and empty is the plain run.
struct sweep_settings {
    // Dry run, trash and quiet: the one value the report words its lines by
    // too.
    run_mode mode;
    // Entries named "*.lua.bak" (any letter case) are saved-variable files
    // too, standing for the add-on named by what precedes ".lua.bak".
    bool backups = false;
    // An orphan whose add-on name matches one of these (see matches_nocase)
    // is kept: neither deleted nor counted as removed.
    std::vector<const char*> keep_patterns;
    // When not empty, only the account folders whose name matches one of
    // these are processed.
    std::vector<const char*> account_patterns;
};

class addon_overview;
class removal_plan;
struct trash_bin;

// What a run gathers, or must keep to, besides its report: each is null
// unless the command line asks for it.
struct sweep_lists {
    // --by-addon: each file removed (in a dry run, that would be) is counted
    // here, with its size.
    addon_overview* overview = nullptr;
    // --interactive, the dry run before the prompt: each file it would
    // remove is listed here.
    removal_plan* found = nullptr;
    // --interactive, the run after a yes: an orphan goes only when the dry
    // run listed it; any other stays and gets no line.
    const removal_plan* confirmed = nullptr;
};

enum class sweep_end {
    // Every account was looked at (problems, if any, are reported).
    completed,
    // The run stopped early: out of memory, interrupted, or the report could
    // not be written. Already reported; no summary follows.
    stopped,
    // An account pattern matched no account: nothing was deleted.
    no_account_matched,
};

// Lists the account data directory (the entry accounts of the listing
// parent) and processes every account folder: a line for it, then its whole
// tree walked and every saved-variables directory in it swept: a file is an
// orphan when index does not find its add-on. Linked directories are never
// entered and a directory met twice is looked at once. Every line goes to
// out. With settings.mode.trash (and not a dry run) orphans go to trash,
// the run's trash, which must then be open; it is not used otherwise.
sweep_end sweep_accounts(listing* parent, const dir_entry& accounts, const addon_index& index,
                         const sweep_settings& settings, report& out, trash_bin* trash,
                         const sweep_lists& lists = {});
