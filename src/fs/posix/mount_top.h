// The climb from a directory to the top directory of its mount, one
// descriptor at a time: the trash uses it to find a file system's own
// trash. It needs no more than search permission on the directories above,
// is answered by the same kernel lookups that put a file where it is, and
// works on every POSIX system; the mount table would be Linux-only text to
// match against path strings.
#pragma once

#include "fs/fs.h"

#include <sys/stat.h>

// Climbs ".." from the directory open as dir_fd while the device stays the
// same and, where the kernel tells (statx's mount id), the mount too: a bind
// mount of a folder is a mount of its own, whose root is its top directory.
// {} with how many levels up the top is, and who it is; else the system's
// error (ENOENT when a level went away during the climb).
fs_error climb_to_top(int dir_fd, unsigned* levels, struct stat* top);
