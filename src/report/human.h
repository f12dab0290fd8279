// The report for people: the words of every line the report writes, one
// function per fact (facts.h), each putting its text through the writer.
// report.cpp calls these where its settings ask for the human form; they
// count nothing (the report does) and decide nothing of when text goes out
// (the writer does).
//
// Standard output carries the run's story (banner, counts, accounts, a line
// per file, the summary); standard error carries each problem, one line
// each, and the question of --interactive.
#pragma once

#include "report/facts.h"
#include "report/writer.h"
#include "settings/settings.h"

#include <cstddef>

class addon_overview;

// "Varsweep vX.Y", a blank line and "Loading addons...  ", left open for
// the count.
void human_begin(report_writer& w, const run_settings& settings);
void human_no_addons_found(report_writer& w, const run_settings& settings);
void human_addon_count(report_writer& w, const run_settings& settings, int count);
// The banner's line ended, for a run that stops before the count.
void human_line_end(report_writer& w, const run_settings& settings);
void human_searching_accounts(report_writer& w, const run_settings& settings);
void human_no_accounts_found(report_writer& w, const run_settings& settings);
void human_account(report_writer& w, const run_settings& settings, const char* name);
// The line of a file: on standard output what was (or would be) removed,
// and in a dry run what was kept, unless quiet; on standard error why it
// could not be.
void human_file(report_writer& w, const run_settings& settings, const file_fact& fact);
void human_problem(report_writer& w, const problem_fact& fact);
// A file removed (deleted or moved to the trash) whose line, or record,
// could not be written whole: named in a problem line of its own, "PATH was
// deleted; its report line could not be written" (or "was moved to
// trash"), so that no removal goes untold.
void human_line_lost(report_writer& w, const file_fact& fact);

// One piece of a line: the tool's own words, or text from the disk or the
// command line, which a terminal is shown with its control characters as
// \xHH (shown).
struct line_piece {
    const char* text;
    std::size_t len;
    bool shown;
};

inline constexpr std::size_t human_line_pieces = 8;

// A line as its pieces, without its line end: what the line of a problem
// says, for the human report to write and for the JSON Lines report's
// "message". It copies no text: the pieces point into the fact's strings,
// the listings' paths and the tool's own words.
struct human_line {
    line_piece pieces[human_line_pieces];
    std::size_t count = 0;

    human_line& words(const char* text);
    human_line& shown(const char* text);
    // The path as one string: the listing's path, a separator and the
    // entry's name.
    human_line& path(const report_path& path);

private:
    human_line& add(const char* text, std::size_t len, bool shown);
};

// The line a problem is told by on standard error, without its line end.
human_line human_problem_line(const problem_fact& fact);
// A blank line, "Orphans by add-on:" and a line per add-on; nothing when it
// is empty. Throws std::bad_alloc.
void human_overview(report_writer& w, const addon_overview& overview);
// The count of files removed (or that would be), then of each other thing
// the run met, each only when it happened.
void human_summary(report_writer& w, const run_settings& settings, const run_tally& tally);
// "Delete N files? [y/N] " (one file: "1 file"; with the trash, "Move N
// files to the trash? [y/N] ") on standard error, after what standard
// output holds, with no line end; false when it could not be written
// whole (a broken report included).
bool human_question(report_writer& w, const run_settings& settings, int count);
// The question's words into text (size bytes): "Delete N files?", or with
// the trash "Move N files to the trash?"; their length, 0 when they do not
// fit.
std::size_t human_question_words(const run_settings& settings, int count, char* text, std::size_t size);
// Ends the question's line, where nothing echoed the answer's.
void human_answer(report_writer& w, const answer_fact& fact);
// The answer was not yes: nothing deleted, or with --trash nothing moved.
void human_nothing_deleted(report_writer& w, const run_settings& settings);
