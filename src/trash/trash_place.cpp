// Which trash takes the files of a directory: the trashes a run has met,
// the last directory's answer, and the rule of freedesktop.h (the home trash
// on its own device, else the trash at the top of the file's own mount).

#include "trash/freedesktop.h"

#include "fs/posix/dir_path.h"
#include "fs/posix/mount_top.h"
#include "trash/trash_paths.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// An error of a lookup that must not read as "the entry was already gone".
trash_error lookup_error(fs_error error)
{
    return error == fs_error::system(ENOENT) ? trash_error(trash_reason::path_mismatch) : trash_error(error);
}

// A new trash record at the front of the run's list; null when memory ran
// out.
trash_dir* new_trash_dir(trash_bin& bin)
{
    try {
        bin.trashes.emplace_front();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &bin.trashes.front();
}

// The home trash, looked up on first use; null when memory ran out.
trash_dir* home_trash(trash_bin& bin)
{
    for (trash_dir& t : bin.trashes) {
        if (t.home)
            return &t;
    }
    trash_dir* t = new_trash_dir(bin);
    if (t != nullptr) {
        t->home = true;
        open_home_trash(bin, *t);
    }
    return t;
}

// The trash of the top directory top, spelled as the first top_len bytes of
// dir_path: remembered, or a new record (opened by use_trash). Null when
// memory ran out.
trash_dir* top_trash(trash_bin& bin, const struct stat& top, const char* dir_path, std::size_t top_len)
{
    for (trash_dir& t : bin.trashes) {
        if (!t.home && t.dev == top.st_dev && t.top_ino == top.st_ino && t.top_path.size() == top_len &&
            std::memcmp(t.top_path.data(), dir_path, top_len) == 0)
            return &t;
    }
    std::string path;
    try {
        path.assign(dir_path, top_len);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    trash_dir* t = new_trash_dir(bin);
    if (t == nullptr)
        return nullptr;
    t->dev = top.st_dev;
    t->top_ino = top.st_ino;
    t->top_path = std::move(path);
    return t;
}

// The top directory of the mount the directory dir_fd is on (*top), the
// length of its path at the front of dir_path (*top_len), and where the
// part of dir_path below it starts (*rel_at).
trash_error find_top(int dir_fd, const char* dir_path, std::size_t path_len, struct stat* top, std::size_t* top_len,
                     std::size_t* rel_at)
{
    unsigned levels = 0;
    fs_error error = climb_to_top(dir_fd, &levels, top);
    if (error)
        return lookup_error(error);
    top_spelling spelling;
    if (!spell_top(dir_path, path_len, levels, &spelling))
        return trash_reason::path_mismatch;
    *top_len = spelling.top_len;
    *rel_at = spelling.rel_at;
    return {};
}

bool remembered_place(const trash_bin& bin, const struct stat& dir, const char* dir_path, std::size_t path_len,
                      dir_place* place)
{
    const dir_memo& memo = bin.memo;
    if (!memo.valid || memo.dev != dir.st_dev || memo.ino != dir.st_ino || memo.path_len != path_len ||
        std::memcmp(memo.path, dir_path, path_len) != 0)
        return false;
    *place = memo.place;
    return true;
}

} // namespace

trash_error use_trash(trash_bin& bin, trash_dir& t)
{
    if (t.home || t.error || bin.open_top == &t)
        return t.error;
    if (bin.open_top != nullptr)
        close_parts(*bin.open_top);
    bin.open_top = nullptr;
    trash_error error = open_top_trash(bin, t);
    if (!error)
        bin.open_top = &t;
    else if (!is_transient(error))
        t.error = error;
    return error;
}

void forget_trash(trash_bin& bin, trash_dir* gone)
{
    if (bin.open_top == gone)
        bin.open_top = nullptr;
    close_parts(*gone);
    bin.trashes.remove_if([gone](const trash_dir& t) { return &t == gone; });
    bin.memo.valid = false;
}

trash_error find_true_path(trash_bin& bin, int dir_fd, const struct stat& dir)
{
    return lookup_error(directory_path(dir_fd, dir, bin.found_path, &bin.found_len));
}

trash_error top_place(trash_bin& bin, int dir_fd, const char* dir_path, std::size_t path_len, dir_place* place)
{
    struct stat top;
    std::size_t top_len = 0;
    std::size_t rel_at = 0;
    trash_error error = find_top(dir_fd, dir_path, path_len, &top, &top_len, &rel_at);
    if (error)
        return error;
    trash_dir* t = top_trash(bin, top, dir_path, top_len);
    if (t == nullptr)
        return sys(ENOMEM);
    *place = {t, rel_at};
    return {};
}

trash_error relative_start_in(const trash_dir& t, int dir_fd, const char* dir_path, std::size_t path_len,
                              std::size_t* rel_at)
{
    *rel_at = 0;
    if (t.home)
        return {};
    struct stat top;
    std::size_t top_len = 0;
    std::size_t start = 0;
    trash_error error = find_top(dir_fd, dir_path, path_len, &top, &top_len, &start);
    if (error)
        return error;
    if (top.st_dev != t.dev || top.st_ino != t.top_ino)
        return trash_reason::path_mismatch;
    *rel_at = start;
    return {};
}

void remember_place(trash_bin& bin, const struct stat& dir, const char* dir_path, std::size_t path_len,
                    const dir_place& place)
{
    dir_memo& memo = bin.memo;
    memo.valid = true;
    memo.dev = dir.st_dev;
    memo.ino = dir.st_ino;
    memo.place = place;
    memo.path_len = path_len;
    std::memcpy(memo.path, dir_path, path_len);
}

trash_error find_place(trash_bin& bin, int dir_fd, const struct stat& dir, const char** path,
                       std::size_t* path_len, dir_place* place)
{
    if (remembered_place(bin, dir, *path, *path_len, place))
        return {};
    if (!leads_to(*path, *path_len, dir)) {
        trash_error error = find_true_path(bin, dir_fd, dir);
        if (error)
            return error;
        *path = bin.found_path;
        *path_len = bin.found_len;
        if (remembered_place(bin, dir, *path, *path_len, place))
            return {};
    }
    trash_dir* home = home_trash(bin);
    if (home == nullptr)
        return sys(ENOMEM);
    if (is_transient(home->error)) {
        trash_error error = home->error;
        forget_trash(bin, home);
        return error;
    }
    if (home->dev_known && home->dev == dir.st_dev) {
        *place = {home, 0};
    } else {
        trash_error error = top_place(bin, dir_fd, *path, *path_len, place);
        if (error)
            return error;
    }
    remember_place(bin, dir, *path, *path_len, *place);
    return {};
}
