// File-system access: the platform's calls, and the few rules the tool lays
// over them. Every platform difference lives in this folder.
#pragma once

#include <cstddef>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "fs/posix_api.h"
#endif

#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// A constant path written with backslashes, as the host documents it, with
// the platform's separator in their place.
template <std::size_t N>
struct native_path {
    char text[N];
};

template <std::size_t N>
consteval native_path<N> native(const char (&spelled)[N])
{
    native_path<N> path{};
    for (std::size_t i = 0; i < N; ++i)
        path.text[i] = spelled[i] == '\\' ? path_separator : spelled[i];
    return path;
}

// 1 when a listing entry is a folder the tool may treat as an add-on or
// account folder: a directory, without the system attribute, whose name does
// not begin with '.' (which also drops "." and "..").
int is_listed_subdirectory(const WIN32_FIND_DATAA* entry);

// 1 when the entry is a link to a directory elsewhere (a symbolic link or a
// junction) rather than a directory of its own. The reparse tag is read from
// dwReserved0, which not every implementation of the listing calls writes
// (Wine's do not): a listing's record must start zeroed,
// WIN32_FIND_DATAA entry{}.
int is_linked_directory(const WIN32_FIND_DATAA* entry);

// 1 for a subdirectory the walk may enter: listed, and not a link, so the
// walk never leaves the tree it was started in and never loops.
int is_walkable_subdirectory(const WIN32_FIND_DATAA* entry);

// Right after FindNextFileA returned zero: 1 when the listing reached its
// end, 0 when reading it failed part way.
int listing_ended_cleanly();

enum delete_result { file_deleted, file_already_gone, file_not_deleted };

// Deletes the file at path and checks that it is really gone: a deletion
// reported as done while the name is still there is file_not_deleted.
delete_result delete_file(const char* path);

// Sets the console up for the report; call once at the start of the run.
void start_console();

// Makes path the working directory, so that the run behaves as if started
// there. 1 on success, 0 when the directory cannot be entered. Call before
// any other file-system call of the run.
int enter_directory(const char* path);

// 1 when arg is the platform's own spelling of a request for help besides
// "-h" and "--help" ("/?" on Windows), else 0.
int is_native_help_option(const char* arg);
