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

// This file's own codes. Negative, so never an errno value.
inline constexpr int trash_none_usable = -1;    // no trash on the file's own file system can be used
inline constexpr int trash_home_unusable = -2;  // the file belongs in the home trash, which cannot be made
inline constexpr int trash_names_used_up = -3;  // every name tried for it is taken in the trash
inline constexpr int trash_path_mismatch = -4;  // the directory open as dir_fd cannot be named by a path
inline constexpr int trash_went_away = -5;      // the trash was removed while the file was being moved
inline constexpr int trash_home_unset = -6;     // the file belongs in the home trash, and HOME is not set
inline constexpr int trash_home_relative = -7;  // the file belongs in the home trash, and HOME is relative
inline constexpr int trash_home_too_long = -8;  // the file belongs in the home trash, whose path is too long
inline constexpr int trash_other_mount = -9;    // another mount of the home trash's file system, top unknown
inline constexpr int trash_stuck = -10;         // a directory took its place, went in, and cannot come out

struct trash_result {
    // 0: moved. ENOENT: the entry was already gone (nothing moved).
    // trash_stuck: a directory had taken the entry's place and was moved into
    // the trash, and moving it back failed: back_error says why, in_trash
    // where it is; its info file is kept so that a trash client restores it.
    // Any other value: not moved, the entry is where it was (EISDIR: it is a
    // directory now); an errno, or one of the codes above.
    int code;
    int back_error;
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

// The words for this file's own codes, without a final period; null for an
// errno value.
const char* trash_error_text(int code);

// As declared in fs.h: 1 when the platform has a trash varsweep can use; else
// 0 and *why is a line for the user (without a line end).
int trash_available(const char** why);
