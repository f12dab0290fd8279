// Opening and checking the directories of a freedesktop.org trash: the home
// trash ($XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash), made where it
// is missing, and a file system's own at its top directory, used only when
// every part of it passes the layout's checks (see freedesktop.h).

#include "trash/freedesktop.h"

#include "fs/posix/shims.h"
#include "trash/trash_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

constexpr mode_t private_dir_mode = 0700;
constexpr char admin_trash_name[] = ".Trash";
constexpr char user_trash_prefix[] = ".Trash-";
constexpr char trash_below_data_home[] = "/Trash";
constexpr char trash_below_home[] = "/.local/share/Trash";
constexpr int trash_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr uid_t any_owner = static_cast<uid_t>(-1);

// What open_trash_dir gives, instead of a descriptor, for a directory that
// is missing and that a dry run's look (which makes nothing) finds the user
// may make: a move would make it, 0700 and the user's own, with nothing in
// it.
constexpr int to_be_made = -2;

// True when the user may make entries in the directory open as dir (or
// named by path from dir: AT_FDCWD for an absolute path), as mkdir, a new
// file or a rename into it would find: its owner, mode and access lists,
// and a read-only file system or an immutable directory. False with errno
// set otherwise.
bool may_add_to(int dir, const char* path = ".")
{
    return faccessat(dir, path, W_OK | X_OK, AT_EACCESS) == 0;
}

// Opens the directory name below parent. It must be a directory, not a
// link, on device dev, and (unless owner is any_owner) owned by owner. When
// it is missing it is made 0700 (make), or, for a dry run's look that makes
// nothing, to_be_made when it may be. -1 with errno set otherwise.
int open_trash_dir(int parent, const char* name, dev_t dev, uid_t owner, bool make)
{
    if (make && mkdirat(parent, name, private_dir_mode) != 0 && errno != EEXIST)
        return -1;
    int fd = openat(parent, name, trash_dir_flags);
    if (fd < 0)
        return !make && errno == ENOENT && may_add_to(parent) ? to_be_made : -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return close_keeping_errno(fd);
    if (!S_ISDIR(st.st_mode) || st.st_dev != dev || (owner != any_owner && st.st_uid != owner)) {
        errno = EPERM;
        return close_keeping_errno(fd);
    }
    return fd;
}

// For a dry run's look: why a move would fail to write into info/ (its
// record) or files/ (the rename), each where it is there already (one that
// would be made would be the user's); none when both may be written.
trash_error write_refusal(const trash_dir& t)
{
    for (int fd : {t.info_fd, t.files_fd}) {
        if (fd >= 0 && !may_add_to(fd))
            return sys(errno);
    }
    return {};
}

// Opens files/ and info/ of the trash directory open as fd, made where
// missing (make; a dry run's look notes instead what a move would be
// refused, in t.write_error). {}, or the error.
trash_error open_trash_parts(int fd, dev_t dev, uid_t owner, bool make, trash_dir& t)
{
    int files = open_trash_dir(fd, "files", dev, owner, make);
    if (files == -1)
        return sys(errno);
    t.files_fd = files;
    int info = open_trash_dir(fd, "info", dev, owner, make);
    if (info == -1) {
        trash_error error = sys(errno);
        close_parts(t);
        return error;
    }
    t.info_fd = info;
    if (!make)
        t.write_error = write_refusal(t);
    // What is yet to be made is not open.
    t.files_fd = std::max(t.files_fd, -1);
    t.info_fd = std::max(t.info_fd, -1);
    return {};
}

// Remembers where files/ of t is: dir, then below (which may be empty),
// with a separator HOME or XDG_DATA_HOME repeats said once. Without memory
// for it a line names the entry by "files/" alone.
void set_files_path(trash_dir& t, const char* dir, const char* below)
{
    if (!t.files_path.empty())
        return;
    try {
        t.files_path.append(dir).append(below).append("/files");
    } catch (const std::bad_alloc&) {
        t.files_path.clear();
    }
    collapse_separators(t.files_path);
}

// The user's trash directory name below parent (".Trash-$uid", or "$uid"
// inside an administrator's ".Trash"), with its parts. {}, or the error.
// Made where missing (make), or looked at only: one that would be made is
// usable, its parts made with it.
trash_error open_user_trash(int parent, const char* name, dev_t dev, uid_t uid, bool make, trash_dir& t)
{
    int fd = open_trash_dir(parent, name, dev, uid, make);
    if (fd == to_be_made)
        return {};
    if (fd < 0)
        return sys(errno);
    trash_error error = open_trash_parts(fd, dev, uid, make, t);
    close(fd);
    return error;
}

// $topdir/.Trash/$uid: only below a .Trash that is a real directory with the
// sticky bit, on the file's device.
trash_error open_admin_trash(int top_fd, dev_t dev, uid_t uid, const char* uid_name, bool make, trash_dir& t)
{
    int admin = openat(top_fd, admin_trash_name, lookup_flags | O_NOFOLLOW);
    if (admin < 0)
        return sys(errno);
    struct stat st;
    trash_error error;
    if (fstat(admin, &st) != 0)
        error = sys(errno);
    else if (!S_ISDIR(st.st_mode) || (st.st_mode & S_ISVTX) == 0 || st.st_dev != dev)
        error = sys(EPERM);
    if (!error)
        error = open_user_trash(admin, uid_name, dev, uid, make, t);
    close(admin);
    return error;
}

// The home trash's path (into *path), and how much of it is the base
// directory that must exist or may be made ($XDG_DATA_HOME may be made with
// its parents; $HOME must exist). {}, or why there is none; *path is set for
// home_too_long too, so that its file system can be found.
trash_error home_trash_path(const trash_bin& bin, std::string* path, std::size_t* base_len, bool* make_base)
{
    const std::string* base = &bin.data_home;
    const char* below = trash_below_data_home;
    *make_base = true;
    if (!bin.data_home_set || bin.data_home.empty() || bin.data_home[0] != '/') {
        base = &bin.home;
        below = trash_below_home;
        *make_base = false;
        if (!bin.home_set)
            return trash_reason::home_unset;
        if (bin.home.empty() || bin.home[0] != '/')
            return trash_reason::home_relative;
    }
    *base_len = base->size();
    try {
        *path = *base + below;
    } catch (const std::bad_alloc&) {
        return sys(ENOMEM);
    }
    return path->size() < PATH_MAX ? trash_error() : trash_reason::home_too_long;
}

// Makes the missing directories of path after the separator at byte from,
// 0700 each, as a user's data directories are made. Stops at the first that
// cannot be made.
void make_directories(std::string& path, std::size_t from)
{
    for (std::size_t slash = from;;) {
        slash = path.find('/', slash + 1);
        if (slash != std::string::npos)
            path[slash] = '\0';
        int made = mkdir(path.c_str(), private_dir_mode);
        int made_error = errno;
        if (slash != std::string::npos)
            path[slash] = '/';
        if ((made != 0 && made_error != EEXIST) || slash == std::string::npos)
            return;
    }
}

// The part of path before byte len ("/" when len is 0) as a C string,
// handed to f; f's answer.
template <typename F>
auto on_part(std::string& path, std::size_t len, F f)
{
    if (len == 0)
        return f("/");
    if (len >= path.size())
        return f(path.c_str());
    char kept = path[len];
    path[len] = '\0';
    auto answer = f(path.c_str());
    path[len] = kept;
    return answer;
}

// The length of the next shorter part of path than its first len bytes
// that a separator ends; 0 (the root) when there is none.
std::size_t part_before(const std::string& path, std::size_t len)
{
    std::size_t slash = len > 0 ? path.rfind('/', len - 1) : std::string::npos;
    return slash == std::string::npos ? 0 : slash;
}

// When the home trash cannot be used: the device of the nearest existing
// directory on its way (path; "/" when it is empty), the file system it
// would be on, so that the files it should take are refused rather than
// sent to another trash.
void find_home_device(std::string& path, trash_dir& t)
{
    struct stat st;
    for (std::size_t len = path.size();; len = part_before(path, len)) {
        if (on_part(path, len, [&](const char* part) { return stat(part, &st) == 0 && S_ISDIR(st.st_mode); })) {
            t.dev = st.st_dev;
            t.dev_known = true;
            return;
        }
        if (len == 0)
            return;
    }
}

// The home trash cannot be used: why (errno when it is a lack of
// descriptors or memory), and its file system.
void home_refused(std::string& path, trash_dir& t)
{
    t.error = is_transient(sys(errno)) ? sys(errno) : trash_reason::home_unusable;
    find_home_device(path, t);
}

// Opens the home trash at path and its parts into t (made where missing:
// make), or sets t.error.
void open_home_parts(std::string& path, bool make, trash_dir& t)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        close_keeping_errno(fd);
        return home_refused(path, t);
    }
    t.dev = st.st_dev;
    t.dev_known = true;
    t.mount_known = mount_id_of(fd, &t.mount);
    trash_error error = open_trash_parts(fd, st.st_dev, any_owner, make, t);
    close(fd);
    if (error)
        t.error = is_transient(error) ? error : trash_reason::home_unusable;
    else
        set_files_path(t, path.c_str(), "");
}

// A dry run's look at the home trash at path, which a move would make from
// past byte from on: t as the move would find it, nothing made. Where it is
// missing, the nearest existing entry on its way must be a directory the
// user may make folders in, at or below from (HOME itself is never made).
void look_at_home_trash(std::string& path, std::size_t from, trash_dir& t)
{
    struct stat st;
    std::size_t len = path.size();
    while (len > 0 && on_part(path, len, [&](const char* part) { return lstat(part, &st); }) != 0)
        len = part_before(path, len);
    if (len == path.size())
        return open_home_parts(path, false, t);
    errno = 0;
    bool makeable = len >= from && on_part(path, len, [&](const char* part) {
                        return stat(part, &st) == 0 && S_ISDIR(st.st_mode) && may_add_to(AT_FDCWD, part);
                    });
    if (!makeable)
        return home_refused(path, t);
    t.dev = st.st_dev;
    t.dev_known = true;
    t.mount_known = on_part(path, len, [&](const char* part) {
        int fd = open(part, lookup_flags);
        bool known = fd >= 0 && mount_id_of(fd, &t.mount);
        close_keeping_errno(fd);
        return known;
    });
    set_files_path(t, path.c_str(), "");
}

} // namespace

void close_parts(trash_dir& t)
{
    if (t.files_fd >= 0)
        close(t.files_fd);
    if (t.info_fd >= 0)
        close(t.info_fd);
    t.files_fd = -1;
    t.info_fd = -1;
}

trash_error open_top_trash(const trash_bin& bin, trash_dir& t)
{
    int top_fd = open(t.top_path.c_str(), lookup_flags);
    if (top_fd < 0)
        return is_transient(sys(errno)) ? sys(errno) : trash_reason::path_mismatch;
    struct stat st;
    if (fstat(top_fd, &st) != 0 || st.st_dev != t.dev || st.st_ino != t.top_ino) {
        close(top_fd);
        return trash_reason::path_mismatch;
    }
    char uid_name[sizeof "4294967295"];
    std::snprintf(uid_name, sizeof uid_name, "%lu", static_cast<unsigned long>(bin.user));
    const char* top = t.top_path.size() == 1 ? "" : t.top_path.c_str();
    bool make = !bin.looks_only;
    trash_error error = open_admin_trash(top_fd, t.dev, bin.user, uid_name, make, t);
    if (!error) {
        char below[sizeof "/.Trash/" + sizeof uid_name];
        std::snprintf(below, sizeof below, "/%s/%s", admin_trash_name, uid_name);
        set_files_path(t, top, below);
    } else if (!is_transient(error)) {
        char name[sizeof user_trash_prefix + sizeof uid_name];
        std::snprintf(name, sizeof name, "%s%s", user_trash_prefix, uid_name);
        error = open_user_trash(top_fd, name, t.dev, bin.user, make, t);
        if (!error) {
            char below[sizeof name + 1];
            std::snprintf(below, sizeof below, "/%s", name);
            set_files_path(t, top, below);
        }
    }
    close(top_fd);
    return !error || is_transient(error) ? error : trash_reason::none_usable;
}

void open_home_trash(const trash_bin& bin, trash_dir& t)
{
    std::string path;
    std::size_t base_len = 0;
    bool make_base = false;
    trash_error why = home_trash_path(bin, &path, &base_len, &make_base);
    if (why) {
        t.error = why;
        // Without a path (HOME unset or relative): the file system of "/".
        if (why != sys(ENOMEM))
            find_home_device(path, t);
        return;
    }
    std::size_t from = make_base ? 0 : base_len;
    if (bin.looks_only)
        return look_at_home_trash(path, from, t);
    make_directories(path, from);
    open_home_parts(path, true, t);
}
