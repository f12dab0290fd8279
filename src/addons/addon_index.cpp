#include "addons/addon_index.h"

#include "fs/fs.h"
#include "text/fold.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

char* name_pool = nullptr;
int addon_count = 0;
char** addon_names = nullptr;

namespace {

constexpr std::size_t initial_pool_size = 20480;
std::size_t pool_size = 0;
std::size_t pool_used = 0;

// The lookup runs once per saved-variable file, so the sorted names get a
// hash table beside them: open addressing, at most half full, each slot the
// name's hash and its position in addon_names plus one (0: empty).
struct slot {
    std::uint32_t hash;
    std::uint32_t name;
};
slot* slots = nullptr;
std::size_t slot_mask = 0;

constexpr std::uint32_t fnv_offset = 2166136261u;
constexpr std::uint32_t fnv_prime = 16777619u;

// FNV-1a of the first len bytes of name, folded as they are read.
std::uint32_t folded_hash(const char* name, std::size_t len)
{
    std::uint32_t h = fnv_offset;
    for (std::size_t i = 0; i < len; ++i)
        h = (h ^ fold_byte(static_cast<unsigned char>(name[i]))) * fnv_prime;
    return h;
}

int build_slots()
{
    std::size_t size = 2;
    while (size < 2 * static_cast<std::size_t>(addon_count))
        size *= 2;
    slots = static_cast<slot*>(std::calloc(size, sizeof(slot)));
    if (slots == nullptr)
        return 0;
    slot_mask = size - 1;
    for (int i = 0; i < addon_count; ++i) {
        std::uint32_t h = folded_hash(addon_names[i], std::strlen(addon_names[i]));
        std::size_t at = h & slot_mask;
        while (slots[at].name != 0)
            at = (at + 1) & slot_mask;
        slots[at] = {h, static_cast<std::uint32_t>(i) + 1};
    }
    return 1;
}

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
    return build_slots();
}

void clear_addon_index()
{
    std::free(name_pool);
    std::free(addon_names);
    std::free(slots);
    name_pool = nullptr;
    addon_names = nullptr;
    slots = nullptr;
    slot_mask = 0;
    addon_count = 0;
    pool_size = 0;
    pool_used = 0;
}

namespace {

// An add-on folder: a directory, or a link that may lead to one. A link whose
// target cannot be examined (a drive not mounted, a folder of another user)
// still stands for an installed add-on: counting it out would expose its
// files. Only a link known to lead elsewhere than a directory is no add-on.
bool is_addon_folder(const dir_entry& e)
{
    bool folder = e.kind == entry_kind::directory || e.kind == entry_kind::directory_link ||
                  e.kind == entry_kind::unknown_link;
    return folder && !e.system && e.name[0] != '.';
}

// The standard string comparison of the first len bytes of name, folded,
// with the stored (folded) name: the order of the index.
int compare_key(const char* name, std::size_t len, const char* stored)
{
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char k = fold_byte(static_cast<unsigned char>(name[i]));
        unsigned char s = static_cast<unsigned char>(stored[i]);
        if (k != s)
            return s == '\0' || k > s ? 1 : -1;
    }
    return stored[len] == '\0' ? 0 : -1;
}

} // namespace

addon_index_result build_addon_index(listing* parent, const dir_entry& addons)
{
    open_result opened = open_child(parent, addons, true);
    if (opened.status == open_status::out_of_memory)
        return addon_index_out_of_memory;
    if (opened.opened == nullptr)
        return sort_addon_index() ? addon_index_unopened : addon_index_out_of_memory;
    addon_index_result result = addon_index_complete;
    while (const dir_entry* e = next_entry(opened.opened)) {
        if (!is_addon_folder(*e))
            continue;
        if (!store_addon_name(e->name)) {
            result = addon_index_out_of_memory;
            break;
        }
    }
    if (result == addon_index_complete && listing_error(opened.opened) != 0)
        result = addon_index_incomplete;
    close_listing(opened.opened);

    if (result == addon_index_out_of_memory || !sort_addon_index()) {
        clear_addon_index();
        return addon_index_out_of_memory;
    }
    return result;
}

int find_addon(const char* name, std::size_t stem_len)
{
    // Folded on the fly as it is hashed and compared; a name may be of any
    // length.
    if (slots == nullptr)
        return 0;
    std::uint32_t h = folded_hash(name, stem_len);
    for (std::size_t at = h & slot_mask; slots[at].name != 0; at = (at + 1) & slot_mask) {
        if (slots[at].hash == h && compare_key(name, stem_len, addon_names[slots[at].name - 1]) == 0)
            return 1;
    }
    return 0;
}
