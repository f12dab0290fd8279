// The user's trash on Linux and the BSDs, in the freedesktop.org layout that
// file managers and command-line trash tools list and restore from: a file
// goes into the trash of its own file system by one rename, next to a small
// ".trashinfo" file that says where it came from and when.
//
// Internal to src/fs/; posix_fs.cpp answers trash_entry with it. Nothing is
// done until the first move: the home trash and each file system's trash are
// looked up on first use and remembered for the rest of the run. The home
// trash holds its "files" and "info" directories open; a top-directory trash
// only while it is the one in use (at most two more descriptors, however many
// file systems a run meets). Not thread-safe: the tool moves one file at a
// time.
#pragma once

#include "fs/fs.h"

// What a move did. Its own reasons (fs_reason::trash_*) say why the file
// stayed where no errno value does: no trash on the file's own file system
// can be used (none_usable); the file belongs in the home trash, which
// cannot be made (home_unusable), or HOME is not set (home_unset) or not
// absolute (home_relative), or the home trash's path is too long
// (home_too_long); every name tried for it is taken in the trash
// (names_used_up); the directory open as dir_fd cannot be named by a path
// (path_mismatch); the trash was removed while the file was being moved
// (went_away); the file is on another mount of the home trash's file system
// whose top directory is unknown (other_mount).
struct trash_result {
    // None: moved. ENOENT: the entry was already gone (nothing moved).
    // trash_stuck: a directory had taken the entry's place and was moved into
    // the trash, and moving it back failed: back_error says why, in_trash
    // where it is; its info file is kept so that a trash client restores it.
    // Anything else: not moved, the entry is where it was (EISDIR: it is a
    // directory now).
    fs_error error;
    fs_error back_error;
    const char* in_trash;
    // Set when dir_path no longer led to the directory (a folder on its way
    // was renamed during the run): the directory's true absolute path, which
    // the info file holds. Null otherwise. Both paths are valid until the
    // next move.
    const char* dir_path;
};

// Moves the entry `name` (a file or a link, never followed, never a
// directory) of the directory open as dir_fd to the trash; dir_path is that
// directory's absolute path as the report prints it (no "." or ".."
// components). The info file names where the file was when it was moved:
// when dir_path does not lead to the directory any more, its true path is
// found from the descriptor up and written instead.
//
// The home trash ($XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash; both
// read at the first move) takes files on its own file system; a file
// elsewhere goes to its file system's $topdir/.Trash/$uid or
// $topdir/.Trash-$uid. Never copied, never across file systems.
trash_result move_to_trash(int dir_fd, const char* dir_path, const char* name);

// The words for the trash's own reasons, without a final period; null for
// any other.
const char* trash_error_text(fs_reason reason);

// As declared in fs.h: true when the platform has a trash varsweep can use;
// else false and *why is a line for the user (without a line end).
bool trash_available(const char** why);
