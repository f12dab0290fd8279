// The console report: every line varsweep writes, and the counts behind its
// summary. Everything above calls these; nothing here calls up.
//
// Standard output carries the run's story (banner, counts, accounts, a line
// per file, the summary); standard error carries each problem, one line
// each, standard output sent first so that the two keep their order in one
// file, and the question of --interactive. The report is the record of what was deleted: in a run that deletes,
// each call's text has been written whole (the system took every byte) when
// the call returns, to a terminal, pipe, file or device alike; only a dry
// run to a file or device keeps a block. On a terminal every line shows
// control characters (C0, DEL, C1) as \xHH; elsewhere bytes stay as they are.
#pragma once

#include "fs/fs.h"

#include <cstddef>

class addon_overview;

// What the run does with each orphan and how much the report says of it:
// read from the command line once, then only read. The sweep acts on
// dry_run and trash, the report words its lines by all of it, and both read
// one value (the report by reference): the command line's, or the one a
// pass of --interactive was made with.
struct run_mode {
    // Report each orphan ("would be deleted"), touch nothing.
    bool dry_run = false;
    // Move orphans to the trash ("moved to trash") instead of deleting them.
    bool trash = false;
    // No line per file.
    bool quiet = false;
    // The real run after a yes at the prompt (--interactive): the dry run
    // before it told the story, so no banner, add-on count, account lines or
    // "No ... found." lines; its file lines, summary and problems stay.
    bool after_prompt = false;
    // The dry run of --interactive: the record the question rests on, so a
    // reader that goes away stops it as it stops a run that deletes.
    bool before_prompt = false;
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

// How much report text waits for its stream at most (a line longer than
// that goes out in pieces, still whole before the call that made it
// returns).
inline constexpr std::size_t report_block_size = 16 * 1024;

// Bytes of one standard stream waiting to go out.
struct report_stream {
    // 1 for standard output, 2 for standard error.
    int stream;
    // On a terminal control characters are shown as \xHH, so that a name
    // cannot recolour or rewrite the screen or split a line.
    bool escape;
    std::size_t used = 0;
    char bytes[report_block_size];
};

// One run's report. The run makes it and hands it down by reference to
// everything that reports; the calls below are the only ones that read or
// write its fields. It holds no process-wide state: a process may make one
// after another (the tests of the fake seam do), each starting from nothing.
struct report {
    // A report worded by mode, which must outlive it (the command line's
    // settings): the counts at zero, nothing broken, each stream escaped
    // when it is a terminal.
    explicit report(const run_mode& mode);
    // A report in the default wording, for what is said while the command
    // line is being read (a refusal, running out of memory).
    report();
    report(const report&) = delete;
    report& operator=(const report&) = delete;

    const run_mode& mode;
    run_tally tally;
    // Each piece of standard output goes out as it is made, rather than a
    // block at a time; see the constructor.
    bool out_by_line = true;
    // Standard output failed, or a signal cut a write to it short: nothing
    // more is written there, and the run must stop.
    bool out_broken = false;
    // What standard output carries, for the line that says it cannot be
    // written: "report", or "help" and "version" once those are asked for.
    const char* out_name = "report";
    // Where a reader that goes away is no problem (a dry run, the help, the
    // version: nothing is left unrecorded, the reader took what it wanted),
    // it ends the run without a word; see the constructor.
    bool quiet_when_reader_goes = false;
    // The reader went away where that is no problem: out_broken is set too.
    bool reader_gone = false;
    // A signal cut a write to standard error short: it is not tried again.
    bool err_cut = false;
    bool interrupted_said = false;
    report_stream out;
    report_stream err;
};

const run_tally& report_tally(const report& r);

// True once a write to standard output has failed ("Cannot write report" is
// then on standard error), a stop signal cut one short ("Interrupted"), or
// the reader of a dry run's report went away (nothing said): the run must
// stop.
bool report_broken(const report& r);
// True when the run must stop only because the reader of a dry run, the
// help or the version went away: its exit status is that of the problem
// lines written before.
bool report_reader_gone(const report& r);
// Sends what standard output holds; false (and the problem reported) when
// the report is broken.
bool finish_report(report& r);

// Standard output.
void report_banner(report& r);
void report_no_addons_found(report& r);
void report_addon_count(report& r, int count);
// The banner's line ended, for a run that stops before the count.
void report_line_end(report& r);
void report_searching_accounts(report& r);
void report_no_accounts_found(report& r);
void report_account(report& r, const char* name);
// A file of the directory at dir (dir_len characters) named name.
void report_removed(report& r, const char* dir, std::size_t dir_len, const char* name);
void report_kept(report& r, const char* dir, std::size_t dir_len, const char* name);
void report_summary(report& r);
// The overview by add-on (--by-addon), before the summary: a blank line,
// "Orphans by add-on:" and a line per add-on; nothing when it is empty.
void report_overview(report& r, const addon_overview& overview);
// The answer was not yes.
void report_nothing_deleted(report& r);
// The version line and the help text; a reader that goes away ends either
// without a word, any other failed write says "Cannot write version" or
// "Cannot write help".
void report_version(report& r);
void report_help(report& r);

// Standard error, and not a problem line: the question of --interactive,
// after what standard output holds, sent out at once and with no line end:
// "Delete N files? [y/N] " (one file: "1 file"; with the trash, "Move N
// files to the trash? [y/N] "), where a person sees it also when the report
// goes to a file. False when it could not be written whole (a broken report
// included): then nobody was asked.
bool report_prompt(report& r, int count);
// Ends the prompt's line, on standard error, where nothing echoed the
// answer's.
void report_line_after_prompt(report& r);

// Standard error.
void report_cannot_enter(report& r, const char* directory, fs_error error);
// The installation's path (as the dry run of --interactive printed it) no
// longer leads to the directory that run walked.
void report_installation_moved(report& r, const char* path);
void report_missing_addons_directory(report& r);
void report_missing_account_directory(report& r);
// candidates: the relative paths that answer, already joined with ", ".
void report_ambiguous_addons_directory(report& r, const char* candidates);
void report_ambiguous_account_directory(report& r, const char* candidates);
void report_unreadable_addons_directory(report& r);
void report_no_addons_installed(report& r);
void report_unreadable_account_directory(report& r);
// What an account pattern that matched no account folder did match: folders
// the run never takes for accounts, which the line names so that the user
// sees why a folder right there is not one.
enum class account_miss {
    nothing,
    // Links to folders only: the walk does not follow them.
    linked_folders,
    // Folders whose name begins with "." only: they are not the host's.
    dot_folders,
    linked_and_dot_folders,
};
void report_no_account_matches(report& r, const char* pattern, account_miss matched);
void report_unreadable_directory(report& r, const char* path, fs_error error);
// A path that does not fit the platform's limit: dir, a separator and name,
// as the one path that was meant (name may be null: dir is the path).
void report_directory_too_long(report& r, const char* dir, const char* name);
void report_file_too_long(report& r, const char* dir, const char* name);
void report_name_not_usable(report& r, const char* dir, const char* name, bool is_directory);
// reason: the words for why (error_text, or the trash's own).
void report_cannot_remove(report& r, const char* dir, std::size_t dir_len, const char* name, const char* reason);
void report_out_of_memory(report& r);
// Said once, however often asked.
void report_interrupted(report& r);
// The command line was refused: "varsweep: " and what was wrong (format and
// its arguments: one line, without its line end), then the usage line and
// where to read more. Throws std::bad_alloc.
void report_refused(report& r, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A directory that took a file's place went into the trash with the move and
// could not be moved back: trash_path is where it is now, reason the
// trash's words for why. Counted as a file not moved.
void report_cannot_move_back(report& r, const char* trash_path, const char* reason);
