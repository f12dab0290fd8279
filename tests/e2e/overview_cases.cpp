// The overview by add-on (-g) as a table of command lines over one
// installation, for every runner (e2e_cases.h), and that installation and
// its report's pieces, which the prompt's table shares (by_addon_test.cpp).

#include "e2e_cases.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

// Three accounts. Sizes sit at the overview's unit boundaries; OldTracker
// has files in two accounts (one of them deep in the other) under two
// spellings, and a backup; Base_Options is for keep rules; Carol has no
// orphan.
case_tree decide_tree()
{
    // The braces fill case_tree by position, so the three empty lists must stay between the
    // add-ons and the sized files. Without options seven files are orphans; the Keep.lua files
    // belong to an installed add-on, and the backup counts only with -b.
    return {{"Keep", "Base_Core"},
            {},
            {},
            {},
            {{alice_sv + "Almost.lua", 1048575},
             {alice_sv + "Base_Options.lua", 5},
             {alice_sv + "Keep.lua", 1},
             {alice_sv + "Leftover.lua", 1},
             {alice_sv + "OldTracker.lua", 1000},
             {alice_sv + "OldTracker.lua.bak", 10},
             {bob_deep_sv + "OLDTRACKER.lua", 24},
             {bob_sv + "Mib.lua", 1048576},
             {bob_sv + "Small.lua", 1023},
             {"WTF/Account/Carol/SavedVariables/Keep.lua", 1}}};
}

// A quiet run gets an empty string, so callers can append each line without asking. "{root}" stays
// in the text as a placeholder for the installation's path.
std::string file_line(const run_shape& s, const std::string& rel, const std::string& verb)
{
    return s.quiet ? "" : "{root}/" + rel + " " + verb + ".\n";
}

// Builds the part of the report between the head and the overview, in listing order. The account
// headings depend on accounts and not on quiet, so a quiet run still shows them.
std::string files_of_the_run(const run_shape& s)
{
    // The shape has no flag for a dry run, so the verb tells: "would be deleted" and "would be
    // moved to trash" start with "would", "deleted" does not.
    bool dry = s.verb.rfind("would", 0) == 0;
    std::string out = s.accounts ? "\nProcessing account: Alice...\n" : "";
    out += file_line(s, alice_sv + "Almost.lua", s.verb);
    // Three outcomes: without the keep rule the file is swept like the others, with it a dry run
    // says "kept", and a real run prints nothing.
    if (!s.keep_base)
        out += file_line(s, alice_sv + "Base_Options.lua", s.verb);
    else if (dry)
        out += file_line(s, alice_sv + "Base_Options.lua", "kept");
    out += file_line(s, alice_sv + "Leftover.lua", s.verb);
    out += file_line(s, alice_sv + "OldTracker.lua", s.verb);
    if (s.backups)
        out += file_line(s, alice_sv + "OldTracker.lua.bak", s.verb);
    out += s.accounts ? "\nProcessing account: Bob...\n" : "";
    out += file_line(s, bob_deep_sv + "OLDTRACKER.lua", s.verb);
    out += file_line(s, bob_sv + "Mib.lua", s.verb);
    out += file_line(s, bob_sv + "Small.lua", s.verb);
    // Nothing follows this heading, because Carol's one file belongs to an installed add-on.
    out += s.accounts ? "\nProcessing account: Carol...\n" : "";
    return out;
}

// Reads only keep_base and backups, so rows that differ in verb or quiet can pass an empty shape.
std::string overview_of(const run_shape& s)
{
    // Almost is one byte short of 1 MiB but rounds up to "1.0 MiB", while 1023 bytes stay bytes.
    // OldTracker adds 1000 and 24 across both spellings to exactly 1.0 KiB; the backup's 10 more
    // make 1034, which still rounds to 1.0.
    return std::string("\nOrphans by add-on:\n  Almost: 1 file in 1 account, 1.0 MiB\n") +
           (s.keep_base ? "" : "  Base_Options: 1 file in 1 account, 5 bytes\n") +
           "  Leftover: 1 file in 1 account, 1 byte\n  Mib: 1 file in 1 account, 1.0 MiB\n" +
           (s.backups ? "  OldTracker: 3 files in 2 accounts, 1.0 KiB\n"
                      : "  OldTracker: 2 files in 2 accounts, 1.0 KiB\n") +
           "  Small: 1 file in 1 account, 1023 bytes\n";
}

// The orphans of a run without -b and without a keep rule, hence no OldTracker.lua.bak. A real run
// with either option needs a set of its own.
const std::set<std::string>& every_orphan()
{
    static const std::set<std::string> orphans = {alice_sv + "Almost.lua",       alice_sv + "Base_Options.lua",
                                                  alice_sv + "Leftover.lua",     alice_sv + "OldTracker.lua",
                                                  bob_deep_sv + "OLDTRACKER.lua", bob_sv + "Mib.lua",
                                                  bob_sv + "Small.lua"};
    return orphans;
}

namespace {

// The two add-ons are Keep and Base_Core, the ones decide_tree installs.
const std::string head = report_banner + "2 addons found.\n" + accounts_start;

// A row of the table below: a command line over the installation, and
// what its report says.
struct overview_row {
    const char* name;
    std::vector<std::string> args;
    // Also the source from which make_cases learns which deletions the report names.
    std::string out;
    // The files gone afterwards, named or not.
    std::set<std::string> gone;
};

// The shapes are filled by position: verb, backups, keep_base, quiet. They must agree with the
// row's options, as nothing derives one from the other. Carol's row writes out its report by hand
// because files_of_the_run covers all three accounts.
const overview_row overview_rows[] = {
    {"DryRun", {"-n", "-g"},
     head + files_of_the_run({"would be deleted"}) + overview_of({}) + "7 files would be deleted.\n", {}},
    {"RealRunCountsWhatItDeleted", {"--by-addon"},
     head + files_of_the_run({"deleted"}) + overview_of({}) + "7 files deleted.\n", every_orphan()},
    {"BackupsCountAsFilesOfTheirAddon", {"-n", "-b", "-g"},
     head + files_of_the_run({"would be deleted", true}) + overview_of({"", true}) + "8 files would be deleted.\n",
     {}},
    {"KeptFilesAreNotInIt", {"-n", "-k", "base_*", "-g"},
     head + files_of_the_run({"would be deleted", false, true}) + overview_of({"", false, true}) +
         "6 files would be deleted.\n1 files kept.\n",
     {}},
    {"QuietKeepsTheOverview", {"-q", "-g"},
     head + files_of_the_run({"deleted", false, false, true}) + overview_of({}) + "7 files deleted.\n",
     every_orphan()},
    {"TrashWording", {"-n", "-t", "-g"},
     head + files_of_the_run({"would be moved to trash"}) + overview_of({}) + "7 files would be moved to trash.\n",
     {}},
    {"NoFileCountedNoOverview", {"-g", "-a", "Carol"}, head + "\nProcessing account: Carol...\n0 files deleted.\n", {}},
    {"WithoutTheOptionNoOverview", {"-n"},
     head + files_of_the_run({"would be deleted"}) + "7 files would be deleted.\n", {}},
};

std::vector<run_case> make_cases()
{
    std::vector<run_case> cases;
    for (const overview_row& row : overview_rows) {
        // Files that go without a line in the report. In the quiet row no file is named, so all
        // seven land here; in the "--by-addon" row each has its line and the set stays empty.
        std::set<std::string> quietly_gone;
        const std::set<std::string> named = reported_deleted(row.out);
        for (const std::string& gone : row.gone) {
            if (named.count(gone) == 0)
                quietly_gone.insert(gone);
        }
        std::vector<runner_skip> skips;
        // Looks for the short spelling only, so a trash row has to say "-t" to be skipped under
        // Wine.
        if (std::find(row.args.begin(), row.args.end(), "-t") != row.args.end())
            skips.push_back({runner::wine, "Wine's shell has no Recycle Bin, so --trash is refused there before any run"});
        // Every row expects an empty error output and status 0.
        cases.push_back({row.name, decide_tree(), row.args, no_fault{}, row.out, "", 0, {}, quietly_gone, {}, skips});
    }
    return cases;
}

} // namespace

// Built on the first call and then shared. That call must come after this file's own statics are
// initialised, since make_cases reads overview_rows.
const std::vector<run_case>& overview_cases()
{
    static const std::vector<run_case> cases = make_cases();
    return cases;
}
