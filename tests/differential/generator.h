// The generator of the differential test. From each seed it makes an
// installation full of the names that trip a cleaner: letter-case and byte
// variants, near misses, every kind of extension, look-alike and nested
// saved-variables directories, dot-folders, links inside, outside and in
// loops, and now and then a branch deeper than any path the system takes. It
// picks a command line too: a dry run, keep rules, backups, account patterns
// (some matching nothing), a quiet report, the overview by add-on, and the
// installation named in any of the ways a user names it; files come in many
// sizes, so the overview's sizes meet every unit's edge. For the comparison
// of two builds it draws the options the model does not predict as well
// (wide_options.h).
#pragma once

#include "invocation.h"
#include "tree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace differential {

// A tree and the command line run in it.
struct generated_case {
    std::vector<node> nodes;
    invocation inv;
};

// Which options a command line is drawn from: those the model predicts, or
// every one (the tree and the model's options of a seed stay the same; the
// rest is drawn after them).
enum class drawn_options { modelled, all };

// The case of a seed, its deep branches drawn to end at their limits below a
// fixture root of root_length bytes. The same seed, length and options give
// the same case.
generated_case generate(std::uint64_t seed, std::size_t root_length, drawn_options options = drawn_options::modelled);

} // namespace differential
