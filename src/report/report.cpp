#include "report/report.h"

#include "report/form.h"
#include "report/human.h"
#include "report/json_lines.h"

#include <cstring>
#include <variant>

// Each fact is counted here and then handed, in one call, to the form the
// report picked when it was made. The JSON form writes its records on
// standard output, and has a human form write the lines of standard error
// beside them: each problem line, never the question.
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
    switch (outcome) {
    case file_outcome::removed:
        ++tally.deleted;
        break;
    case file_outcome::would_remove:
        ++tally.would_delete;
        break;
    case file_outcome::trashed:
        ++tally.trashed;
        break;
    case file_outcome::would_trash:
        ++tally.would_trash;
        break;
    case file_outcome::kept:
        ++tally.kept;
        break;
    case file_outcome::failed:
    case file_outcome::left_in_trash:
        ++tally.files_not_removed;
        break;
    case file_outcome::already_gone:
        break;
    }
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

// What the writer of a pass run with settings is told.
writer_flags writer_flags_of(const run_settings& settings)
{
    // Only a dry run may keep a block: a run that deletes sends each line
    // as it is made, so that its line is out before the next file is
    // touched. A run that deletes, and the dry run --interactive asks
    // after, leave a record that a gone reader cuts short: that stops the
    // run and says so. A plain dry run's reader may stop when it has read
    // enough.
    return {.may_keep_block = settings.dry_run,
            .quiet_when_reader_goes = settings.dry_run && settings.pass != run_pass::before_prompt};
}

// The form the settings ask for, writing through w: the one place the
// report's form is chosen.
report_forms form_for(const run_settings& settings, report_writer& w)
{
    switch (settings.format) {
    case report_format::json:
        return report_forms(std::in_place_type<json_form>, w, settings);
    case report_format::human:
        break;
    }
    return report_forms(std::in_place_type<human_form>, w, settings);
}

// The form held, as the interface every fact is handed to.
report_form& chosen(report_forms& forms)
{
    return std::visit([](report_form& form) -> report_form& { return form; }, forms);
}

} // namespace

report_state::report_state(const run_settings& pass)
    : settings(pass), writer(writer_flags_of(pass)), forms(form_for(pass, writer)), form(chosen(forms))
{
}

report::report(const run_settings& settings) : state_(settings) {}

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
    report_inside::of(r).form.begin(installation);
}

void report_no_addons_found(report& r)
{
    report_inside::of(r).form.no_addons_found();
}

void report_addon_count(report& r, int count)
{
    report_inside::of(r).form.addon_count(count);
}

void report_line_end(report& r)
{
    report_inside::of(r).form.line_end();
}

void report_searching_accounts(report& r)
{
    report_inside::of(r).form.searching_accounts();
}

void report_no_accounts_found(report& r)
{
    report_inside::of(r).form.no_accounts_found();
}

void report_account(report& r, const char* name)
{
    report_state& s = report_inside::of(r);
    ++s.accounts;
    s.form.account(name);
}

void report_file(report& r, const file_fact& fact)
{
    report_state& s = report_inside::of(r);
    count_file(s.tally, fact.outcome);
    bool broken_before = s.writer.broken();
    s.form.file(fact);
    // The line of a file removed broke the report (a failed write, a stop
    // signal's grace run out, memory for its record): its reader may not
    // have it, so standard error names the file.
    bool removed = fact.outcome == file_outcome::removed || fact.outcome == file_outcome::trashed;
    if (removed && !broken_before && s.writer.broken())
        s.form.line_lost(fact);
    // Counted after the line: the line is the record of the deletion, and
    // counting may run out of memory.
    if (s.settings.by_addon && is_removal(fact.outcome))
        s.overview.add(fact.addon.data(), fact.addon.size(), s.accounts, fact.size.value_or(0));
}

void report_problem(report& r, const problem_fact& fact)
{
    report_state& s = report_inside::of(r);
    count_problem(s.tally, fact.kind);
    s.form.problem(fact);
}

void report_overview(report& r)
{
    report_state& s = report_inside::of(r);
    if (s.settings.by_addon)
        s.form.overview(s.overview);
}

void report_summary(report& r)
{
    report_state& s = report_inside::of(r);
    s.form.summary(s.tally);
}

bool report_question(report& r, int count)
{
    return report_inside::of(r).form.question(count);
}

void report_answer(report& r, const answer_fact& fact)
{
    report_inside::of(r).form.answer(fact);
}

void report_nothing_deleted(report& r)
{
    report_inside::of(r).form.nothing_deleted();
}

void report_interrupted(report& r)
{
    report_inside::of(r).form.interrupted();
}

bool report_end(report& r, int status)
{
    return report_inside::of(r).form.end(status);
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
