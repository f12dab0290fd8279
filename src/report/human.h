// The report for people (human_form): the words of every line the report
// writes, one call per fact (form.h), each putting its text through the
// writer. The report picks it when its settings ask for the lines for
// people; the JSON form has one write the lines of standard error beside
// its records. It counts nothing (the report does) and decides nothing of
// when text goes out (the writer does).
//
// Standard output carries the run's story (banner, counts, accounts, a line
// per file, the summary); standard error carries each problem, one line
// each, and the question of --interactive.
#pragma once

#include "report/facts.h"
#include "report/form.h"
#include "report/writer.h"
#include "settings/settings.h"

#include <cstddef>

class addon_overview;

class human_form final : public report_form {
public:
    // The form of a pass run with settings, writing through w; both must
    // outlive it.
    human_form(report_writer& w, const run_settings& settings) : w_(w), settings_(settings) {}

    // "Varsweep vX.Y", a blank line and "Loading addons...  ", left open
    // for the count.
    void begin(const listing* installation) override;
    void no_addons_found() override;
    void addon_count(int count) override;
    // The banner's line ended, for a run that stops before the count.
    void line_end() override;
    void searching_accounts() override;
    void no_accounts_found() override;
    void account(const char* name) override;
    // The line of a file: on standard output what was (or would be)
    // removed, and in a dry run what was kept, unless quiet; on standard
    // error why it could not be.
    void file(const file_fact& fact) override;
    void problem(const problem_fact& fact) override;
    // "PATH was deleted; its report line could not be written" (or "was
    // moved to trash") on standard error.
    void line_lost(const file_fact& fact) override;
    // A blank line, "Orphans by add-on:" and a line per add-on; nothing
    // when it is empty. Throws std::bad_alloc.
    void overview(const addon_overview& overview) override;
    // The count of files removed (or that would be), then of each other
    // thing the run met, each only when it happened.
    void summary(const run_tally& tally) override;
    // "Delete N files? [y/N] " (one file: "1 file"; with the trash, "Move N
    // files to the trash? [y/N] ") on standard error, after what standard
    // output holds, with no line end; false when it could not be written
    // whole (a broken report included).
    bool question(int count) override;
    // Ends the question's line, where nothing echoed the answer's.
    void answer(const answer_fact& fact) override;
    // "Nothing deleted.", or with --trash "Nothing moved to trash.".
    void nothing_deleted() override;
    // "Interrupted" on standard error, after what standard output holds.
    void interrupted() override;
    // No line for the end: the last line and the exit status say how the
    // run ended.
    bool end(int status) override;

private:
    report_writer& w_;
    const run_settings& settings_;
};

// The line of a problem on standard error, as the human form writes it (for
// the JSON form, which writes it beside the problem's record, also when
// memory for the record ran out).
void human_problem(report_writer& w, const problem_fact& fact);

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
// The question's words into text (size bytes): "Delete N files?", or with
// the trash "Move N files to the trash?"; their length, 0 when they do not
// fit.
std::size_t human_question_words(const run_settings& settings, int count, char* text, std::size_t size);
