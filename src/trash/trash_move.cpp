// The checked move into the freedesktop.org trash, and the move back.
//
// A move looks at the entry first (a directory is never moved), then
// publishes its record (info_publish.cpp), then renames the entry from its
// own directory into files/NAME without replacing anything there. When the
// rename fails the record is taken back, so a failed move leaves nothing
// behind. A name already taken in the trash gets NAME.2, NAME.3 and so on,
// the same base in files/ and info/.
//
// After the rename the move checks what it moved: a directory (another
// program put one in the file's place since it was looked at) is moved back
// without replacing anything and its record removed. And it checks that the
// directory's path still leads to the directory: when a folder on the way
// was renamed, the true path is found from the descriptor up and the record
// is written again.

#include "trash/freedesktop.h"

#include "fs/posix/dir_path.h"
#include "fs/posix/shims.h"
#include "trash/info_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A move retried once when the trash it used was removed under it.
constexpr int moves_tried = 2;

bool entry_present(int dir_fd, const char* name)
{
    struct stat st;
    return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// What a move hands back: why (nothing when it moved).
move_result outcome(trash_error error)
{
    return {error, {}, nullptr, nullptr};
}

// The record's text for the entry name of the directory spelled dir, dated
// now, into text (info_capacity bytes).
trash_error record_text(const char* dir, const char* name, char* text, std::size_t* len)
{
    std::time_t now = std::time(nullptr);
    struct tm local;
    char date[info_date_len + 1];
    if (localtime_r(&now, &local) == nullptr || !info_date(local, date))
        return sys(EOVERFLOW);
    return compose_info(dir, name, date, text, info_capacity, len) ? trash_error() : sys(ENAMETOOLONG);
}

// Renames from (of from_fd) to to (of to_fd), never over an entry there.
// {}, or the errno.
trash_error rename_exclusive(trash_dir& t, int from_fd, const char* from, int to_fd, const char* to)
{
    if (!t.plain_rename) {
        if (rename_without_replacing(from_fd, from, to_fd, to) == 0)
            return {};
        if (!noreplace_refused(errno))
            return sys(errno);
        t.plain_rename = true;
    }
    // Without the kernel's check: the info file holds the name for every
    // tool that writes it first, so only a stray entry can be in the way.
    struct stat st;
    if (fstatat(to_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return sys(EEXIST);
    if (errno != ENOENT)
        return sys(errno);
    return renameat(from_fd, from, to_fd, to) == 0 ? trash_error() : sys(errno);
}

// The path of files/unique of trash t, in bin.stuck_path: the entry's name
// alone when memory for the trash's path ran out or it does not fit.
const char* in_trash_path(trash_bin& bin, const trash_dir& t, const char* unique)
{
    const char* files = !t.files_path.empty() ? t.files_path.c_str() : "files";
    int n = std::snprintf(bin.stuck_path, sizeof bin.stuck_path, "%s/%s", files, unique);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof bin.stuck_path)
        std::snprintf(bin.stuck_path, sizeof bin.stuck_path, "%s", unique);
    return bin.stuck_path;
}

// Moves what was just moved into files/unique back to its place name of
// dir_fd, and takes its record back. EISDIR (what the move says of a
// directory) or reason, when that worked; else stuck, the record kept so
// that a trash client can restore it.
move_result move_back(trash_bin& bin, trash_dir& t, int dir_fd, const char* name, const char* unique,
                      const char* info_name, trash_error reason)
{
    trash_error error = rename_exclusive(t, t.files_fd, unique, dir_fd, name);
    if (!error) {
        unlinkat(t.info_fd, info_name, 0);
        return outcome(reason);
    }
    return {trash_reason::stuck, error, in_trash_path(bin, t, unique), nullptr};
}

// After the rename: when the directory's path no longer leads to it, the
// record is written again with the true path, which *path then names (and
// *rel_at the part the record holds). {}, or why that could not be done.
trash_error keep_path_true(trash_bin& bin, trash_dir& t, int dir_fd, const struct stat& dir, const char** path,
                           std::size_t* path_len, std::size_t* rel_at, const char* name, const char* info_name)
{
    if (leads_to(*path, *path_len, dir))
        return {};
    trash_error error = find_true_path(bin, dir_fd, dir);
    std::size_t start = 0;
    if (!error)
        error = relative_start_in(t, dir_fd, bin.found_path, bin.found_len, &start);
    char text[info_capacity];
    std::size_t len = 0;
    if (!error)
        error = record_text(bin.found_path + start, name, text, &len);
    if (!error)
        error = rewrite_info(bin, t, info_name, text, len);
    if (error)
        return error;
    *path = bin.found_path;
    *path_len = bin.found_len;
    *rel_at = start;
    return {};
}

// Moves the entry name of the directory dir (open as dir_fd, its path *path)
// into place's trash, its record holding the path from place.rel_at on.
move_result move_into(trash_bin& bin, dir_place& place, int dir_fd, const struct stat& dir, const char** path,
                      std::size_t* path_len, const char* name)
{
    trash_dir& t = *place.trash;
    trash_error error = use_trash(bin, t);
    if (error)
        return outcome(error);
    // Only what is not a directory is moved: it may have become one since
    // it was listed.
    struct stat entry;
    if (fstatat(dir_fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return outcome(sys(errno));
    if (S_ISDIR(entry.st_mode))
        return outcome(sys(EISDIR));
    char text[info_capacity];
    std::size_t len = 0;
    error = record_text(*path + place.rel_at, name, text, &len);
    if (error)
        return outcome(error);
    char unique[NAME_MAX + 1];
    char info_name[NAME_MAX + 1];
    unsigned number = first_number_for(t.numbers, name);
    for (;;) {
        error = publish_info(bin, t, name, text, len, &number, unique, info_name);
        if (error)
            return outcome(error == sys(ENOENT) ? trash_reason::went_away : error);
        error = rename_exclusive(t, dir_fd, name, t.files_fd, unique);
        if (!error)
            break;
        unlinkat(t.info_fd, info_name, 0);
        if (error != sys(EEXIST)) {
            if (error == sys(ENOENT) && entry_present(dir_fd, name))
                return outcome(trash_reason::went_away);
            return outcome(error);
        }
        ++number;
    }
    if (number > 1)
        remember_number(t.numbers, name, number + 1);
    // A directory that took the file's place between the look and the
    // rename went in with it: it goes back.
    struct stat moved;
    if (fstatat(t.files_fd, unique, &moved, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(moved.st_mode))
        return move_back(bin, t, dir_fd, name, unique, info_name, sys(EISDIR));
    error = keep_path_true(bin, t, dir_fd, dir, path, path_len, &place.rel_at, name, info_name);
    if (error)
        return move_back(bin, t, dir_fd, name, unique, info_name, error);
    return {{}, {}, in_trash_path(bin, t, unique), nullptr};
}

move_result move_once(trash_bin& bin, int dir_fd, const char* dir_path, const char* name)
{
    struct stat dir;
    if (fstat(dir_fd, &dir) != 0)
        return outcome(sys(errno));
    const char* path = dir_path;
    std::size_t path_len = std::strlen(dir_path);
    dir_place place;
    trash_error error = find_place(bin, dir_fd, dir, &path, &path_len, &place);
    if (error)
        return outcome(error);
    move_result r = move_into(bin, place, dir_fd, dir, &path, &path_len, name);
    if (r.error == sys(EXDEV) && place.trash->home) {
        // The home trash's device, but another mount of it (a bind mount of
        // one of its folders), and a rename cannot cross mounts: the trash at
        // the top of the mount the file is in, found by its mount id, is the
        // one a rename reaches.
        error = top_place(bin, dir_fd, path, path_len, &place);
        if (error)
            return outcome(error);
        remember_place(bin, dir, path, path_len, place);
        r = move_into(bin, place, dir_fd, dir, &path, &path_len, name);
    }
    // Still another mount: the system does not tell where the mount's top
    // directory is (no mount id from statx), and the climb went past it.
    if (r.error == sys(EXDEV))
        r.error = trash_reason::other_mount;
    if (r.error == trash_reason::went_away)
        forget_trash(bin, place.trash);
    // The report names the place the record holds.
    if (path != dir_path) {
        if (!r.error)
            remember_place(bin, dir, path, path_len, place);
        r.dir_path = path;
    }
    return r;
}

// A rename cannot cross from one mount to another: where the kernel tells
// that the directory dir_fd is on another mount of the home trash t's file
// system (a bind mount), a move finds that out from its rename (EXDEV) and
// goes to that mount's own trash.
bool on_other_mount(int dir_fd, const trash_dir& t)
{
    std::uint64_t mount = 0;
    return t.home && t.mount_known && mount_id_of(dir_fd, &mount) && mount != t.mount;
}

// What move_into would find before its first write, in a trash that only
// looks.
trash_error check_into(trash_bin& bin, dir_place& place, int dir_fd, const char* path, const char* name)
{
    trash_dir& t = *place.trash;
    trash_error error = use_trash(bin, t);
    if (error)
        return error;
    struct stat entry;
    if (fstatat(dir_fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return sys(errno);
    if (S_ISDIR(entry.st_mode))
        return sys(EISDIR);
    char text[info_capacity];
    std::size_t len = 0;
    error = record_text(path + place.rel_at, name, text, &len);
    return error ? error : t.write_error;
}

} // namespace

move_result check_move(trash_bin& bin, int dir_fd, const char* dir_path, const char* name)
{
    struct stat dir;
    if (fstat(dir_fd, &dir) != 0)
        return outcome(sys(errno));
    const char* path = dir_path;
    std::size_t path_len = std::strlen(dir_path);
    dir_place place;
    trash_error error = find_place(bin, dir_fd, dir, &path, &path_len, &place);
    if (!error && on_other_mount(dir_fd, *place.trash)) {
        error = top_place(bin, dir_fd, path, path_len, &place);
        if (!error)
            remember_place(bin, dir, path, path_len, place);
    }
    if (!error)
        error = check_into(bin, place, dir_fd, path, name);
    move_result r = outcome(error);
    if (path != dir_path)
        r.dir_path = path;
    return r;
}

move_result move_to_trash(trash_bin& bin, int dir_fd, const char* dir_path, const char* name)
{
    move_result r = outcome(trash_reason::went_away);
    for (int i = 0; i < moves_tried && r.error == trash_reason::went_away; ++i)
        r = move_once(bin, dir_fd, dir_path, name);
    return r;
}
