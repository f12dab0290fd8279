// The disk behind the fake seam of tests/support/fake_fs.cpp (kept in
// fake_tree.cpp): a value a test makes, builds the tree of before the run,
// and hands to the run; what the run asked of it is then in it.
#pragma once

#include "fs/fs.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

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
    // Deleted or moved to the trash by the run: no longer listed.
    bool gone = false;
    // Who its listing says it is (listing_identity); unknown unless set.
    dir_identity identity{0, 0, false};
    // When it was made, as listing_birth tells; 0 (not told) unless set.
    std::uint64_t birth = 0;
    // Its listing hands over every entry, whatever name ending was asked
    // for: the sweep must not rely on a platform's filter.
    bool ignores_ending = false;
    // When not zero, deleting it (or moving it to the trash) fails with this
    // error and it stays.
    int delete_error = 0;
    // Listed, but gone by the time the run deletes it: someone else removed
    // it first.
    bool vanishes = false;

    // Adds a child and returns it.
    fake_node& add(const std::string& child_name, entry_kind child_kind = entry_kind::directory);
};

// What the runs on a fake disk asked of it, each as the path the fake
// spells ("/fake/..."), in the order asked.
struct fake_requests {
    // Every directory whose listing was asked for (open_start, open_again,
    // open_child), whatever the answer.
    std::vector<std::string> opened;
    // Every entry deleted.
    std::vector<std::string> deleted;
    // Every entry moved to the trash.
    std::vector<std::string> trashed;
};

// A disk of a test's own: the installation a run on it finds, whether it
// has a trash, what standard input holds, and what the runs on it asked.
// Made empty, with no trash and nothing to read.
struct fake_disk {
    fake_disk() = default;
    // The seam's listings point into it.
    fake_disk(const fake_disk&) = delete;
    fake_disk& operator=(const fake_disk&) = delete;

    // The entry at rel ("A/B", relative to the installation), made as a
    // directory (with its parents) when it is not there.
    fake_node& entry(const std::string& rel);

    // The installation directory: "/fake".
    fake_node root{"", entry_kind::directory};
    fake_requests asked;
    // A trash for open_trash and trash_entry.
    bool has_trash = false;
    // What standard input holds (read_input_byte), read from the front;
    // after it the end of input, or with input_fails a failed read.
    std::string input;
    bool input_fails = false;
    // Called once, at the first read of standard input (while the prompt
    // waits); empty for nothing.
    std::function<void()> while_waiting;
};

// Runs the whole tool (varsweep_main) in this process on disk: the seam
// answers from disk for as long as the run lasts. Its status.
int run_on(fake_disk& disk, int argc, char** argv);
