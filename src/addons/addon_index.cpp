#include "addons/addon_index.h"

#include "fs/fs.h"
#include "text/fold.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

char* name_pool = nullptr;
int addon_count = 0;
char** addon_names = nullptr;

namespace {

constexpr std::size_t initial_pool_size = 20480;
std::size_t pool_size = 0;
std::size_t pool_used = 0;

constexpr native_path addons_pattern = native(".\\interface\\addons\\*");

} // namespace

int compare_names(const char* lhs, const char* rhs)
{
    return std::strcmp(lhs, rhs);
}

int store_addon_name(const char* name)
{
    std::size_t needed = std::strlen(name) + 1;
    if (pool_used + needed > pool_size) {
        // The pool grows rather than drop names: an add-on missing from the
        // index would have its saved variables deleted.
        std::size_t new_size = pool_size == 0 ? initial_pool_size : pool_size * 2;
        while (new_size < pool_used + needed)
            new_size *= 2;
        char* grown = static_cast<char*>(std::realloc(name_pool, new_size));
        if (grown == nullptr)
            return 0;
        std::memset(grown + pool_size, 0, new_size - pool_size);
        name_pool = grown;
        pool_size = new_size;
    }
    char* at = name_pool + pool_used;
    std::memcpy(at, name, needed);
    pool_used = static_cast<std::size_t>(fold_lower(at) - name_pool) + 1;
    ++addon_count;
    return 1;
}

int sort_addon_index()
{
    addon_names = static_cast<char**>(std::malloc(sizeof(char*) * (addon_count > 0 ? addon_count : 1)));
    if (addon_names == nullptr)
        return 0;
    char* at = name_pool;
    for (int i = 0; i < addon_count; ++i) {
        addon_names[i] = at;
        at += std::strlen(at) + 1;
    }
    // A listing that comes sorted without regard to case (as the POSIX one
    // does) leaves the folded names in order already: one pass proves it.
    auto before = [](const char* lhs, const char* rhs) { return compare_names(lhs, rhs) < 0; };
    if (!std::is_sorted(addon_names, addon_names + addon_count, before))
        std::sort(addon_names, addon_names + addon_count, before);
    return 1;
}

void clear_addon_index()
{
    std::free(name_pool);
    std::free(addon_names);
    name_pool = nullptr;
    addon_names = nullptr;
    addon_count = 0;
    pool_size = 0;
    pool_used = 0;
}

addon_index_result build_addon_index()
{
    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA(addons_pattern.text, &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        if (!sort_addon_index())
            return addon_index_out_of_memory;
        return addon_index_unopened;
    }
    addon_index_result result = addon_index_complete;
    do {
        // A linked folder is still an installed add-on: its files are kept.
        if (!is_listed_subdirectory(&entry))
            continue;
        if (!store_addon_name(entry.cFileName)) {
            result = addon_index_out_of_memory;
            break;
        }
    } while (FindNextFileA(listing, &entry));
    if (result == addon_index_complete && !listing_ended_cleanly())
        result = addon_index_incomplete;
    FindClose(listing);

    if (result == addon_index_out_of_memory || !sort_addon_index()) {
        clear_addon_index();
        return addon_index_out_of_memory;
    }
    return result;
}

int find_addon(const char* entry_name)
{
    std::size_t len = std::strlen(entry_name);
    return find_addon_stem(entry_name, len >= 4 ? len - 4 : 0);
}

int find_addon_stem(const char* name, std::size_t stem_len)
{
    char key[sizeof(WIN32_FIND_DATAA::cFileName)];
    // No add-on folder name can be longer than a listed name.
    if (stem_len >= sizeof key)
        return 0;
    // Copied and folded in one pass, as fold_lower would: this runs once per
    // saved-variable file.
    for (std::size_t i = 0; i < stem_len; ++i)
        key[i] = static_cast<char>(fold_byte(static_cast<unsigned char>(name[i])));
    key[stem_len] = '\0';

    int low = 0;
    int high = addon_count - 1;
    while (low <= high) {
        int mid = static_cast<int>((static_cast<long long>(low) + high) >> 1);
        int order = compare_names(key, addon_names[mid]);
        if (order == 0)
            return 1;
        if (order < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return 0;
}
