// End-to-end cases that hold on every platform: a fixture tree, and the
// report and exit status the tool must give when started there, written once.
// The native runner (run_test.cpp) and the Wine runner (tests/wine/wine_run_test.cpp)
// both read this table and each checks both streams byte for byte, the
// status, and that exactly the files reported " deleted." are gone.
#pragma once

#include "fixture.h"

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

enum class platform { posix, windows };

// Text a platform words differently for a real reason (the system's own
// reason text, say): there every `shared` in the expected streams reads `own`.
struct platform_wording {
    platform on;
    std::string shared;
    std::string own;
    // Why that platform says it so.
    const char* why;
};

struct e2e_case {
    const char* name;
    // Builds the tree; may skip the case (GTEST_SKIP) where the machine
    // cannot make the situation.
    std::function<void(const fixture_tree&)> setup;
    // The expected streams in platform-neutral form: "{root}" is the
    // fixture's absolute path and every '/' a path separator, which each
    // runner writes in its platform's form. A line "{root}/REL deleted."
    // says that REL, as spelled on disk, is gone afterwards; every other file
    // of the fixture stays.
    std::string out;
    std::string err;
    int status;
    std::vector<platform_wording> wordings = {};
};

inline void PrintTo(const e2e_case& c, std::ostream* os) { *os << c.name; }

// The table both runners read.
const std::vector<e2e_case>& e2e_cases();

// What a case expects on one platform: its streams with that platform's
// wordings applied, still in the neutral form.
struct e2e_expectation {
    std::string out;
    std::string err;
    int status;
};
e2e_expectation expected_on(const e2e_case& c, platform on);

// The files, relative to the root and spelled as on disk, that the neutral
// report out names as deleted ("{root}/REL deleted."; a dry run's
// "would be deleted." names none).
std::set<std::string> reported_deleted(const std::string& out);

// --interactive pointed at an installation App from elsewhere, answered y:
// the run after the yes must walk the very directory its dry run showed,
// whatever the path given and wherever the tool was started, or refuse when
// the path leads elsewhere by then. Both runners read this table and run
// "varsweep -i DIRECTORY" in the case's start folder.
struct prompt_place_case {
    const char* name;
    // The folder the tool is started in, relative to the root ("" for it).
    std::string start;
    // The directory argument, neutral form ("{root}", '/').
    std::string directory;
    // App holds another installation, App/App, with a file of the same name.
    bool nested;
    // A shell command run while the prompt waits ("{root}" the root's path
    // on this machine); "" for none.
    std::string while_waiting;
    // Both streams, neutral form; standard error after the question
    // (prompt_place_question), which every case asks.
    std::string out;
    std::string err;
    int status;
    // Where while_waiting moves files, every file there afterwards;
    // otherwise exactly the files the report names " deleted." are gone.
    std::set<std::string> files_after = {};
};

// The question of every prompt place case and its line end, as written
// (its '/' is no path separator).
inline const std::string prompt_place_question = "Delete 1 file? [y/N] \n";

inline void PrintTo(const prompt_place_case& c, std::ostream* os) { *os << c.name; }

// Makes App (and App/App when nested) for a case.
void make_prompt_place(const fixture_tree& t, bool nested);

const std::vector<prompt_place_case>& prompt_place_cases();
