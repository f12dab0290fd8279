// The files a dry run found to remove, for the real run that follows a yes
// at the prompt (--interactive): that run removes a file only when this
// list holds it, so nothing that appeared while the prompt waited goes.
// Beside them, the directories the dry run went through to reach them, so
// that the run can tell a directory replaced while the prompt waited (its
// files then stay, and the run says so) from one that was shown.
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

    // Lists dir as a directory the dry run went through on its way to a
    // file it listed, under dir's path; found_by_folded_name for one of the
    // host's fixed folders, found by its name without regard to case.
    // Throws std::bad_alloc.
    void add_directory(const listing* dir, bool found_by_folded_name);

    // True when a directory was listed by add_directory at dir's path
    // (ASCII letters folded where it was found by its folded name, or the
    // file system keeps no case apart) and dir is none of those: the
    // directory now at that path is another. False where
    // nothing was listed there, or where an identity is not known; births
    // are compared only where both are known.
    bool replaced(const listing* dir, bool found_by_folded_name) const;

    std::size_t size() const { return count_; }

private:
    // Who a directory was: its identity and, where known, its birth.
    struct shown_directory {
        std::uint64_t volume;
        std::uint64_t file;
        std::uint64_t birth;
    };

    // Each name lives once in pool_, NUL after it; a directory keeps the
    // offsets of its names, sorted by seal. Memory grows with the files
    // listed (their names and four bytes each), not with the tree.
    std::string pool_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> directories_;
    std::size_t count_ = 0;
    // By folded path: the directories listed there (more than one where a
    // platform keeps names that differ only in case apart).
    std::unordered_map<std::string, std::vector<shown_directory>> shown_;
};
