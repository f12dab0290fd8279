#include "addons/addon_index.h"

#include "fs/fs.h"
#include "text/fold.h"

#include <algorithm>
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

int compare_names(const char* lhs, const char* rhs)
{
    return std::strcmp(lhs, rhs);
}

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
      names_(std::exchange(other.names_, nullptr)), slots_(std::exchange(other.slots_, nullptr)),
      slot_mask_(std::exchange(other.slot_mask_, 0))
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
        names_ = std::exchange(other.names_, nullptr);
        slots_ = std::exchange(other.slots_, nullptr);
        slot_mask_ = std::exchange(other.slot_mask_, 0);
    }
    return *this;
}

void addon_index::clear()
{
    std::free(pool_);
    std::free(names_);
    std::free(slots_);
    pool_ = nullptr;
    names_ = nullptr;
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
    names_ = static_cast<char**>(std::malloc(sizeof(char*) * (count_ > 0 ? count_ : 1)));
    if (names_ == nullptr)
        return false;
    char* at = pool_;
    for (std::size_t i = 0; i < count_; ++i) {
        names_[i] = at;
        at += std::strlen(at) + 1;
    }
    // A listing that comes sorted without regard to case (as every listing
    // of the seam does) leaves the folded names in order already: one pass
    // proves it.
    auto before = [](const char* lhs, const char* rhs) { return compare_names(lhs, rhs) < 0; };
    if (!std::is_sorted(names_, names_ + count_, before))
        std::sort(names_, names_ + count_, before);

    std::size_t size = 2;
    while (size < 2 * count_)
        size *= 2;
    slots_ = static_cast<slot*>(std::calloc(size, sizeof(slot)));
    if (slots_ == nullptr)
        return false;
    slot_mask_ = size - 1;
    for (std::size_t i = 0; i < count_; ++i) {
        std::uint32_t h = folded_hash(names_[i], std::strlen(names_[i]));
        std::size_t slot_at = h & slot_mask_;
        while (slots_[slot_at].name != 0)
            slot_at = (slot_at + 1) & slot_mask_;
        slots_[slot_at] = {h, static_cast<std::uint32_t>(i) + 1};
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
    for (std::size_t at = h & slot_mask_; slots_[at].name != 0; at = (at + 1) & slot_mask_) {
        if (slots_[at].hash == h && compare_key(name, stem_len, names_[slots_[at].name - 1]) == 0)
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
