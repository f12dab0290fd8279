// The report for programs (--json): each fact (facts.h) as one JSON Lines
// record on standard output, keys in the order doc/json-lines.md lists, put
// through the writer as the human lines are, so that the writer's rules
// hold for it unchanged (a record of a run that deletes is written whole
// before the call returns; a failed write stops the run). report.cpp calls
// these where its settings ask for the JSON form; standard error keeps the
// human problem lines, which report.cpp has human.cpp write beside them.
//
// Nothing is written before the pass begins (its start-up checks passed):
// a run refused there keeps standard output empty.
#pragma once

#include "report/facts.h"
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

// A sink for the pass run with settings.
void json_start(json_sink& sink, const run_settings& settings);

void json_begin(report_writer& w, json_sink& sink, const run_settings& settings, const listing* installation);
void json_addon_count(report_writer& w, json_sink& sink, int count);
void json_account(report_writer& w, json_sink& sink, const char* name);
// The record of a file; with quiet, only of one that stays where it was
// (failed, left in the trash), which the human report tells as a problem.
void json_file(report_writer& w, json_sink& sink, const run_settings& settings, const file_fact& fact);
void json_problem(report_writer& w, json_sink& sink, const problem_fact& fact);
// A record per add-on of the overview.
void json_overview(report_writer& w, json_sink& sink, const addon_overview& overview);
// The summary record: the counts of the report's tally, by outcome.
void json_summary(report_writer& w, json_sink& sink, const run_tally& tally);
// The question of --interactive, sent out at once; false when it could not
// be written (a broken report included): then nobody was asked.
bool json_question(report_writer& w, json_sink& sink, const run_settings& settings, int count);
// The answer record, only for a line that was read (fact.line_read).
void json_answer(report_writer& w, json_sink& sink, const answer_fact& fact);
// The run was stopped by a signal: "Interrupted" on standard error (the
// writer's), and its record where standard output still takes it.
void json_interrupted(report_writer& w, json_sink& sink);
// The end record with the exit status, sent out. Where a write to standard
// output failed before, the problem record of that failure and the end
// record are tried once more, where the stream still takes them. False when
// writing the end record broke the report just now (the failure is said):
// the status must then be worked out again.
bool json_end(report_writer& w, json_sink& sink, int status);
