// The absolute path of a directory, found from its descriptor up: for a
// directory whose path no longer leads to it (a folder on its way was
// renamed while a run was below it), the path it really has now.
#pragma once

#include "fs/fs.h"

#include <climits>
#include <cstddef>
#include <sys/stat.h>

// True when path (absolute, len bytes) leads to the directory dir now.
bool leads_to(const char* path, std::size_t len, const struct stat& dir);

// The true absolute path of the directory dir (open as dir_fd) into path
// (*len bytes; untouched unless found): climbed from the descriptor up, each
// level named by its parent's listing, and checked to lead to it, again
// when a rename during the climb spoiled it. {} when found; a lack of
// descriptors or memory as it is; ENOENT when no path leads to it (a mount
// that was detached, a directory removed, a folder above that cannot be
// read).
fs_error directory_path(int dir_fd, const struct stat& dir, char (&path)[PATH_MAX], std::size_t* len);
