// Portability shims of the POSIX back-end (see shims.h).

#include "fs/posix/shims.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace {

#ifdef RENAME_NOREPLACE
constexpr unsigned rename_noreplace = RENAME_NOREPLACE;
#else
// The raw system call below needs the flag even where the C library's headers do not define it.
constexpr unsigned rename_noreplace = 1;
#endif

} // namespace

int close_keeping_errno(int fd)
{
    // close may overwrite errno, and the caller still has to report the failure that led here.
    int saved = errno;
    if (fd >= 0)
        close(fd);
    errno = saved;
    return -1;
}

bool is_transient(fs_error error)
{
    return error == fs_error::system(EMFILE) || error == fs_error::system(ENFILE) ||
           error == fs_error::system(ENOMEM);
}

int rename_without_replacing(int from_fd, const char* from, int to_fd, const char* to)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return renameat2(from_fd, from, to_fd, to, rename_noreplace);
#elif defined(SYS_renameat2)
    // syscall also returns -1 with errno set, so callers see no difference from the wrapper.
    return static_cast<int>(syscall(SYS_renameat2, from_fd, from, to_fd, to, rename_noreplace));
#else
    (void)from_fd;
    (void)from;
    (void)to_fd;
    (void)to;
    (void)rename_noreplace;
    // One of the codes noreplace_refused accepts, so a missing call reads like a refused flag.
    errno = ENOSYS;
    return -1;
#endif
}

bool noreplace_refused(int error)
{
    // ENOTSUP and EOPNOTSUPP are one number on Linux but may differ elsewhere.
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool mount_id_of(int fd, std::uint64_t* id)
{
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx stx;
    // The empty path asks about fd itself. Success is not enough: stx_mask tells whether the id
    // was filled in, and *id stays untouched otherwise.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID) != 0) {
        *id = stx.stx_mnt_id;
        return true;
    }
#else
    (void)fd;
    (void)id;
#endif
    return false;
}

std::uint64_t birth_time_of(int fd)
{
#if defined(__linux__) && defined(STATX_BTIME)
    struct statx stx;
    // The cast makes the product 64-bit: 2 s and 5 ns give 2000000005.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME) != 0)
        return static_cast<std::uint64_t>(stx.stx_btime.tv_sec) * 1000000000u + stx.stx_btime.tv_nsec;
#else
    (void)fd;
#endif
    return 0;
}
