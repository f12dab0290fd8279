// The climb to a mount's top directory (see mount_top.h).

#include "fs/posix/mount_top.h"

#include "fs/posix/shims.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Who a directory is, and on which mount where the kernel tells.
struct dir_id {
    struct stat st;
    std::uint64_t mount;
    bool mount_known;
};

fs_error identify(int fd, dir_id* id)
{
    if (fstat(fd, &id->st) != 0)
        return fs_error::system(errno);
    id->mount_known = mount_id_of(fd, &id->mount);
    return {};
}

// True when parent is not on child's mount: another device, another mount of
// the same device, or child itself (the root, whose ".." is itself).
bool is_mount_boundary(const dir_id& child, const dir_id& parent)
{
    return parent.st.st_dev != child.st.st_dev || same_file(parent.st, child.st) ||
           (child.mount_known && parent.mount_known && parent.mount != child.mount);
}

} // namespace

fs_error climb_to_top(int dir_fd, unsigned* levels, struct stat* top)
{
    dir_id at;
    fs_error error = identify(dir_fd, &at);
    if (error)
        return error;
    *levels = 0;
    int at_fd = -1; // dir_fd while at the start, not closed here
    for (;;) {
        int up_fd = openat(at_fd >= 0 ? at_fd : dir_fd, "..", lookup_flags);
        dir_id up;
        error = up_fd < 0 ? fs_error::system(errno) : identify(up_fd, &up);
        if (at_fd >= 0)
            close(at_fd);
        if (error) {
            close_keeping_errno(up_fd);
            return error;
        }
        if (is_mount_boundary(at, up)) {
            close(up_fd);
            *top = at.st;
            return {};
        }
        at_fd = up_fd;
        at = up;
        ++*levels;
    }
}
