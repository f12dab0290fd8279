// The report: what the run tells of itself. The sweep and the run hand it
// facts (facts.h), never sentences: the report counts them (the summary's
// tally, the overview by add-on) and hands each, as one call, to the form
// it picked when it was made (form.h): the lines for people (human.cpp) or
// JSON Lines for programs (json_lines.cpp). Both write through its writer
// (writer.h), which alone decides when text goes out and when a failed
// write stops the run. Everything above calls these; nothing here calls up.
//
// The report is the record of what was deleted: in a run that deletes, the
// line of each fact has been written whole when the call returns.
#pragma once

#include "fs/fs.h"
#include "report/facts.h"
#include "report/form.h"
#include "report/human.h"
#include "report/json_lines.h"
#include "report/overview.h"
#include "report/writer.h"
#include "settings/settings.h"

#include <cstdint>
#include <variant>

// The two forms a report may take; it holds the one it picked.
using report_forms = std::variant<human_form, json_form>;

// What a report holds: the settings of its pass (never a copy), what it
// counted, its writer and its form.
struct report_state {
    // The state of a report of the pass run with pass (its settings), its
    // form the one they ask for.
    explicit report_state(const run_settings& pass);
    report_state(const report_state&) = delete;
    report_state& operator=(const report_state&) = delete;

    const run_settings& settings;
    run_tally tally;
    // With --by-addon, each file removed (in a dry run, that would be),
    // by add-on.
    addon_overview overview;
    // The account folders reported so far: the overview tells them apart
    // by number.
    std::uint64_t accounts = 0;
    report_writer writer;
    // The form chosen, with what it keeps (the JSON form its sink) ...
    report_forms forms;
    // ... and the one every fact is handed to.
    report_form& form;
};

// One pass's report. The run makes it and hands it down by reference to
// everything that reports; only the calls below read or write what it
// holds. It holds no process-wide state: a process may make one after
// another (the tests of the fake seam do), each starting from nothing.
class report {
public:
    // A report of the pass run with settings, which must outlive it: the
    // counts at zero, nothing broken, each stream escaped when it is a
    // terminal.
    explicit report(const run_settings& settings);
    // A report in the default settings, for what is said while the command
    // line is being read (a refusal, running out of memory) and for the
    // help and the version.
    report();
    report(const report&) = delete;
    report& operator=(const report&) = delete;

private:
    // report.cpp's own way in; nothing outside the report has one.
    friend struct report_inside;
    report_state state_;
};

// Every problem line written to standard error so far; any makes the exit
// status 1.
int report_problems(const report& r);
// True once a write to standard output has failed ("Cannot write report" is
// then on standard error), a stop signal cut one short ("Interrupted"), or
// the reader of a dry run's report went away (nothing said): the run must
// stop.
bool report_broken(const report& r);
// True when the run must stop only because the reader of a dry run, the
// help or the version went away: its exit status is that of the problem
// lines written before.
bool report_reader_gone(const report& r);
// True when the report counts the size of each file removed (the overview
// by add-on): the sweep then reads it, while the file is still there.
bool report_counts_sizes(const report& r);
// Sends what standard output holds; false (and the problem reported) when
// the report is broken.
bool finish_report(report& r);

// A pass begins in the installation whose start listing this is, its
// start-up checks passed (the banner).
void report_begin(report& r, const listing* installation);
// The add-on index: the add-ons directory could not be listed ...
void report_no_addons_found(report& r);
// ... or the count of add-ons it holds ...
void report_addon_count(report& r, int count);
// ... or none, memory having run out.
void report_line_end(report& r);
void report_searching_accounts(report& r);
void report_no_accounts_found(report& r);
// An account folder is processed: the files after it are its.
void report_account(report& r, const char* name);
// What became of one orphan (or, with a keep pattern, was spared): counted
// and told. Throws std::bad_alloc (the overview), after its line.
void report_file(report& r, const file_fact& fact);
// A problem: told on standard error, counted, and the exit status is 1.
void report_problem(report& r, const problem_fact& fact);
// The overview by add-on (--by-addon), before the summary: a blank line,
// "Orphans by add-on:" and a line per add-on; nothing when it is empty or
// not asked for. Throws std::bad_alloc.
void report_overview(report& r);
void report_summary(report& r);
// The question of --interactive, on standard error and not a problem line,
// after what standard output holds, sent out at once and with no line end:
// "Delete N files? [y/N] ", where a person sees it also when the report
// goes to a file. False when it could not be written whole (a broken
// report included): then nobody was asked.
bool report_question(report& r, int count);
// How the wait for the answer ended: a line read, or none (the input
// ended, a read failed, a stop signal came).
void report_answer(report& r, const answer_fact& fact);
// The answer was not yes: nothing was deleted (or moved to the trash).
void report_nothing_deleted(report& r);
// The run was stopped by a signal; said once, however often asked.
void report_interrupted(report& r);
// The run ends with this exit status: nothing more is reported. False
// when telling it broke the report just now (the JSON form's end record
// could not be written, said as any failed write is): the exit status is
// then that of a run that stopped.
bool report_end(report& r, int status);

// The command line's own texts (run/help.cpp words them), written as they
// are through the report's writer. From now on standard output carries
// what ("help", "version"): a reader that goes away ends it without a
// word, any other failed write says "Cannot write help".
void report_answering(report& r, const char* what);
// Text to standard output.
void report_text(report& r, const char* text);
// The command line was refused: "varsweep: ", the words (shown as names
// are, without a line end), a line end and then after, on standard error
// at once; no problem line.
void report_refusal(report& r, const char* words, const char* after);
