// The in-memory tree behind tests/support/fake_fs.cpp (kept in fake_tree.cpp): what a run through the fake
// seam finds, built before the run.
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

// What the runs asked of the fake since it was last reset, each as the path
// the fake spells ("/fake/..."), in the order asked.
struct fake_requests {
    // Every directory whose listing was asked for (open_start, open_again,
    // open_child),
    // whatever the answer.
    std::vector<std::string> opened;
    // Every entry deleted.
    std::vector<std::string> deleted;
    // Every entry moved to the trash.
    std::vector<std::string> trashed;
};

// The installation directory of the fake: "/fake".
fake_node& fake_tree();
// The entry at rel ("A/B", relative to the installation), made as a
// directory (with its parents) when it is not there.
fake_node& fake_entry(const std::string& rel);
const fake_requests& fake_asked();
// Back to an empty installation directory, nothing asked and no trash.
void reset_fake();
// Gives the fake a trash (open_trash, trash_entry) or takes it away.
void set_fake_trash(bool available);
// For the seam's side (fake_fs.cpp): the record to add to, and whether
// there is a trash.
fake_requests& fake_record();
bool fake_has_trash();
// What standard input holds for the next runs (read_input_byte); after it
// the end of input, or with fails_after a failed read.
void set_fake_input(const std::string& text, bool fails_after = false);
// Called once, at the first read of standard input (while the prompt
// waits), for the next runs; empty for nothing.
void set_fake_while_waiting(std::function<void()> change);
