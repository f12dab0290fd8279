// Portability shims of the POSIX back-end, shared by the walk and the
// trash: calls that not every system or C library has, each answering as
// the system would where it is missing, and the few small helpers every
// descriptor-based unit needs.
#pragma once

#include "fs/fs.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef O_PATH
// Enough to look below a directory and fstat it; no read permission needed.
inline constexpr int lookup_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int lookup_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// True for "." and "..". Inline: the listing asks it of every name it reads.
inline bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// True when a and b are the one file: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes fd (when not negative) with errno kept as it was; returns -1.
int close_keeping_errno(int fd);

// A lack of descriptors or memory: a condition of this moment, said as it
// is and never remembered as a lasting answer.
bool is_transient(fs_error error);

// renameat2 with RENAME_NOREPLACE: 0, or -1 with errno set (ENOSYS where the
// system has no such call, EINVAL where the file system refuses the flag).
int rename_without_replacing(int from_fd, const char* from, int to_fd, const char* to);

// The kernel or the file system does not take RENAME_NOREPLACE.
bool noreplace_refused(int error);

// The mount id of the directory open as fd, where the kernel gives it
// (statx, Linux 5.8 and later): false elsewhere.
bool mount_id_of(int fd, std::uint64_t* id);

// When the file open as fd was made, in nanoseconds, where the kernel tells
// (statx's birth time on Linux); 0 where it does not.
std::uint64_t birth_time_of(int fd);
