// The Windows file-system calls the tool uses, provided on POSIX systems.
//
// Same names, same contracts, so the rest of the tool is one code on every
// platform. Paths use '/' and are resolved against the disk without regard to
// ASCII letter case, as on the host's own file systems: "./wtf/account" finds
// "WTF/Account" on a case-sensitive disk. An exact spelling always wins;
// otherwise the first case-blind match in listing order.
#pragma once

#include <climits>
#include <cstdint>

using DWORD = std::uint32_t;
using BOOL = int;
using HANDLE = void*;

inline constexpr int MAX_PATH = PATH_MAX;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_DIRECTORY = 267;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// One listing entry. Of the Windows record only the fields the tool reads.
// A symbolic link has FILE_ATTRIBUTE_REPARSE_POINT and the symlink tag, plus
// FILE_ATTRIBUTE_DIRECTORY when it points to a directory.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    DWORD dwReserved0;
    char cFileName[NAME_MAX + 1];
};

// Opens the listing of "dir/pattern" and fills find_data with its first entry.
// Entries come sorted by name with ASCII letters folded, ties by raw bytes;
// "*" also lists "." and "..". INVALID_HANDLE_VALUE when the directory cannot
// be listed or nothing matches (then GetLastError tells which).
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* find_data);

// Nonzero with the next entry; zero at the end of the listing, with
// GetLastError giving ERROR_NO_MORE_FILES at a clean end and another code when
// reading the directory failed part way.
BOOL FindNextFileA(HANDLE listing, WIN32_FIND_DATAA* find_data);

BOOL FindClose(HANDLE listing);

// Attributes of path itself (a link is not followed, but is marked as a
// directory when it points to one), or INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesA(const char* path);

// Writes the absolute form of path to buffer: the working directory joined
// with path, "." components dropped, each existing component in its on-disk
// spelling. Returns the length written, or, when buffer is too small, the size
// needed including the NUL (and writes nothing); 0 on failure.
DWORD GetFullPathNameA(const char* path, DWORD buffer_size, char* buffer, char** file_part);

// Removes a file or a link (never a directory); zero on failure. The name is
// used as spelled: a deletion never goes looking for a differently cased file.
// In the directory of the listing opened last (and not yet closed) the file
// is removed relative to that open directory.
BOOL DeleteFileA(const char* path);

DWORD GetLastError();
void SetLastError(DWORD error);

// Forgets the working directory and the case-blind resolutions remembered so
// far. Only needed after the working directory changes.
void forget_resolved_paths();
