#include "addons/addon_index.h"

#include "fs/fs.h"
#include "text/fold.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::size_t initial_pool_size = 20480;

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

// Whether the first len bytes of name, folded, are the stored (folded) name.
bool equals_key(const char* name, std::size_t len, const char* stored)
{
    for (std::size_t i = 0; i < len; ++i) {
        if (fold_byte(static_cast<unsigned char>(name[i])) != static_cast<unsigned char>(stored[i]))
            return false;
    }
    return stored[len] == '\0';
}

} // namespace

addon_index::addon_index(const std::vector<std::string>& names)
{
    for (const std::string& n : names) {
        if (!store(n.c_str()))
            throw std::bad_alloc();
    }
    if (!seal())
        throw std::bad_alloc();
}

addon_index::~addon_index()
{
    clear();
}

addon_index::addon_index(addon_index&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), pool_size_(std::exchange(other.pool_size_, 0)),
      pool_used_(std::exchange(other.pool_used_, 0)), count_(std::exchange(other.count_, 0)),
      slots_(std::exchange(other.slots_, nullptr)), slot_mask_(std::exchange(other.slot_mask_, 0))
{
}

addon_index& addon_index::operator=(addon_index&& other) noexcept
{
    if (this != &other) {
        clear();
        pool_ = std::exchange(other.pool_, nullptr);
        pool_size_ = std::exchange(other.pool_size_, 0);
        pool_used_ = std::exchange(other.pool_used_, 0);
        count_ = std::exchange(other.count_, 0);
        slots_ = std::exchange(other.slots_, nullptr);
        slot_mask_ = std::exchange(other.slot_mask_, 0);
    }
    return *this;
}

void addon_index::clear()
{
    std::free(pool_);
    std::free(slots_);
    pool_ = nullptr;
    slots_ = nullptr;
    slot_mask_ = 0;
    count_ = 0;
    pool_size_ = 0;
    pool_used_ = 0;
}

bool addon_index::store(const char* name)
{
    std::size_t needed = std::strlen(name) + 1;
    if (pool_used_ + needed > pool_size_) {
        // The pool grows rather than drop names: an add-on missing from the
        // index would have its saved variables deleted.
        std::size_t new_size = pool_size_ == 0 ? initial_pool_size : pool_size_ * 2;
        while (new_size < pool_used_ + needed)
            new_size *= 2;
        char* grown = static_cast<char*>(std::realloc(pool_, new_size));
        if (grown == nullptr)
            return false;
        std::memset(grown + pool_size_, 0, new_size - pool_size_);
        pool_ = grown;
        pool_size_ = new_size;
    }
    char* at = pool_ + pool_used_;
    std::memcpy(at, name, needed);
    pool_used_ = static_cast<std::size_t>(fold_lower(at) - pool_) + 1;
    ++count_;
    return true;
}

bool addon_index::seal()
{
    // A slot points into the pool with 32 bits; a pool beyond them (4 GiB
    // of names) is memory the index cannot use.
    if (pool_used_ >= UINT32_MAX)
        return false;
    std::size_t size = 2;
    while (size < 2 * count_)
        size *= 2;
    slots_ = static_cast<slot*>(std::calloc(size, sizeof(slot)));
    if (slots_ == nullptr)
        return false;
    slot_mask_ = size - 1;
    for (std::size_t offset = 0; offset < pool_used_;) {
        std::size_t len = std::strlen(pool_ + offset);
        std::uint32_t h = folded_hash(pool_ + offset, len);
        std::size_t slot_at = h & slot_mask_;
        while (slots_[slot_at].offset != 0)
            slot_at = (slot_at + 1) & slot_mask_;
        slots_[slot_at] = {h, static_cast<std::uint32_t>(offset) + 1};
        offset += len + 1;
    }
    return true;
}

bool addon_index::find_addon(const char* name, std::size_t stem_len) const
{
    // Folded on the fly as it is hashed and compared; a name may be of any
    // length.
    if (slots_ == nullptr)
        return false;
    std::uint32_t h = folded_hash(name, stem_len);
    for (std::size_t at = h & slot_mask_; slots_[at].offset != 0; at = (at + 1) & slot_mask_) {
        if (slots_[at].hash == h && equals_key(name, stem_len, pool_ + slots_[at].offset - 1))
            return true;
    }
    return false;
}

built_addon_index build_addon_index(listing* parent, const dir_entry& addons)
{
    built_addon_index built{{}, addon_index_result::complete};
    addon_index& index = built.index;
    open_result opened = open_child(parent, addons, true);
    if (opened.status == open_status::out_of_memory) {
        built.result = addon_index_result::out_of_memory;
        return built;
    }
    if (opened.opened == nullptr) {
        // The empty index, which holds no memory.
        built.result = addon_index_result::unopened;
        return built;
    }
    while (const dir_entry* e = next_entry(opened.opened)) {
        if (!is_addon_folder(*e))
            continue;
        if (!index.store(e->name)) {
            built.result = addon_index_result::out_of_memory;
            break;
        }
    }
    if (built.result == addon_index_result::complete && listing_error(opened.opened))
        built.result = addon_index_result::incomplete;
    close_listing(opened.opened);

    if (built.result == addon_index_result::out_of_memory || !index.seal()) {
        index.clear();
        built.result = addon_index_result::out_of_memory;
    }
    return built;
}
