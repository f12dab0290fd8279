// The freedesktop.org trash on Linux and the BSDs, in the layout that file
// managers and command-line trash tools list and restore from: a file goes
// into the trash of its own file system by one rename, next to a small
// ".trashinfo" record that says where it came from and when.
//
// Internal to src/trash/: the run's trash_bin and what its units share.
// Which trash (trash_place.cpp): the home trash when the file is on the home
// trash's device; otherwise the trash at the top directory of the file's own
// mount, $topdir/.Trash/$uid when an administrator made a sticky
// $topdir/.Trash, else $topdir/.Trash-$uid. Every directory of it must be on
// the file's device, and the top-directory ones real directories (never
// links) of the user's own (trash_dirs.cpp). When none of them can be used
// the file stays. When the home trash cannot be used, the files of its file
// system stay too, with the reason: they are never sent to another trash.
// The move (trash_move.cpp) writes the record first (info_publish.cpp),
// then renames the file, and checks what it moved.
//
// Nothing is done until the first move: the home trash and each file
// system's trash are looked up on first use and remembered for the rest of
// the run, each by the directory it sits in, and so is the trash of the last
// directory a file came from. The home trash holds its "files" and "info"
// directories open; a top-directory trash only while it is the one in use
// (at most two more descriptors, however many file systems a run meets).
// close_trash closes them all.
//
// A dry run's check (check_move) takes the same steps in a trash_bin of its
// own that only looks: the same place, the same trash and the same checks of
// its directories, each missing one judged by the directory it would be made
// in, and the record's fit; it holds as many descriptors again until the
// first move drops it.
#pragma once

#include "fs/posix/shims.h"
#include "trash/trash.h"
#include "trash/trash_names.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// How a trash's info files are given their name, from best to last resort;
// a file system that refuses one is not asked again.
enum class info_naming : std::uint8_t {
    // linkat the temporary to the name, which fails when the name is taken.
    link,
    // renameat2 with RENAME_NOREPLACE: file systems without hard links.
    rename,
    // O_EXCL create under the name and write in place: file systems without
    // either (some network file systems). A kill can leave it partial.
    exclusive,
};

// One trash in use, or one that was found unusable (error set).
struct trash_dir {
    // The device its directories are on. For the home trash when it cannot
    // be made: the device of the nearest existing directory on its way.
    dev_t dev = 0;
    // A top-directory trash: who the top directory is, and its path as the
    // report spells it. Empty for the home trash.
    ino_t top_ino = 0;
    std::string top_path;
    // The absolute path of files/, for a line that names an entry there;
    // empty when memory ran out.
    std::string files_path;
    // Open while the trash is in use (the home trash for the whole run);
    // -1 otherwise.
    int files_fd = -1;
    int info_fd = -1;
    trash_error error;
    // For a dry run's look (trash_bin::looks_only): why a move would fail to
    // write its record into info/ or the file into files/, though the trash
    // can be used.
    trash_error write_error;
    // The mount of its directory (for the home trash that a dry run finds
    // missing: of the nearest one on its way), where the kernel tells.
    std::uint64_t mount = 0;
    bool mount_known = false;
    bool home = false;
    bool dev_known = false;
    // The file system refuses renameat2's flags: check, then rename.
    bool plain_rename = false;
    info_naming naming = info_naming::link;
    name_numbers numbers;
};

// Where the files of one directory go, and how much of the directory's path
// the info file records (from rel_at: all of it for the home trash).
struct dir_place {
    trash_dir* trash;
    std::size_t rel_at;
};

// The last directory a file was moved from.
struct dir_memo {
    bool valid = false;
    dev_t dev = 0;
    ino_t ino = 0;
    dir_place place{};
    std::size_t path_len = 0;
    char path[PATH_MAX];
};

// The system's error number code as a trash error.
constexpr trash_error sys(int code)
{
    return fs_error::system(code);
}

// A lack of descriptors or memory: a condition of this moment, said as it
// is and never remembered as a trash being unusable.
inline bool is_transient(trash_error error)
{
    return !error.is_own() && is_transient(error.fs());
}

struct trash_bin {
    trash_bin() = default;
    trash_bin(const trash_bin&) = delete;
    trash_bin& operator=(const trash_bin&) = delete;
    ~trash_bin();

    // Set for the trash of a dry run's checks (check_trash_entry): it makes
    // and writes nothing, and takes a directory a move would make for
    // usable when the user may make it where it would be made.
    bool looks_only = false;
    // The dry run's checks, in a trash of their own (looks_only), so that
    // the moves after them look everything up afresh: made by the first
    // check, dropped by the first move.
    std::unique_ptr<trash_bin> checks;
    // What the run said of the user (see trash_inputs).
    bool home_set = false;
    std::string home;
    bool data_home_set = false;
    std::string data_home;
    uid_t user = 0;
    // Every trash looked up so far; a std::list, so that a trash stays where
    // it is while others come and go.
    std::list<trash_dir> trashes;
    // The one top-directory trash whose directories are open, if any.
    trash_dir* open_top = nullptr;
    dir_memo memo;
    // The paths a move hands back, valid until the next.
    char found_path[PATH_MAX];
    std::size_t found_len = 0;
    // Where the last move put what it took in the trash (files/NAME).
    char stuck_path[PATH_MAX + NAME_MAX + 2];
    // The number tried after a temporary name found taken; kept for the run.
    unsigned temp_number = 1;
};

// --- trash_dirs.cpp: opening and checking a trash's directories -----------

// Closes t's files/ and info/.
void close_parts(trash_dir& t);

// Opens the directories of the trash of the top directory t.top_path, which
// must still be the directory t.dev and t.top_ino name. {}, or why it cannot
// be used: a lack of descriptors or memory as it is, anything else as no
// usable trash.
trash_error open_top_trash(const trash_bin& bin, trash_dir& t);

// Looks the home trash up into t, made where missing: its directories open,
// or t.error set (and t.dev where its file system can still be told).
void open_home_trash(const trash_bin& bin, trash_dir& t);

// --- trash_place.cpp: which trash takes a directory's files ----------------

// Where the files of the directory dir (open as dir_fd, its path *path,
// *path_len bytes) go: the home trash when it is on the home trash's device,
// else its mount's own. The path must lead to the directory, or restoring
// would put files elsewhere: when it does not, the true one is found from
// the descriptor and *path names it (bin.found_path) instead.
trash_error find_place(trash_bin& bin, int dir_fd, const struct stat& dir, const char** path,
                       std::size_t* path_len, dir_place* place);

// The trash at the top of the mount the directory dir_fd is on, reached
// through the mount it was found in (not by its device alone).
trash_error top_place(trash_bin& bin, int dir_fd, const char* dir_path, std::size_t path_len, dir_place* place);

// Where the info file of trash t starts to record the directory's path
// dir_path: 0 for the home trash, below the top directory for another
// (which must still be t's own top).
trash_error relative_start_in(const trash_dir& t, int dir_fd, const char* dir_path, std::size_t path_len,
                              std::size_t* rel_at);

// Remembers place as the trash of the directory dir, spelled dir_path.
void remember_place(trash_bin& bin, const struct stat& dir, const char* dir_path, std::size_t path_len,
                    const dir_place& place);

// Makes t the trash in use: a top-directory trash's directories are opened
// (again), and those of the one used before closed. {}, or why it cannot
// be used; only a lasting reason is remembered.
trash_error use_trash(trash_bin& bin, trash_dir& t);

// Drops a trash that was removed while in use, or whose lookup failed for a
// lack of descriptors or memory; the next move looks it up again.
void forget_trash(trash_bin& bin, trash_dir* gone);

// The true absolute path of the directory dir (open as dir_fd) into
// bin.found_path; path_mismatch when no path leads to it.
trash_error find_true_path(trash_bin& bin, int dir_fd, const struct stat& dir);

// --- info_publish.cpp: the record, whole or not at all ---------------------

// Makes the info file of name in trash t, whole, under the first free name
// from *number on (the same name in files/ and info/, into unique and
// info_name; *number says which). The temporary is removed on every way out.
trash_error publish_info(trash_bin& bin, trash_dir& t, const char* name, const char* text, std::size_t len,
                         unsigned* number, char (&unique)[NAME_MAX + 1], char (&info_name)[NAME_MAX + 1]);

// Writes the info file info_name of trash t again, with text: the new one
// takes the old one's place in one rename, whole or not at all.
trash_error rewrite_info(trash_bin& bin, trash_dir& t, const char* info_name, const char* text, std::size_t len);

// --- trash_move.cpp: the checked move ----------------------------------------

// What a move of one entry did.
struct move_result {
    // None: moved. ENOENT: the entry was already gone (nothing moved).
    // stuck: a directory had taken the entry's place and was moved into the
    // trash, and moving it back failed: back_error says why, in_trash where
    // it is; its info file is kept so that a trash client restores it.
    // Anything else: not moved, the entry is where it was (EISDIR: it is a
    // directory now).
    trash_error error;
    trash_error back_error;
    // Moved or stuck: where the entry is in the trash.
    const char* in_trash;
    // Set when dir_path no longer led to the directory (a folder on its way
    // was renamed during the run): the directory's true absolute path, which
    // the info file holds. Null otherwise. Both paths are valid until the
    // next move.
    const char* dir_path;
};

// Moves the entry name (a file or a link, never followed, never a
// directory) of the directory open as dir_fd to the trash; dir_path is that
// directory's absolute path as the report prints it (no "." or ".."
// components). The info file names where the file was when it was moved:
// when dir_path does not lead to the directory any more, its true path is
// found from the descriptor up and written instead.
move_result move_to_trash(trash_bin& bin, int dir_fd, const char* dir_path, const char* name);

// What move_to_trash would do with the entry name of dir_fd, found by every
// check it makes before its first write, in bin (which must look only) and
// with none of its writes: the error it would give (ENOENT: the entry is
// gone), none when it would go ahead, and dir_path as move_to_trash sets it.
// in_trash stays null.
move_result check_move(trash_bin& bin, int dir_fd, const char* dir_path, const char* name);
