// The installation's own fixed directories: where the add-ons and the
// account data are, found without regard to ASCII letter case, as on the
// host's own file systems ("interface/addons" finds "Interface/AddOns").
#pragma once

#include "fs/fs.h"

#include <string>

// The host's two fixed directories, as it spells them; found case-blind.
inline constexpr char addons_top[] = "interface";
inline constexpr char addons_name[] = "addons";
inline constexpr char accounts_top[] = "wtf";
inline constexpr char accounts_name[] = "account";

enum class locate_status {
    found,
    // A component has no directory of its name.
    missing,
    // More than one directory answers to a component: which one the host
    // uses cannot be known, and guessing wrong could empty the index.
    ambiguous,
    out_of_memory,
};

// A fixed directory: the entry it is in the listing parent, which is the
// listing of its parent directory (itself a child of the start).
struct fixed_directory {
    listing* parent = nullptr;
    dir_entry entry{};
    // For ambiguous: the relative paths that answer, joined with ", ".
    std::string candidates;
};

// Finds top/name below the start, each component case-blind. On found,
// parent stays open for the caller to close (close_fixed_directory).
locate_status locate_fixed_directory(listing* start, const char* top, const char* name, fixed_directory& found);

void close_fixed_directory(fixed_directory& found);
