// The command line of a generated run: its options as written and what each
// asks for, where the tool is started and how it is told the installation;
// and for the comparison of two builds, what the run is given besides: its
// standard input and its home.
#pragma once

#include <string>
#include <vector>

namespace differential {

// One option as written, and what it asks for. The model predicts the
// first six; the comparison of two builds draws every one. refused is words
// the command line refuses (options bundled, a pattern glued or missing, an
// option unknown), help -h or -V.
struct option {
    enum what_t { dry_run, quiet, backups, by_addon, keep, account, json, trash, interactive, help, refused } what;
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
    // Words after the installation's: an option there, a second directory.
    std::vector<std::string> after_directory;
    // The run's standard input (the answer of -i): empty is the end of input
    // at once.
    std::string input;
    // The run's environment besides the caller's, "NAME=value", "{root}"
    // standing for the fixture's root. For the comparison of two builds it
    // names the home (HOME, XDG_DATA_HOME), always one in the case's own
    // fixture.
    std::vector<std::string> environment;
};

// Whether the command line holds an option asking what.
bool asks(const invocation& inv, option::what_t what);

// The environment of the run in the fixture at root: inv.environment with
// "{root}" written as root.
std::vector<std::string> environment(const invocation& inv, const std::string& root);

// The words of the command line, the installation's absolute path being
// install.
std::vector<std::string> arguments(const invocation& inv, const std::string& install);

// The directory a run starts in: the installation "<root>/App", or the
// fixture's root when the installation is named.
std::string start_directory(const invocation& inv, const std::string& root);

// The run as a shell would take it back, the fixture's root as "{root}":
// its environment, its words and, where it has one or asks for one with -i,
// its standard input.
std::string describe(const invocation& inv);

} // namespace differential
