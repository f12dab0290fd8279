// The paths a file entry of a Windows listing is deleted or moved by, and
// whether its name is gone afterwards: shared by the listing's deletion
// (listing.cpp) and the Recycle Bin (src/trash/recycle_bin.cpp).
#pragma once

#include "fs/fs.h"

#include <windows.h>

// Puts the path a file entry of l is deleted or moved by in buffer: 0, or
// the Windows error that says why it cannot be. A name Windows would read as
// another is never put in a path.
DWORD entry_action_path(const listing* l, const dir_entry& entry, char (&buffer)[path_limit]);

// True when the name path ends in is still listed in its directory, spelled
// exactly so. Something else may answer to the name: Windows matches names
// without regard to case, and in a case-sensitive directory (a Linux disk
// under Wine, for one) "Old.lua" and "OLD.lua" are two files.
bool exact_name_still_listed(const char* path);

// True when the name path ends in is gone from its directory, spelled
// exactly so (another file may still answer to it in another letter case).
bool name_gone(const char* path);
