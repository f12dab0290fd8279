// The report for programs (--json, json_form): each fact (form.h) as one
// JSON Lines record on standard output, keys in the order doc/json-lines.md
// lists, put through the writer as the human lines are, so that the
// writer's rules hold for it unchanged (a record of a run that deletes is
// written whole before the call returns; a failed write stops the run). The
// report picks it where its settings ask for JSON; standard error keeps the
// human problem lines, which a human form of its own writes beside them.
//
// Nothing is written before the pass begins (its start-up checks passed):
// a run refused there keeps standard output empty.
#pragma once

#include "report/facts.h"
#include "report/form.h"
#include "report/human.h"
#include "report/json.h"
#include "report/writer.h"
#include "settings/settings.h"

#include <string>

class addon_overview;

// What the JSON form keeps for one pass's report.
struct json_sink {
    // The buffer each record is made in, kept from one to the next.
    json_line line;
    // The path of the record being made, kept from one to the next, so that
    // a file's record allocates no more than its line does.
    std::string path;
    // The stream has begun: this pass's begin record was written, or the
    // pass is the one after the prompt, whose dry run began it.
    bool begun = false;
    // The problem record of "Interrupted" was written.
    bool interrupt_told = false;
};

class json_form final : public report_form {
public:
    // The form of a pass run with settings, writing through w; both must
    // outlive it.
    json_form(report_writer& w, const run_settings& settings);

    void begin(const listing* installation) override;
    // No record: the count's record, or its absence, says it.
    void no_addons_found() override;
    void addon_count(int count) override;
    // No record: the human line it ends is not written.
    void line_end() override;
    void searching_accounts() override;
    void no_accounts_found() override;
    void account(const char* name) override;
    // The record of a file; with quiet, only of one that stays where it was
    // (failed, left in the trash), which is also a problem line on standard
    // error.
    void file(const file_fact& fact) override;
    // The problem line on standard error, and its record.
    void problem(const problem_fact& fact) override;
    // The human form's line on standard error: standard output is broken.
    void line_lost(const file_fact& fact) override;
    // A record per add-on of the overview.
    void overview(const addon_overview& overview) override;
    // The summary record: the counts of the tally, by outcome.
    void summary(const run_tally& tally) override;
    // The question's record, sent out at once.
    bool question(int count) override;
    // The answer record, only for a line that was read (fact.line_read).
    void answer(const answer_fact& fact) override;
    // No record: the answer's says it.
    void nothing_deleted() override;
    // "Interrupted" on standard error (the writer's), and its record where
    // standard output still takes it.
    void interrupted() override;
    // The end record with the exit status, sent out. Where a write to
    // standard output failed before, the problem record of that failure and
    // the end record are tried once more, where the stream still takes
    // them. False when writing the end record broke the report just now
    // (the failure is said): the status must then be worked out again.
    bool end(int status) override;

private:
    report_writer& w_;
    const run_settings& settings_;
    // The human form, for the lines of standard error beside the records.
    human_form lines_;
    json_sink sink_;
};
