// Test support: fixture trees on disk and runs of the built tool in them.
#pragma once

#include "../../src/version.h"

#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

// A temporary directory, removed with everything in it when the tree goes.
class fixture_tree {
public:
    fixture_tree();
    ~fixture_tree();
    fixture_tree(const fixture_tree&) = delete;
    fixture_tree& operator=(const fixture_tree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // Creates a directory and its parents.
    void dir(const std::string& rel) const;
    // Creates a file (and its parents) holding content.
    void file(const std::string& rel, const std::string& content = "x") const;
    // Creates a symbolic link at rel pointing to target (as given).
    void link(const std::string& target, const std::string& rel) const;
    bool exists(const std::string& rel) const;

    // Every entry that is not a directory, relative to the root, links
    // included (not followed).
    std::set<std::string> files() const;

    // The host layout as the tests usually want it: the two required
    // directories, each add-on folder, and each file given.
    void host(const std::vector<std::string>& addons, const std::vector<std::string>& files,
              const std::string& addons_dir = "Interface/AddOns") const;

private:
    std::string root_;
};

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

struct run_options {
    // Put in front of the command: a runner such as setpriv.
    std::vector<std::string> launcher;
    // Extra environment, "NAME=value".
    std::vector<std::string> env;
};

// The report's fixed texts, as every end-to-end test expects them; the
// version is the one src/version.h holds.
inline const std::string version_line = "Varsweep v" VARSWEEP_VERSION_TEXT "\n";
inline const std::string report_banner = version_line + "\nLoading addons...  ";
inline const std::string accounts_start = "Searching for accounts...\n";
inline const std::string usage_line = "usage: varsweep [-n | -i] [-q] [-t] [-b] [-g] [--json]\n"
                                      "                [-k PATTERN]... [-a PATTERN]... [DIRECTORY]\n"
                                      "       varsweep -h | -V\n";
// The last line of a refused command line.
inline const std::string try_line = "Try 'varsweep --help' for more information.\n";

// For a test that only root can run (an unprivileged user made with setpriv,
// chattr, mount): false as root. Otherwise true, and the test is marked
// skipped with why as the reason, or, with VARSWEEP_REQUIRE_ROOT=1 (CI sets
// it, so that it notices losing root), failed with a fatal failure. Call it
// before making the fault, and return when it is true.
bool lacks_root(const std::string& why);

// For a fault that root may make but this machine refused even so (chattr on
// a file system without the flag, a mount that a container forbids): the
// test is marked skipped with why as the reason, or, with
// VARSWEEP_REQUIRE_ROOT=1, failed with a fatal failure, since CI's machine
// makes them all. Return right after calling it.
void machine_refuses(const std::string& why);

// Runs the tool as nobody, who may read and write the tree once it is
// handed over but is stopped by its permissions, unlike root (the tests run
// as root in CI).
run_options as_nobody();
void hand_to_nobody(const fixture_tree& t);

// Runs the tool with the fault library (tests/support/preload_shim.cpp) loaded and
// the given settings for it, "NAME=value".
run_options with_shim(std::vector<std::string> env);

// The binary under test: the built varsweep, or $VARSWEEP_BINARY when set.
std::string tool_binary();

// Runs the tool with args in cwd and collects both streams and the status.
run_result run_tool(const std::string& cwd, const std::vector<std::string>& args = {},
                    const run_options& options = {});

// Runs a shell command; its exit status.
int shell(const std::string& command);
// text as one word of a shell command: in single quotes, each ' as '\''.
std::string shell_quoted(const std::string& text);

// The whole content of the file at path; empty when there is none.
std::string slurp(const std::string& path);

// The lines of text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

bool ends_with(const std::string& text, const std::string& suffix);

// text with every "{root}" replaced by root: how expected reports name the
// fixture they ran in.
std::string with_root(std::string text, const std::string& root);

// The files named by the report lines "ROOT/REL<suffix>", as REL.
std::set<std::string> reported(const std::string& out, const std::string& root, const std::string& suffix);

// The absolute, symlink-free form of a directory path, as getcwd reports it.
std::string real_path(const std::string& path);

// Runs the tool as run_tool does, with standard input a pipe the test
// holds: once standard error ends in a "[y/N] " prompt (or the tool has ended),
// while_waiting is called (with the tool's process id), answer is written
// and the pipe closed. An empty answer is the end of input.
run_result run_tool_answering(const std::string& cwd, const std::vector<std::string>& args, const std::string& answer,
                              const std::function<void(int pid)>& while_waiting = {}, const run_options& options = {});

// Runs the tool as run_tool_answering does and, once the prompt is out,
// sends it signal, standard input still open and never written: only the
// signal can end the wait. A tool still running 20 seconds later is killed
// (SIGKILL, status 137).
run_result run_tool_signalled_at_prompt(const std::string& cwd, const std::vector<std::string>& args, int signal,
                                        const run_options& options = {});

// The descriptors this process holds, by number (from /proc/self/fd): for
// a test that the tool, run in process, leaves none of its own open.
std::set<std::string> open_descriptors();

// Sets the soft descriptor limit of this process while it lives.
class descriptor_limit {
public:
    explicit descriptor_limit(rlim_t soft);
    ~descriptor_limit();
    descriptor_limit(const descriptor_limit&) = delete;
    descriptor_limit& operator=(const descriptor_limit&) = delete;
    // False when the limit could not be set.
    bool set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};
