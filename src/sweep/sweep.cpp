#include "sweep/sweep.h"

#include "addons/addon_index.h"
#include "fs/fs.h"
#include "run/report.h"
#include "text/fold.h"

#include <cstdio>
#include <cstring>
#include <vector>

int deleted_count = 0;

namespace {

constexpr char saved_variables_name[] = "savedvariables";
constexpr char lua_extension[] = ".lua";
constexpr char all_entries[] = "*";
constexpr char lua_entries[] = "*.lua";

// One path buffer for the whole walk: each level appends its entry's name
// and the next entry overwrites it. A buffer per level would put a path's
// worth of stack on every level, and a tree may be as deep as a path is long.
char walk_path[MAX_PATH];

// True when text fits after len characters of a MAX_PATH buffer, NUL included.
bool fits(std::size_t len, std::size_t extra)
{
    return len + extra + 1 <= static_cast<std::size_t>(MAX_PATH);
}

void walk_directory(std::size_t dir_len)
{
    // dir_len characters of walk_path hold the directory; the caller made
    // sure that its listing pattern fits.
    walk_path[dir_len] = path_separator;
    std::size_t name_at = dir_len + 1;
    std::memcpy(walk_path + name_at, all_entries, sizeof all_entries);

    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA(walk_path, &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!is_walkable_subdirectory(&entry))
            continue;
        std::size_t name_len = std::strlen(entry.cFileName);
        int sweep = equals_nocase(entry.cFileName, saved_variables_name);
        // A directory to walk needs room for its own listing pattern too.
        if (!fits(name_at, name_len + (sweep ? 0 : 1 + sizeof all_entries - 1))) {
            walk_path[dir_len] = '\0';
            report_too_long(walk_path, entry.cFileName);
            walk_path[dir_len] = path_separator;
            continue;
        }
        std::memcpy(walk_path + name_at, entry.cFileName, name_len + 1);
        if (sweep)
            sweep_saved_variables(walk_path);
        else
            walk_directory(name_at + name_len);
    } while (FindNextFileA(listing, &entry));
    FindClose(listing);
}

} // namespace

void walk_account_tree(const char* dir)
{
    std::size_t len = std::strlen(dir);
    if (!fits(len, 1 + sizeof all_entries - 1)) {
        report_problem("Path too long, skipped: %s\n", dir);
        return;
    }
    std::memcpy(walk_path, dir, len + 1);
    walk_directory(len);
}

void sweep_saved_variables(const char* dir)
{
    char path[MAX_PATH];
    DWORD len = GetFullPathNameA(dir, MAX_PATH, path, nullptr);
    if (len == 0)
        return;
    if (len >= static_cast<DWORD>(MAX_PATH) || !fits(len, 1 + sizeof lua_entries - 1)) {
        // Say which directory, in full, even though it does not fit here.
        std::vector<char> full(len > static_cast<DWORD>(MAX_PATH) ? len : MAX_PATH);
        DWORD full_len = GetFullPathNameA(dir, static_cast<DWORD>(full.size()), full.data(), nullptr);
        report_problem("Path too long, skipped: %s\n", full_len > 0 && full_len < full.size() ? full.data() : dir);
        return;
    }
    path[len] = path_separator;
    std::size_t name_at = len + 1;
    std::memcpy(path + name_at, lua_entries, sizeof lua_entries);

    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA(path, &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        // Only files named "*.lua" are saved variables. The platform's
        // wildcard may match more (short names on Windows: "Old.luac"), and a
        // directory named "X.lua" is not a file to delete.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        if (!ends_with_nocase(entry.cFileName, lua_extension))
            continue;
        if (find_addon(entry.cFileName))
            continue;
        std::size_t name_len = std::strlen(entry.cFileName);
        if (!fits(name_at, name_len)) {
            path[len] = '\0';
            report_too_long(path, entry.cFileName);
            path[len] = path_separator;
            continue;
        }
        std::memcpy(path + name_at, entry.cFileName, name_len + 1);
        switch (delete_file(path)) {
        case file_deleted:
            std::printf("%s deleted.\n", path);
            ++deleted_count;
            break;
        case file_already_gone:
            // The host may be running and rewriting its files: gone is what
            // was wanted, but nothing was deleted here.
            break;
        case file_not_deleted:
            report_problem("Cannot delete %s\n", path);
            break;
        }
    } while (FindNextFileA(listing, &entry));
    FindClose(listing);
}
