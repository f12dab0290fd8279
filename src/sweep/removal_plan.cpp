#include "sweep/removal_plan.h"

#include "text/fold.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The key of a directory: 'i', its identity's two numbers and its birth
// (a directory removed while the prompt waited may leave its file number to
// one made after it), or 'p' and its path, so that the two kinds never meet.
std::string directory_key(const listing* dir)
{
    dir_identity id = listing_identity(dir);
    if (!id.known)
        return 'p' + std::string(listing_path(dir), listing_path_len(dir));
    std::uint64_t birth = listing_birth(dir);
    std::string key(1 + sizeof id.volume + sizeof id.file + sizeof birth, 'i');
    std::memcpy(key.data() + 1, &id.volume, sizeof id.volume);
    std::memcpy(key.data() + 1 + sizeof id.volume, &id.file, sizeof id.file);
    std::memcpy(key.data() + 1 + sizeof id.volume + sizeof id.file, &birth, sizeof birth);
    return key;
}

// The key of a directory's place: its path, with ASCII letters folded for
// a directory found by its name without regard to case (the host's fixed
// folders, or any on a file system that keeps no case apart), since a copy
// put there may be spelled otherwise. A folder the walk met by its listed
// name keeps its case where the file system does: "Aa" and its sibling "aa"
// are two places.
std::string place_key(const listing* dir, bool found_by_folded_name)
{
    std::string key(1, found_by_folded_name ? 'f' : 'e');
    key.append(listing_path(dir), listing_path_len(dir));
    if (found_by_folded_name || !names_differ_by_case) {
        for (char& c : key)
            c = static_cast<char>(fold_byte(static_cast<unsigned char>(c)));
    }
    return key;
}

} // namespace

void removal_plan::add_directory(const listing* dir, bool found_by_folded_name)
{
    dir_identity id = listing_identity(dir);
    if (!id.known)
        return;
    std::vector<shown_directory>& here = shown_[place_key(dir, found_by_folded_name)];
    for (const shown_directory& d : here) {
        if (d.volume == id.volume && d.file == id.file)
            return;
    }
    here.push_back({id.volume, id.file, listing_birth(dir)});
}

bool removal_plan::replaced(const listing* dir, bool found_by_folded_name) const
{
    if (shown_.empty())
        return false;
    auto found = shown_.find(place_key(dir, found_by_folded_name));
    if (found == shown_.end())
        return false;
    dir_identity id = listing_identity(dir);
    if (!id.known)
        return false;
    std::uint64_t birth = 0;
    for (const shown_directory& d : found->second) {
        if (d.volume != id.volume || d.file != id.file)
            continue;
        // A directory whose descriptor was given up when the dry run came
        // to list it has no birth on record; its identity then decides.
        if (d.birth == 0)
            return false;
        if (birth == 0)
            birth = listing_birth(dir);
        if (birth == 0 || birth == d.birth)
            return false;
    }
    return true;
}

void removal_plan::add(const listing* dir, const char* name, std::size_t name_len)
{
    if (pool_.size() + name_len + 1 > UINT32_MAX)
        throw std::bad_alloc();
    std::vector<std::uint32_t>& names = directories_[directory_key(dir)];
    names.push_back(static_cast<std::uint32_t>(pool_.size()));
    pool_.append(name, name_len);
    pool_.push_back('\0');
    ++count_;
}

void removal_plan::seal()
{
    const char* pool = pool_.c_str();
    for (auto& [key, names] : directories_) {
        std::sort(names.begin(), names.end(),
                  [pool](std::uint32_t a, std::uint32_t b) { return std::strcmp(pool + a, pool + b) < 0; });
        names.shrink_to_fit();
    }
}

bool removal_plan::holds(const listing* dir, const char* name, std::size_t name_len) const
{
    auto found = directories_.find(directory_key(dir));
    if (found == directories_.end())
        return false;
    const char* pool = pool_.c_str();
    const std::vector<std::uint32_t>& names = found->second;
    auto at = std::lower_bound(names.begin(), names.end(), name,
                               [pool](std::uint32_t a, const char* b) { return std::strcmp(pool + a, b) < 0; });
    return at != names.end() && std::strlen(pool + *at) == name_len && std::memcmp(pool + *at, name, name_len) == 0;
}
