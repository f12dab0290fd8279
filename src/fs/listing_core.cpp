/*
 * Reads a listing's shared state through core_of; only rewinding changes it.
 */
#include "fs/listing_core.h"

void rewind_listing(listing* l)
{
    // Replays the entries already held; the directory is not read again.
    core_of(l).next = 0;
}

fs_error listing_error(const listing* l)
{
    return core_of(l).error;
}

const char* listing_path(const listing* l)
{
    return core_of(l).path.c_str();
}

std::size_t listing_path_len(const listing* l)
{
    return core_of(l).path.size();
}

dir_identity listing_identity(const listing* l)
{
    return core_of(l).identity;
}
