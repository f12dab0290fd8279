// What the Recycle Bin's side (windows_recycle.cpp) uses of the Windows
// listings (windows_listing.cpp).
#pragma once

#include "fs/fs.h"

#include <windows.h>

// A Win32 error code or an HRESULT, as the seam hands errors up.
inline fs_error windows_error(DWORD code)
{
    return fs_error::system(static_cast<int>(code));
}

// Puts the path a file entry of l is deleted or moved by in buffer: 0, or
// the Windows error that says why it cannot be. A name Windows would read as
// another is never put in a path.
DWORD entry_action_path(const listing* l, const dir_entry& entry, char (&buffer)[path_limit]);

// True when the name path ends in is gone from its directory, spelled
// exactly so (another file may still answer to it in another letter case).
bool name_gone(const char* path);
