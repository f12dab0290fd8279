// The overview by add-on (--by-addon): what a run removed, gathered per
// add-on, and the words and sizes its lines print. The report gathers it
// from the facts of the files removed and human.cpp writes its lines; this
// part only counts and formats, so it is tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// One add-on's share of what a run removed (deleted, moved to the trash, or
// in a dry run would be).
struct addon_share {
    // The add-on's name as the first of its files in the run spells it,
    // less ".lua" (or ".lua.bak" for a backup).
    std::string spelling;
    std::uint64_t files = 0;
    // Distinct account folders that held one of its files.
    std::uint64_t accounts = 0;
    std::uint64_t bytes = 0;
    // The account of the last file counted: accounts come one after another,
    // so a new number is a new account.
    std::uint64_t last_account = 0;
};

class addon_overview {
public:
    // Counts one file: the first stem_len bytes of name are its add-on's
    // name, account numbers the account folder it was found below (1 for
    // the first account of the run, and rising: a later account has a
    // larger number), bytes is its size. Throws std::bad_alloc.
    void add(const char* name, std::size_t stem_len, std::uint64_t account, std::uint64_t bytes);

    bool empty() const { return shares_.empty(); }

    // Every add-on counted, by its folded name, in the byte order of the
    // add-on index (std::string compares bytes as unsigned char).
    const std::map<std::string, addon_share>& shares() const { return shares_; }

private:
    std::map<std::string, addon_share> shares_;
};

// A size as the overview prints it: "1 byte", "N bytes" below 1,024, else
// KiB, MiB or GiB (1,024-based) with one decimal as "%.1f" rounds it. The
// figure is rounded first: one that would read 1024.0 is 1.0 of the next
// unit, so 1,048,575 bytes is "1.0 MiB"; GiB is the largest unit.
std::string size_text(std::uint64_t bytes);

// What follows an add-on's name on its line, line end included:
// ": 2 files in 2 accounts, 2.0 KiB\n" (singular for one).
std::string share_text(const addon_share& share);
