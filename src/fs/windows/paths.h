// The paths a file entry of a Windows listing is deleted or moved by, the
// file ID of the file a handle is open on, and whether the entry is gone
// from its path afterwards: shared by the listing's deletion (delete.cpp)
// and the Recycle Bin (src/trash/recycle_bin.cpp).
#pragma once

#include "fs/fs.h"

#include <windows.h>

#include <cstdint>

// Puts the path a file entry of l is deleted or moved by in buffer: 0, or
// the Windows error that says why it cannot be. A name Windows would read as
// another is never put in a path.
DWORD entry_action_path(const listing* l, const dir_entry& entry, char (&buffer)[path_limit]);

// The file ID of the file h is open on, the number the directory's
// information gives for it too; 0 where the system does not tell one (-1,
// FILE_INVALID_FILE_ID, for one that does not fit 64 bits, is none either).
// Asked of the file system alone: the volume's serial, which the other
// calls fetch as well, costs Wine a round trip per call.
std::uint64_t file_id_of(HANDLE h);

// The file ID entry was listed with; 0 where the listing did not tell one.
std::uint64_t listed_file_id(const listing* l, const dir_entry& entry);

// What answers at an entry's path after it was deleted or moved.
struct entry_check {
    // Nothing answers, or a file other than the entry (file ID, when known,
    // not the entry's): in a case-sensitive folder (a Linux disk under Wine)
    // "OLD.lua" answers to "Old.lua" once that is gone.
    bool gone;
    // Where the path could not be opened for another reason than that
    // nothing is there, the system's (a file another program still holds
    // open stays, delete-pending, and answers access denied); else 0.
    DWORD error;
};

// Asks about the entry at path whose file ID is id (0 when not known: then
// whatever answers there counts as the entry).
entry_check check_entry(const char* path, std::uint64_t id);
