// The command line of a generated run: its options as written and what each
// asks for, where the tool is started and how it is told the installation.
#pragma once

#include <string>
#include <vector>

namespace differential {

// One option as written, and what it asks for.
struct option {
    enum what_t { dry_run, quiet, backups, by_addon, keep, account } what;
    std::string pattern;
    std::vector<std::string> words;
};

// Where the tool is started, and how it is told the installation.
enum class start {
    // In the installation, with no DIRECTORY.
    inside,
    // In the fixture's root, with "App".
    relative,
    // The same, after "--".
    after_dashes,
    // With the installation's absolute path.
    absolute,
};

struct invocation {
    std::vector<option> options;
    start where = start::inside;
};

// The words of the command line, the installation's absolute path being
// install.
std::vector<std::string> arguments(const invocation& inv, const std::string& install);

// The directory a run starts in: the installation "<root>/App", or the
// fixture's root when the installation is named.
std::string start_directory(const invocation& inv, const std::string& root);

// The run as a shell would take it back, the fixture's root as "{root}".
std::string describe(const invocation& inv);

} // namespace differential
