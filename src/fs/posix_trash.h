// The user's trash on Linux and the BSDs, in the freedesktop.org layout that
// file managers and command-line trash tools list and restore from: a file
// goes into the trash of its own file system by one rename, next to a small
// ".trashinfo" file that says where it came from and when.
//
// Internal to src/fs/; posix_fs.cpp answers trash_entry with it. Nothing is
// done until the first move: the home trash and each file system's trash are
// looked up on first use and remembered for the rest of the run, with their
// "files" and "info" directories held open (two descriptors per trash in
// use). Not thread-safe: the tool moves one file at a time.
#pragma once

// This file's own codes. Negative, so never an errno value.
inline constexpr int trash_none_usable = -1;    // no trash on the file's own file system can be used
inline constexpr int trash_home_unusable = -2;  // the file belongs in the home trash, which cannot be made
inline constexpr int trash_names_used_up = -3;  // every name tried for it is taken in the trash
inline constexpr int trash_path_mismatch = -4;  // dir_path does not lead to the directory open as dir_fd
inline constexpr int trash_went_away = -5;      // the trash was removed while the file was being moved

// Moves the entry `name` (a file or a link, never followed) of the directory
// open as dir_fd to the trash; dir_path is that directory's absolute path as
// the report prints it, and must lead to it (no "." or ".." components).
// 0: moved. ENOENT: the entry was already gone (nothing moved). Any other
// value: not moved, the file is where it was; the value is an errno, or one
// of the codes above.
//
// The home trash ($XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash; both
// read at the first move) takes files on its own file system; a file
// elsewhere goes to its file system's $topdir/.Trash/$uid or
// $topdir/.Trash-$uid. Never copied, never across file systems.
int move_to_trash(int dir_fd, const char* dir_path, const char* name);

// The words for this file's own codes, without a final period; null for an
// errno value.
const char* trash_error_text(int code);

// As declared in fs.h: 1 when the platform has a trash varsweep can use; else
// 0 and *why is a line for the user (without a line end).
int trash_available(const char** why);
