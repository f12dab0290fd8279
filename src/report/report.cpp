#include "report/report.h"

#include "report/human.h"
#include "report/json_lines.h"

#include <cstring>

// Each fact is counted here and then handed to the wording of the report's
// form: the one place a form is chosen. The JSON form writes its records on
// standard output, and has the human wording write the lines of standard
// error beside them: each problem line, never the question.
struct report_inside {
    static report_state& of(report& r) { return r.state_; }
    static const report_state& of(const report& r) { return r.state_; }
};

namespace {

// The settings of a report made before the command line is read.
const run_settings default_settings{};

bool is_removal(file_outcome outcome)
{
    return outcome == file_outcome::removed || outcome == file_outcome::would_remove ||
           outcome == file_outcome::trashed || outcome == file_outcome::would_trash;
}

void count_file(run_tally& tally, file_outcome outcome)
{
    if (is_removal(outcome))
        ++tally.removed;
    else if (outcome == file_outcome::kept)
        ++tally.kept;
    else if (stays_put(outcome))
        ++tally.files_not_removed;
}

void count_problem(run_tally& tally, problem_kind kind)
{
    switch (kind) {
    case problem_kind::accounts_unreadable:
    case problem_kind::directory_unreadable:
    case problem_kind::directory_too_long:
    case problem_kind::directory_name_unusable:
    case problem_kind::directory_replaced:
        ++tally.directories_skipped;
        break;
    case problem_kind::file_too_long:
    case problem_kind::file_name_unusable:
        ++tally.files_not_removed;
        break;
    default:
        break;
    }
}

} // namespace

report::report(const run_settings& settings) : state_{settings, {}, {}, 0, report_writer(settings), {}}
{
    json_start(state_.json, settings);
}

report::report() : report(default_settings) {}

int report_problems(const report& r)
{
    return report_inside::of(r).writer.problems();
}

bool report_broken(const report& r)
{
    return report_inside::of(r).writer.broken();
}

bool report_reader_gone(const report& r)
{
    return report_inside::of(r).writer.reader_gone();
}

bool report_counts_sizes(const report& r)
{
    return report_inside::of(r).settings.by_addon;
}

bool finish_report(report& r)
{
    return report_inside::of(r).writer.finish();
}

void report_begin(report& r, const listing* installation)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        // The banner names no directory: the run's lines name their paths.
        (void)installation;
        human_begin(s.writer, s.settings);
        break;
    case report_format::json:
        json_begin(s.writer, s.json, s.settings, installation);
        break;
    }
}

void report_no_addons_found(report& r)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_no_addons_found(s.writer, s.settings);
        break;
    case report_format::json:
        break;
    }
}

void report_addon_count(report& r, int count)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_addon_count(s.writer, s.settings, count);
        break;
    case report_format::json:
        json_addon_count(s.writer, s.json, count);
        break;
    }
}

void report_line_end(report& r)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_line_end(s.writer, s.settings);
        break;
    case report_format::json:
        break;
    }
}

void report_searching_accounts(report& r)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_searching_accounts(s.writer, s.settings);
        break;
    case report_format::json:
        break;
    }
}

void report_no_accounts_found(report& r)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_no_accounts_found(s.writer, s.settings);
        break;
    case report_format::json:
        break;
    }
}

void report_account(report& r, const char* name)
{
    report_state& s = report_inside::of(r);
    ++s.accounts;
    switch (s.settings.format) {
    case report_format::human:
        human_account(s.writer, s.settings, name);
        break;
    case report_format::json:
        json_account(s.writer, s.json, name);
        break;
    }
}

void report_file(report& r, const file_fact& fact)
{
    report_state& s = report_inside::of(r);
    count_file(s.tally, fact.outcome);
    bool broken_before = s.writer.broken();
    switch (s.settings.format) {
    case report_format::human:
        human_file(s.writer, s.settings, fact);
        break;
    case report_format::json:
        // A file that stays where it was is a problem line on standard
        // error, and one record.
        if (stays_put(fact.outcome))
            human_file(s.writer, s.settings, fact);
        json_file(s.writer, s.json, s.settings, fact);
        break;
    }
    // The line of a file removed broke the report (a failed write, a stop
    // signal's grace run out, memory for its record): its reader may not
    // have it, so standard error names the file.
    bool removed = fact.outcome == file_outcome::removed || fact.outcome == file_outcome::trashed;
    if (removed && !broken_before && s.writer.broken())
        human_line_lost(s.writer, fact);
    // Counted after the line: the line is the record of the deletion, and
    // counting may run out of memory.
    if (s.settings.by_addon && is_removal(fact.outcome))
        s.overview.add(fact.addon.data(), fact.addon.size(), s.accounts, fact.size.value_or(0));
}

void report_problem(report& r, const problem_fact& fact)
{
    report_state& s = report_inside::of(r);
    count_problem(s.tally, fact.kind);
    switch (s.settings.format) {
    case report_format::human:
        human_problem(s.writer, fact);
        break;
    case report_format::json:
        human_problem(s.writer, fact);
        json_problem(s.writer, s.json, fact);
        break;
    }
}

void report_overview(report& r)
{
    report_state& s = report_inside::of(r);
    if (!s.settings.by_addon)
        return;
    switch (s.settings.format) {
    case report_format::human:
        human_overview(s.writer, s.overview);
        break;
    case report_format::json:
        json_overview(s.writer, s.json, s.overview);
        break;
    }
}

void report_summary(report& r)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_summary(s.writer, s.settings, s.tally);
        break;
    case report_format::json:
        json_summary(s.writer, s.json, s.settings, s.tally);
        break;
    }
}

bool report_question(report& r, int count)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        return human_question(s.writer, s.settings, count);
    case report_format::json:
        return json_question(s.writer, s.json, s.settings, count);
    }
    return false;
}

void report_answer(report& r, const answer_fact& fact)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_answer(s.writer, fact);
        break;
    case report_format::json:
        json_answer(s.writer, s.json, fact);
        break;
    }
}

void report_nothing_deleted(report& r)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        human_nothing_deleted(s.writer, s.settings);
        break;
    case report_format::json:
        // The answer's record says it.
        break;
    }
}

void report_interrupted(report& r)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        s.writer.interrupted();
        break;
    case report_format::json:
        json_interrupted(s.writer, s.json);
        break;
    }
}

bool report_end(report& r, int status)
{
    report_state& s = report_inside::of(r);
    switch (s.settings.format) {
    case report_format::human:
        // No line for the end: the last line and the exit status say how
        // the run ended.
        break;
    case report_format::json:
        return json_end(s.writer, s.json, status);
    }
    return true;
}

void report_answering(report& r, const char* what)
{
    report_inside::of(r).writer.answering(what);
}

void report_text(report& r, const char* text)
{
    report_writer& w = report_inside::of(r).writer;
    w.put_text(report_channel::out, text);
    w.end_out();
}

void report_refusal(report& r, const char* words, const char* after)
{
    report_writer& w = report_inside::of(r).writer;
    w.put_text(report_channel::err, "varsweep: ");
    w.put_shown(report_channel::err, words, std::strlen(words));
    w.put(report_channel::err, "\n", 1);
    w.err_text(after);
}
