// The console report: every line varsweep writes, and the counts behind its
// summary. Everything above calls these; nothing here calls up.
//
// Standard output carries the run's story (banner, counts, accounts, a line
// per file, the summary); standard error carries each problem, one line
// each, standard output sent first so that the two keep their order in one
// file. The report is the record of what was deleted: in a run that deletes,
// each call's text has been written whole (the system took every byte) when
// the call returns, to a terminal, pipe, file or device alike; only a dry
// run to a file or device keeps a block. On a terminal every line shows
// control characters (C0, DEL, C1) as \xHH; elsewhere bytes stay as they are.
#pragma once

#include <cstddef>

class addon_overview;

// How the report words a run; set once, before the first line.
struct report_style {
    // "would be deleted" rather than "deleted".
    bool dry_run = false;
    // "moved to trash" rather than "deleted".
    bool trash = false;
    // No line per file.
    bool quiet = false;
    // The real run after a yes at the prompt (--interactive): the dry run
    // before it told the story, so no banner, add-on count, account lines or
    // "No ... found." lines; its file lines, summary and problems stay.
    bool after_prompt = false;
};

// What the run did, counted where it is reported: the one place these
// numbers live.
struct run_tally {
    // Orphans deleted (moved to the trash; in a dry run, that would be).
    int removed = 0;
    // Orphans spared by a keep rule.
    int kept = 0;
    // Problem lines that name a file: it stays where it was.
    int files_not_removed = 0;
    // Problem lines that name a directory: nothing below it was looked at.
    int directories_skipped = 0;
    // Every line written to standard error; any makes the exit status 1.
    int problems = 0;
};

// Starts a run's report: the style set, the counts at zero, nothing broken.
void start_report(const report_style& style);
const run_tally& report_tally();

// 1 once a write to standard output has failed ("Cannot write report" is
// then on standard error) or a stop signal cut one short ("Interrupted"):
// the run must stop.
int report_broken();
// Sends what standard output holds; 0 (and the problem reported) when the
// report is broken.
int finish_report();

// Standard output.
void report_banner();
void report_no_addons_found();
void report_addon_count(int count);
// The banner's line ended, for a run that stops before the count.
void report_line_end();
void report_searching_accounts();
void report_no_accounts_found();
void report_account(const char* name);
// A file of the directory at dir (dir_len characters) named name.
void report_removed(const char* dir, std::size_t dir_len, const char* name);
void report_kept(const char* dir, std::size_t dir_len, const char* name);
void report_summary();
// The overview by add-on (--by-addon), before the summary: a blank line,
// "Orphans by add-on:" and a line per add-on; nothing when it is empty.
void report_overview(const addon_overview& overview);
// The question of --interactive, sent out at once and with no line end:
// "Delete N files? [y/N] " (one file: "1 file"; with the trash, "Move N
// files to the trash? [y/N] ").
void report_prompt(int count);
// Ends the prompt's line where nothing echoed the answer's.
void report_line_after_prompt();
// The answer was not yes.
void report_nothing_deleted();
void report_version();
void report_help();

// Standard error.
void report_cannot_enter(const char* directory, int error);
void report_missing_addons_directory();
void report_missing_account_directory();
// candidates: the relative paths that answer, already joined with ", ".
void report_ambiguous_addons_directory(const char* candidates);
void report_ambiguous_account_directory(const char* candidates);
void report_unreadable_addons_directory();
void report_no_addons_installed();
void report_unreadable_account_directory();
void report_no_account_matches(const char* pattern);
void report_unreadable_directory(const char* path, int error);
// A path that does not fit the platform's limit: dir, a separator and name,
// as the one path that was meant (name may be null: dir is the path).
void report_directory_too_long(const char* dir, const char* name);
void report_file_too_long(const char* dir, const char* name);
void report_name_not_usable(const char* dir, const char* name, bool is_directory);
void report_cannot_remove(const char* dir, std::size_t dir_len, const char* name, int error);
void report_out_of_memory();
// Said once, however often asked.
void report_interrupted();
// The command line was refused: "varsweep: " and what was wrong (format and
// its arguments: one line, without its line end), then the usage line and
// where to read more. Throws std::bad_alloc.
void report_refused(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A directory that took a file's place went into the trash with the move and
// could not be moved back: trash_path is where it is now. Counted as a file
// not moved.
void report_cannot_move_back(const char* trash_path, int error);
