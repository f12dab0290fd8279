// The in-memory tree behind tests/fake_fs.cpp: what a run through the fake
// seam finds, built before the run.
#pragma once

#include "fs/fs.h"

#include <list>
#include <string>

struct fake_node {
    std::string name;
    entry_kind kind = entry_kind::file;
    // The Windows system attribute.
    bool system = false;
    // False for a name the Windows path rules would change.
    bool usable = true;
    std::list<fake_node> children;
    // Opening it as a directory answers too_long.
    bool too_long = false;
    // When not negative, its listing delivers that many entries and then
    // fails with EIO.
    int fails_after = -1;
    // When not zero, opening it fails with this error.
    int open_error = 0;
    // Its size in bytes (entry_size).
    std::uint64_t size = 0;
    // Deleted by the run: no longer listed.
    bool gone = false;

    // Adds a child and returns it.
    fake_node& add(const std::string& child_name, entry_kind child_kind = entry_kind::directory);
};

// The installation directory of the fake: "/fake".
fake_node& fake_tree();
