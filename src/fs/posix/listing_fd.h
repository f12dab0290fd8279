// What the POSIX back-end's neighbours (the freedesktop.org trash) may ask
// of a listing beyond fs.h: the descriptor it holds its directory by, and a
// new path for it where the directory was found elsewhere. Implemented by
// listing.cpp.
#pragma once

#include "fs/fs.h"

// The listing's directory descriptor; -1 while it is given up (a walk
// deeper than the descriptor budget) and could not be taken back.
int listing_fd(const listing* l);

// The directory was found at path (absolute) rather than where its listing
// said: listing_path names it from now on. Without memory for that it keeps
// the old path.
void listing_found_at(listing* l, const char* path);
