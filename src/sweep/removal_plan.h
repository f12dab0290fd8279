// The files a dry run found to remove, for the real run that follows a yes
// at the prompt (--interactive): that run removes a file only when this
// list holds it, so nothing that appeared while the prompt waited goes.
#pragma once

#include "fs/fs.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class removal_plan {
public:
    // Lists the entry name of the open directory dir. A directory is known
    // by its identity (volume and file number) and its birth where the
    // platform gives one (listing_birth), by its path where it has no
    // identity. Throws std::bad_alloc.
    void add(const listing* dir, const char* name, std::size_t name_len);

    // Sorts what add listed, for holds; once, after the last add.
    void seal();

    // True when add listed name in a directory that is dir: the same
    // identity and birth (or, where there is none, the same path) and the very same
    // bytes of name.
    bool holds(const listing* dir, const char* name, std::size_t name_len) const;

    std::size_t size() const { return count_; }

private:
    // Each name lives once in pool_, NUL after it; a directory keeps the
    // offsets of its names, sorted by seal. Memory grows with the files
    // listed (their names and four bytes each), not with the tree.
    std::string pool_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> directories_;
    std::size_t count_ = 0;
};
