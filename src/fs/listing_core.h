// The part of a listing that every platform keeps the same way, and the
// accessors of fs.h that read only that part, written once
// (listing_core.cpp). Each platform's struct listing derives from
// listing_core and adds its own handle on the directory and its own form of
// the entries; its listing file defines core_of.
#pragma once

#include "fs/fs.h"

#include <cstddef>
#include <string>
#include <vector>

struct listing_core {
    // The absolute path the report prints.
    std::string path;
    // Every listed name, each NUL-terminated; the entries point or refer
    // into it.
    std::vector<char> names;
    // The entry next_entry hands out next.
    std::size_t next = 0;
    // The error that cut the listing short, or none.
    fs_error error;
    dir_identity identity{};
};

// The common part of a platform's listing.
const listing_core& core_of(const listing* l);
listing_core& core_of(listing* l);

// An open that gave no listing.
inline open_result failure(open_status status, fs_error error)
{
    return {nullptr, status, error};
}
