// One case of the shape the end-to-end tables share: a tree, a command line,
// maybe a fault, and what the run must say and leave. Three runners read the
// same rows: the whole tool in process on the fake seam (tests/e2e/
// fake_run_test.cpp), the built binary (tests/e2e/run_test.cpp) and
// varsweep.exe under Wine (tests/wine/wine_run_test.cpp). A runner registers
// only the rows it can run (runnable_on): not those whose fault it cannot
// make, nor those whose platform the case is not written for; the row says
// why in its skips or its fault's kind.
#pragma once

#include "fixture.h"

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

enum class platform { posix, windows };

enum class runner { fake, native, wine };

// Text a platform words differently for a real reason (the system's own
// reason text, say): there every `shared` in the expected streams reads `own`.
// The fake seam speaks the POSIX words (its reasons are strerror's).
struct platform_wording {
    platform on;
    std::string shared;
    std::string own;
    // Why that platform says it so.
    const char* why;
};

// A runner that does not run a case, and why.
struct runner_skip {
    runner on;
    const char* why;
};

// A symbolic link of a case's tree at rel, pointing to target as given
// (relative to the folder that holds the link).
struct tree_link {
    std::string target;
    std::string rel;
};

// The entries of a case's tree, relative to the installation. With host the
// two required directories (Interface/AddOns, WTF/Account) are made, and a
// folder in the add-ons directory for each add-on; every file (holding "x",
// or as many bytes as sized says) and directory given is made with its
// parents, then every link.
struct sized_file {
    std::string rel;
    std::size_t size;
};
struct case_tree {
    std::vector<std::string> addons = {};
    std::vector<std::string> files = {};
    std::vector<std::string> dirs = {};
    std::vector<tree_link> links = {};
    // Files holding size bytes, for what counts them (-g).
    std::vector<sized_file> sized = {};
    bool host = true;
};

// The faults a case may bring, one kind each; a runner that cannot make one
// skips the case with the reason the kind gives for it.

// The tree as it is.
struct no_fault {};

// An entry the system refuses to delete: made immutable with chattr +i (root
// only) on disk; in the fake its deletion answers EPERM.
struct immutable_file {
    std::string rel;
};

// Run as an unprivileged user who owns the tree (setpriv, root only), with
// these directories' permissions changed first: 0 or 0311 (not readable)
// make a listing fail with EACCES, 0555 (not writable) every deletion in it.
// The fake answers those errors from the same modes.
struct dir_mode {
    std::string rel;
    unsigned mode;
};
struct unprivileged_user {
    std::vector<dir_mode> modes;
};

// A listing of a directory whose last component is name (ASCII letter case
// ignored) that hands over `after` entries and then fails with EIO: the fault
// library's VARSWEEP_FAIL_LISTING on disk, fails_after in the fake.
struct broken_listing {
    std::string name;
    int after;
};

// The file named name is removed by someone else just before the tool
// deletes it: the fault library's VARSWEEP_VANISH on disk; in the fake, its
// deletion finds it gone.
struct vanishing_file {
    std::string name;
};

// Settings of the fault library (tests/support/preload_shim.cpp),
// "NAME=value" with "{root}" for the tree's root: for what only a real
// listing, open or rename meets.
struct preload_fault {
    std::vector<std::string> env;
};

// A chain of levels directories named name below rel, each made relative to
// the one above: deeper than a path reaches, which the platform's own limit
// then decides.
struct deep_chain {
    std::string rel;
    std::string name;
    int levels;
};

// What only the fake seam can answer (a name the Windows path rules would
// change, a system folder, an identity of its own choosing, a trash): change
// applies it to the fake disk once the case's tree is built there.
struct fake_disk;
struct seam_answer {
    std::function<void(fake_disk& disk)> change;
    // Why no disk here can make it.
    const char* why;
};

using case_fault = std::variant<no_fault, immutable_file, unprivileged_user, broken_listing, vanishing_file,
                                preload_fault, deep_chain, seam_answer>;

struct run_case {
    const char* name;
    case_tree tree;
    // The command line after "varsweep"; "{root}" is the root, in the
    // runner's form.
    std::vector<std::string> args;
    case_fault fault;
    // The expected streams in platform-neutral form: "{root}" is the
    // fixture's absolute path and every '/' a path separator, which each
    // runner writes in its platform's form. A line "{root}/REL deleted."
    // says that REL, as spelled on disk, is gone afterwards, and
    // "{root}/REL moved to trash." that it was moved; every other file of the
    // tree stays but for quietly_gone and a vanishing file.
    std::string out;
    std::string err;
    int status;
    std::vector<platform_wording> wordings = {};
    // Files deleted without a line of their own (a quiet run).
    std::set<std::string> quietly_gone = {};
    // Directories the run must never have asked to list, relative to the
    // root: checked where the runner sees the listings (the fake).
    std::vector<std::string> never_listed = {};
    std::vector<runner_skip> skips = {};
    // Where the fault itself moves entries, every file there afterwards
    // (relative to the root), in place of what the report says.
    std::set<std::string> files_after = {};
};

inline void PrintTo(const run_case& c, std::ostream* os) { *os << c.name; }

// Why the runner cannot run c, or null when it can: the case's own skips
// first, then its fault's.
const char* skip_reason(const run_case& c, runner on);

// The rows of table that the runner can run, in the table's order: each
// runner registers a table through this, so that no row is registered where
// it could only be skipped. What only the machine decides (root, a file
// system that takes chattr +i) is found at run time and skipped there.
std::vector<run_case> runnable_on(runner on, const std::vector<run_case>& table);
// How a runner handed a row it cannot run fails, before the reason.
inline constexpr char registered_where_it_cannot_run[] = "registered on a runner that cannot run it: ";

// What a case expects on one platform: its streams with that platform's
// wordings applied, still in the neutral form.
struct run_expectation {
    std::string out;
    std::string err;
    int status;
};
run_expectation expected_on(const run_case& c, platform on);

// The files, relative to the root and spelled as on disk, that the neutral
// report out names with suffix ("{root}/REL<suffix>"), in the report's order;
// a dry run's " would be<suffix>" names none.
std::vector<std::string> reported_as(const std::string& out, const std::string& suffix);

// The files the neutral report out names as deleted ("{root}/REL deleted.";
// a dry run's "would be deleted." names none).
std::set<std::string> reported_deleted(const std::string& out);

// Builds a case's tree in t: its entries, without a fault.
void make_tree(const case_tree& tree, const fixture_tree& t);

// Builds the case's tree in t and makes its fault there (as far as a disk
// can: call skip_reason first), setting what the run needs into options.
// May fail or skip the test (GTEST_SKIP) where the machine cannot make it.
void make_on_disk(const run_case& c, const fixture_tree& t, run_options& options);

// The files the case leaves in a tree it was built in: its files_after when
// it has them; otherwise every file of the tree but those reported deleted
// or moved, quietly gone, or vanishing.
std::set<std::string> expected_left(const run_case& c, const run_expectation& e, std::set<std::string> before);

// text with every "{root}" replaced by root and every '/' by separator.
std::string in_form(std::string text, const std::string& root, char separator);

// The native runner: builds the case in a fresh fixture, runs the built tool
// there with its arguments, and checks both streams byte for byte, the
// status and exactly which files are left. A case it cannot run fails,
// saying why: it was registered without runnable_on.
void expect_native_run(const run_case& c);
// The native runner's run of c in t, which make_on_disk has built with
// options: the built tool started there with c's arguments, both streams
// byte for byte, the status and exactly which files are left. For a test
// that checks more of the tree around the run.
void expect_native_run_in(const run_case& c, const fixture_tree& t, const run_options& options);
