// The installed add-on index: the names of the folders in the add-ons
// directory, folded to lower case, and the lookup that tells whether the
// add-on owning a saved-variable file is installed.
#pragma once

#include "fs/fs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct built_addon_index;

// One run's index, built once (build_addon_index) and then only asked. It
// owns its names and its lookup table; moving it hands both over.
class addon_index {
public:
    // The empty index: it finds nothing.
    addon_index() = default;
    // The index of these folder names, as listed (folded here). For callers
    // that have the names already (the tests, the fuzz target). Throws
    // std::bad_alloc when memory cannot be had.
    explicit addon_index(const std::vector<std::string>& names);
    ~addon_index();
    addon_index(addon_index&& other) noexcept;
    addon_index& operator=(addon_index&& other) noexcept;
    addon_index(const addon_index&) = delete;
    addon_index& operator=(const addon_index&) = delete;

    // True when the first stem_len characters of name, folded, are an
    // installed add-on's name: the lookup key of a saved-variable file is its
    // name less its extension (".lua", or ".lua.bak" for a backup).
    bool find_addon(const char* name, std::size_t stem_len) const;

    // How many names the index holds.
    std::size_t size() const { return count_; }

private:
    friend built_addon_index build_addon_index(listing* parent, const dir_entry& addons);

    // Folds and stores one name; false when memory cannot be had.
    bool store(const char* name);
    // Builds the lookup table over the stored names; false when memory
    // cannot be had (or the names are more than a slot can point into).
    // Once, after the last store.
    bool seal();
    // Back to the empty index, its memory freed.
    void clear();

    // The lookup runs once per saved-variable file, so the names get a hash
    // table: open addressing, at most half full, each slot the name's hash
    // and the offset of the name in pool_ plus one (0: empty).
    struct slot {
        std::uint32_t hash;
        std::uint32_t offset;
    };

    // All names, folded, each followed by one NUL, back to back in listing
    // order.
    char* pool_ = nullptr;
    std::size_t pool_size_ = 0;
    std::size_t pool_used_ = 0;
    std::size_t count_ = 0;
    slot* slots_ = nullptr;
    std::size_t slot_mask_ = 0;
};

enum class addon_index_result {
    // The add-ons directory could not be listed; the index is empty.
    unopened,
    // Every add-on folder is in the index.
    complete,
    // The listing failed part way; the index holds only what was read.
    incomplete,
    // Memory for the index could not be had; the index is empty.
    out_of_memory,
};

// What build_addon_index made: the index and how complete it is.
struct built_addon_index {
    addon_index index;
    addon_index_result result;
};

// Lists the add-ons directory (the entry addons of the listing parent) and
// builds the index from its add-on folders. Once per run.
built_addon_index build_addon_index(listing* parent, const dir_entry& addons);
