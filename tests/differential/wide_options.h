// The options the model does not predict, drawn for the comparison of two
// builds: --json, --trash with a home trash of the case's own, -i with an
// answer on standard input (yes in its spellings, no, garbage, the end of
// input), -h and -V, and command lines the tool refuses.
#pragma once

#include "invocation.h"
#include "random_draw.h"
#include "tree.h"

#include <string>
#include <vector>

namespace differential {

// An answer to -i that is not yes: no, a line of nothing, the end of input,
// garbage, a yes spelt wrong or followed by more.
std::string answer_not_yes(random_draw& draw);

// Adds them to inv, among the options already drawn, and gives the run its
// home: HOME always (never the caller's own), and for --trash now and then
// XDG_DATA_HOME, and the trash as the run finds it (missing, holding names
// the run's files will meet, or unusable), as nodes of the tree. The home is
// in the case's fixture, on the installation's file system, so the run
// never reaches for the trash at the top of a mount. base_names are the
// names the installation's add-ons are made of.
void widen(random_draw& draw, std::vector<node>& nodes, invocation& inv, const std::vector<std::string>& base_names);

} // namespace differential
