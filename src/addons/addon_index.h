// The installed add-on index: the names of the folders in the add-ons
// directory, folded to lower case and sorted, and the lookup that tells
// whether the add-on owning a saved-variable file is installed.
#pragma once

#include "fs/fs.h"

#include <cstddef>

// All names, folded, each followed by one NUL, back to back in listing order.
extern char* name_pool;
// Names stored in name_pool.
extern int addon_count;
// addon_count pointers into name_pool, sorted by compare_names.
extern char** addon_names;

enum addon_index_result {
    // The add-ons directory could not be listed; the index is empty.
    addon_index_unopened = 0,
    // Every add-on folder is in the index.
    addon_index_complete = 1,
    // The listing failed part way; the index holds only what was read.
    addon_index_incomplete = 2,
    // Memory for the index could not be had; the index is empty.
    addon_index_out_of_memory = 3,
};

// Lists the add-ons directory (the entry addons of the listing parent) and
// builds the index. Once per run.
addon_index_result build_addon_index(listing* parent, const dir_entry& addons);

// 1 when the first stem_len characters of name, folded, are an installed
// add-on's name, else 0: the lookup key of a saved-variable file is its name
// less its extension (".lua", or ".lua.bak" for a backup).
int find_addon(const char* name, std::size_t stem_len);

// The standard string comparison, bytes taken as unsigned: the order of the
// index, shared by the sort and the lookup.
int compare_names(const char* lhs, const char* rhs);

// The building blocks of build_addon_index, for callers that have the names
// already. store_addon_name folds and stores one name; sort_addon_index makes
// addon_names. Both return 0 when memory cannot be had.
int store_addon_name(const char* name);
int sort_addon_index();

// Empties the index so it can be built again.
void clear_addon_index();
