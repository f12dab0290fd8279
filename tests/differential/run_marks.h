// What differs between two runs of one case whatever the build, and is
// masked before they are compared: the fixture's root, the run's process id
// and the time it ran. Nothing else is: each mask takes only the form the
// thing has where the tool writes it, so a change in that form shows.
#pragma once

#include "tree.h"

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

namespace differential {

struct run_marks {
    // The fixture's root, an absolute path.
    std::string root;
    pid_t pid = -1;
    // The run's first and last second, by the clock a deletion is dated by.
    std::time_t started = 0;
    std::time_t ended = 0;
};

// A stream with the root written as "{root}": as it is, and inside each
// JSON data object of bytes (base64 that decodes, and encodes back, to a
// text holding the root, which then has it written so, in base64 again).
std::string masked_stream(const std::string& text, const run_marks& run);

// The entries a run left with what a trash's records hold masked: in the
// names in a "Trash/info" directory the run's process id (a temporary
// record's name holds it) as "{pid}", and in the records' content the root
// (as it is and percent-encoded) as "{root}" and a deletion date within the
// run as "{time of the run}".
std::vector<left_entry> masked_entries(std::vector<left_entry> entries, const run_marks& run);

} // namespace differential
