// The tables of end-to-end cases, each row a run_case (run_case.h) that the
// three runners read: the whole tool on the fake seam in process
// (fake_run_test.cpp), the built binary (run_test.cpp) and varsweep.exe under
// Wine (tests/wine/wine_run_test.cpp). Each checks both streams byte for byte
// in its platform's form, the status, and that exactly the files the report
// names " deleted." (or " moved to trash.") are gone.
#pragma once

#include "fixture.h"
#include "run_case.h"

#include <ostream>
#include <set>
#include <string>
#include <vector>

// Cases of the tree's shape, the report's wording and the exit status
// (e2e_cases.cpp).
const std::vector<run_case>& e2e_cases();
// Account selection (-a), the quiet mode (-q) and the summary's counts, as
// command lines over one installation (selection_cases.cpp).
const std::vector<run_case>& selection_cases();
// What only the seam's answers can make: names the Windows path rules would
// change, system folders, directories too long for the platform, identities,
// a listing that hands over more than was asked (seam_cases.cpp). The fake
// runner alone reads it.
const std::vector<run_case>& seam_cases();
// Faults the tool must survive without losing data (tests/fault/
// fault_cases.cpp).
const std::vector<run_case>& fault_cases();
// The overview by add-on (-g) over decide_tree (overview_cases.cpp).
const std::vector<run_case>& overview_cases();

// The installation of the overview's and the prompt's tables, and the
// pieces of its report (overview_cases.cpp).
inline const std::string alice_sv = "WTF/Account/Alice/SavedVariables/";
inline const std::string bob_deep_sv = "WTF/Account/Bob/Realm/Char/SavedVariables/";
inline const std::string bob_sv = "WTF/Account/Bob/SavedVariables/";
case_tree decide_tree();
// What a run says of the files it removes, in listing order, with the
// verb given ("deleted", "would be deleted", ...); kept files get "kept."
// where the run shows them.
struct run_shape {
    std::string verb;
    bool backups = false;
    bool keep_base = false;
    bool quiet = false;
    bool accounts = true;
};
std::string files_of_the_run(const run_shape& s);
// The overview's lines of a run of that shape.
std::string overview_of(const run_shape& s);
// Every orphan of the installation, relative to the root.
const std::set<std::string>& every_orphan();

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

// How a runner on disk writes a case's neutral text for its platform (the
// root and the separator of its paths, as in_form takes them), the line end
// of an answer typed there, and what starts the tool (Wine, for one).
struct disk_form {
    std::string (*root)(const fixture_tree& t);
    char separator;
    std::string line_end;
    run_options options;
};

// The runner of the prompt place table, native and under Wine: makes the
// case's App, runs "varsweep -i DIRECTORY" in its start folder answering y,
// runs while_waiting while the question waits, and checks both streams byte
// for byte, the status and every file left.
void expect_prompt_place_run(const prompt_place_case& c, const disk_form& form);

// --interactive answered y after a folder the dry run went through on its
// way to the files it listed was replaced while the prompt waited (moved
// aside to "Aside" and a copy put in its place), or a file or folder
// removed: the files shown below the highest folder replaced stay, and one
// problem line names that folder; a folder with no file shown below it may
// change without a word, and what is simply gone is not counted. Both
// runners read this table and run "varsweep -i" in the installation.
struct prompt_swap_case {
    const char* name;
    // A shell command run while the prompt waits ("{root}" the root's path
    // on this machine).
    std::string while_waiting;
    // Standard output after the dry run's report (prompt_swap_dry_run) and
    // standard error after the question (prompt_swap_question), neutral
    // form.
    std::string out;
    std::string err;
    int status;
    // Every file there afterwards.
    std::set<std::string> files_after;
};

inline const std::string prompt_swap_question = "Delete 3 files? [y/N] \n";

inline void PrintTo(const prompt_swap_case& c, std::ostream* os) { *os << c.name; }

// The installation of the swap cases: accounts A, B (with a nested
// saved-variables folder) and C, whose only file is an installed add-on's.
void make_prompt_swap(const fixture_tree& t);
// Its dry run's report, neutral form.
const std::string& prompt_swap_dry_run();

const std::vector<prompt_swap_case>& prompt_swap_cases();
