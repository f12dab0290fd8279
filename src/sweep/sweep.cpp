#include "sweep/sweep.h"

#include "addons/addon_index.h"
#include "fs/fs.h"
#include "run/report.h"
#include "text/fold.h"

#include <cstdio>
#include <cstring>
#include <vector>

int deleted_count = 0;
int dry_run = 0;
int sweep_backups = 0;
const char** keep_patterns = nullptr;
int keep_pattern_count = 0;

namespace {

constexpr char saved_variables_name[] = "savedvariables";
constexpr char lua_extension[] = ".lua";
constexpr char backup_extension[] = ".lua.bak";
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

    WIN32_FIND_DATAA entry{};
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

// 1 when a saved-variables entry is a file the sweep looks at, with
// *stem_len set to the length of the add-on name it stands for (its name less
// the extension); else 0. Only names ending in ".lua" count (and, with
// backups on, ".lua.bak"), whatever the platform's wildcard matched: short
// names on Windows let "*.lua" match "Old.luac". A directory named "X.lua" is
// not a file to delete.
int saved_variable_stem(const WIN32_FIND_DATAA* entry, std::size_t* stem_len)
{
    if ((entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return 0;
    std::size_t len = std::strlen(entry->cFileName);
    if (ends_with_nocase(entry->cFileName, lua_extension)) {
        *stem_len = len - (sizeof lua_extension - 1);
        return 1;
    }
    if (sweep_backups && ends_with_nocase(entry->cFileName, backup_extension)) {
        *stem_len = len - (sizeof backup_extension - 1);
        return 1;
    }
    return 0;
}

// 1 when the add-on name of a file (the first stem_len characters of name)
// matches a keep pattern.
int is_kept(const char* name, std::size_t stem_len)
{
    if (keep_pattern_count == 0)
        return 0;
    // stem_len is less than the length of a listed name, so it fits.
    char stem[sizeof(WIN32_FIND_DATAA::cFileName)];
    std::memcpy(stem, name, stem_len);
    stem[stem_len] = '\0';
    for (int i = 0; i < keep_pattern_count; ++i) {
        if (matches_nocase(keep_patterns[i], stem))
            return 1;
    }
    return 0;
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
    // Wine gives no size but this error for a path beyond MAX_PATH.
    bool beyond_limit = len == 0 && GetLastError() == ERROR_FILENAME_EXCED_RANGE;
    if (len == 0 && !beyond_limit)
        return;
    if (beyond_limit || len >= static_cast<DWORD>(MAX_PATH) || !fits(len, 1 + sizeof lua_entries - 1)) {
        // Say which directory, in full, even though it does not fit here.
        std::vector<char> full(len > static_cast<DWORD>(MAX_PATH) ? len : MAX_PATH);
        DWORD full_len = GetFullPathNameA(dir, static_cast<DWORD>(full.size()), full.data(), nullptr);
        report_problem("Path too long, skipped: %s\n", full_len > 0 && full_len < full.size() ? full.data() : dir);
        return;
    }
    path[len] = path_separator;
    std::size_t name_at = len + 1;
    // Backups need a wider listing; what is looked at is decided by name
    // below either way. The fit check above covers the longer pattern.
    std::memcpy(path + name_at, sweep_backups ? all_entries : lua_entries,
                sweep_backups ? sizeof all_entries : sizeof lua_entries);

    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA(path, &entry);
    if (listing == INVALID_HANDLE_VALUE)
        return;
    do {
        std::size_t stem_len = 0;
        if (!saved_variable_stem(&entry, &stem_len))
            continue;
        if (find_addon_stem(entry.cFileName, stem_len))
            continue;
        // Keep rules are asked only about orphans: they can spare a file,
        // never expose one the index protects.
        if (is_kept(entry.cFileName, stem_len)) {
            // The directory and its separator are already in place; the name
            // is printed after them, so a kept file needs no room in path.
            if (dry_run)
                std::printf("%.*s%s kept.\n", static_cast<int>(name_at), path, entry.cFileName);
            continue;
        }
        std::size_t name_len = std::strlen(entry.cFileName);
        if (!fits(name_at, name_len)) {
            path[len] = '\0';
            report_too_long(path, entry.cFileName);
            path[len] = path_separator;
            continue;
        }
        std::memcpy(path + name_at, entry.cFileName, name_len + 1);
        // A dry run stops here, at the very point where the real run deletes:
        // both have decided on the same files by then.
        if (dry_run) {
            std::printf("%s would be deleted.\n", path);
            ++deleted_count;
            continue;
        }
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
