// The model of the differential test: what the tool must do in a tree, read
// off the disk one directory at a time. It is written from the tool's
// documented rules and shares no code with it.
#pragma once

#include "invocation.h"

#include <set>
#include <string>
#include <vector>

namespace differential {

// What the command line asks of a run. The model's -i is always answered
// with something other than yes: a dry run, then the question and no.
struct settings {
    bool dry_run = false;
    bool interactive = false;
    bool quiet = false;
    bool backups = false;
    bool by_addon = false;
    std::vector<std::string> keep;
    std::vector<std::string> accounts;
};

settings settings_of(const invocation& inv);

struct expected_run {
    std::string out;
    std::string err;
    int status = 0;
    // Absolute paths: the files removed from the disk, and the files the
    // report names as deleted (in a dry run, as would be) and as kept.
    std::set<std::string> deleted;
    std::set<std::string> reported;
    std::set<std::string> kept_lines;
    // The summary's counts.
    int removed = 0;
    int kept = 0;
    int files_not_deleted = 0;
    int directories_skipped = 0;
};

// Whether name ends with suffix, ASCII letters in either case; suffix is
// written in lower case.
bool ends_with_folded(const std::string& name, const std::string& suffix);

// What the tool must do in the installation at the absolute path install:
// both streams, the exit status, and which files go.
expected_run predict(const std::string& install, const settings& how);

} // namespace differential
