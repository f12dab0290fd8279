// Reading reports and comparing the tree around runs, for the end-to-end
// tests of the command-line options.
#pragma once

#include "fixture.h"

#include <map>
#include <set>
#include <string>
#include <vector>


// Every entry below root: directories, files with their bytes, links with
// their targets. Two equal snapshots are byte-identical trees.
std::map<std::string, std::string> snapshot(const std::string& root);

// The report a real run gives where a dry run gave dry_out: "kept" lines
// gone, each "would be deleted." a "deleted.", and the summary likewise.
std::string as_real_run(const std::string& dry_out);

// Runs a dry run (options plus "-n") in the tree, then the real run with
// options, and checks that the dry run changed nothing and foretold the real
// run: the same report but for its wording, the same problems and status,
// and exactly the files it listed gone. Returns the dry run.
run_result expect_dry_run_foretells_real_run(const fixture_tree& tree, const std::vector<std::string>& options = {});
