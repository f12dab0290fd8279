// The path of a directory from its descriptor (see dir_path.h).

#include "fs/posix/dir_path.h"

#include "fs/posix/shims.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int list_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Retried when a rename during the climb made the path it found wrong.
constexpr int path_walks_tried = 3;

// The name under which the directory child is listed in the directory open
// as parent_fd, into name. First the entry whose inode number says so (the
// usual case), then every directory: a mount point's entry carries the inode
// of the directory it covers. {}, or the error (ENOENT: not there).
fs_error name_in_parent(int parent_fd, const struct stat& child, char (&name)[NAME_MAX + 1])
{
    int fd = openat(parent_fd, ".", list_flags);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        fs_error error = fs_error::system(errno);
        if (fd >= 0)
            close(fd);
        return error;
    }
    fs_error error = fs_error::system(ENOENT);
    for (int pass = 0; pass < 2 && error == fs_error::system(ENOENT); ++pass) {
        rewinddir(d);
        errno = 0;
        while (const dirent* e = readdir(d)) {
            bool candidate = pass == 0 ? e->d_ino == child.st_ino : e->d_type == DT_DIR || e->d_type == DT_UNKNOWN;
            struct stat st;
            if (candidate && !is_dot_or_dot_dot(e->d_name) &&
                fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, child)) {
                std::snprintf(name, sizeof name, "%s", e->d_name);
                error = {};
                break;
            }
            errno = 0;
        }
        if (error && errno != 0)
            error = fs_error::system(errno);
    }
    closedir(d);
    return error;
}

// One level of walk_up_path: opens the parent of the directory open as
// from_fd (identity here), then puts "/NAME" just before reversed[*at].
// *up_fd is the parent, or -1 at the root, where nothing is put.
fs_error climb_one_level(int from_fd, const struct stat& here, char (&reversed)[PATH_MAX], std::size_t* at,
                         int* up_fd, struct stat* up)
{
    *up_fd = -1;
    int fd = openat(from_fd, "..", lookup_flags);
    if (fd < 0 || fstat(fd, up) != 0) {
        fs_error error = fs_error::system(errno);
        close_keeping_errno(fd);
        return error;
    }
    if (same_file(*up, here)) {
        close(fd);
        return {};
    }
    char name[NAME_MAX + 1];
    fs_error error = name_in_parent(fd, here, name);
    std::size_t name_len = !error ? std::strlen(name) : 0;
    if (!error && name_len + 1 > *at)
        error = fs_error::system(ENAMETOOLONG);
    if (error) {
        close(fd);
        return error;
    }
    *at -= name_len;
    std::memcpy(reversed + *at, name, name_len);
    reversed[--*at] = '/';
    *up_fd = fd;
    return {};
}

// One walk from the directory open as dir_fd up to the root, naming each
// level in its parent's listing: its absolute path into path (*len bytes).
fs_error walk_up_path(int dir_fd, const struct stat& dir, char (&path)[PATH_MAX], std::size_t* len)
{
    char reversed[PATH_MAX];
    std::size_t at = sizeof reversed;
    struct stat here = dir;
    int here_fd = -1; // dir_fd while at the start, not closed here
    fs_error error;
    for (;;) {
        int up_fd = -1;
        struct stat up;
        error = climb_one_level(here_fd >= 0 ? here_fd : dir_fd, here, reversed, &at, &up_fd, &up);
        if (error || up_fd < 0)
            break;
        if (here_fd >= 0)
            close(here_fd);
        here_fd = up_fd;
        here = up;
    }
    if (here_fd >= 0)
        close(here_fd);
    if (error)
        return error;
    *len = sizeof reversed - at;
    if (*len == 0) {
        path[0] = '/';
        *len = 1;
    } else if (*len >= sizeof path) {
        return fs_error::system(ENAMETOOLONG);
    } else {
        std::memcpy(path, reversed + at, *len);
    }
    path[*len] = '\0';
    return {};
}

} // namespace

bool leads_to(const char* path, std::size_t len, const struct stat& dir)
{
    struct stat named;
    return path[0] == '/' && len < PATH_MAX && stat(path, &named) == 0 && same_file(named, dir);
}

fs_error directory_path(int dir_fd, const struct stat& dir, char (&path)[PATH_MAX], std::size_t* len)
{
    char walked[PATH_MAX];
    std::size_t walked_len = 0;
    for (int i = 0; i < path_walks_tried; ++i) {
        // A folder above that cannot be read is no path either; only a lack
        // of descriptors or memory is said as it is.
        fs_error error = walk_up_path(dir_fd, dir, walked, &walked_len);
        if (is_transient(error))
            return error;
        if (!error && leads_to(walked, walked_len, dir)) {
            std::memcpy(path, walked, walked_len + 1);
            *len = walked_len;
            return {};
        }
    }
    return fs_error::system(ENOENT);
}
