// The Windows listing's own shape, for the units of the Windows back-end
// (listing.cpp, which makes and reads listings, paths.cpp, which composes
// the paths their entries are acted on by, and delete.cpp).
#pragma once

#include "fs/fs.h"
#include "fs/listing_core.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The identity in the core is the volume serial and the file ID.
struct listing : listing_core {
    // Open on the directory, without FILE_SHARE_DELETE, for as long as the
    // listing is.
    HANDLE dir = INVALID_HANDLE_VALUE;
    // The path the calls use: the same as the path printed, except below a
    // link that was followed or above the start directory, where it is the
    // path the link leads to, resolved once when its listing opened.
    std::string work;
    std::vector<dir_entry> entries;
    // The size and the file ID (0 where none was given) the directory's
    // information gave each entry, beside it in entries: the ID is what a
    // deletion checks it acts on (delete.cpp).
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint64_t> ids;
};
