#include "report/json_lines.h"

#include "fs/fs.h"
#include "report/human.h"
#include "report/overview.h"
#include "version.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr report_channel out = report_channel::out;

// Memory for a record ran out: said as memory running out anywhere else,
// and the run stops, since the record it owes cannot be written.
void out_of_memory(report_writer& w)
{
    human_problem(w, {.kind = problem_kind::out_of_memory});
    w.give_up_out();
}

// Encodes record into the sink's line; false when memory ran out (said).
bool encoded(report_writer& w, json_sink& sink, const json_record& record)
{
    if (json_encode(record, sink.line) == json_status::written)
        return true;
    out_of_memory(w);
    return false;
}

// Puts one record on standard output; it goes out now unless the writer
// keeps a block.
void emit(report_writer& w, json_sink& sink, const json_record& record)
{
    if (!encoded(w, sink, record))
        return;
    w.put(out, sink.line.bytes(), sink.line.size());
    w.end_out();
}

// The bytes of a human line into text, its pieces as they are, with no
// terminal's escaping: the record's own escaping keeps controls out of the
// stream. Throws std::bad_alloc.
void line_text(const human_line& line, std::string& text)
{
    text.clear();
    for (std::size_t i = 0; i < line.count; ++i)
        text.append(line.pieces[i].text, line.pieces[i].len);
}

const char* action_of(file_outcome outcome)
{
    switch (outcome) {
    case file_outcome::removed:
        return "deleted";
    case file_outcome::would_remove:
        return "would_delete";
    case file_outcome::trashed:
        return "trashed";
    case file_outcome::would_trash:
        return "would_trash";
    case file_outcome::kept:
        return "kept";
    case file_outcome::failed:
        return "failed";
    case file_outcome::left_in_trash:
        return "left_in_trash";
    case file_outcome::already_gone:
        break;
    }
    return nullptr;
}

// The reason and, where the system gave one, its code.
void add_reason(json_record& r, const report_reason& reason, errno_name& name)
{
    if (reason.text == nullptr)
        return;
    r.string("reason", reason.text);
    if (reason.code != 0)
        add_error_code(r, "code", reason.code, name);
}

// The problem record of the writer's own "Cannot write report" line.
void failure_record(json_record& r, const report_reason& reason, std::string& message, errno_name& name)
{
    message = std::string("Cannot write report: ") + reason.text;
    r.data("message", message.data(), message.size());
    add_reason(r, reason, name);
}

// For each fact: a record made and put out, memory running out said.
template <class Make>
void guarded(report_writer& w, Make make)
{
    try {
        make();
    } catch (const std::bad_alloc&) {
        out_of_memory(w);
    }
}

} // namespace

json_form::json_form(report_writer& w, const run_settings& settings) : w_(w), settings_(settings), lines_(w, settings)
{
    // The pass after the prompt goes on with the stream its dry run began.
    sink_.begun = settings.pass == run_pass::after_prompt;
}

void json_form::begin(const listing* installation)
{
    sink_.begun = true;
    json_record r("begin");
    r.integer("format", 1)
        .string("version", VARSWEEP_VERSION_TEXT)
        .data("installation", listing_path(installation), listing_path_len(installation))
        .boolean("dry_run", settings_.dry_run)
        .string("action", settings_.trash ? "trash" : "delete");
    emit(w_, sink_, r);
}

void json_form::no_addons_found() {}

void json_form::addon_count(int count)
{
    json_record r("addons");
    r.integer("count", count);
    emit(w_, sink_, r);
}

void json_form::line_end() {}

void json_form::searching_accounts() {}

void json_form::no_accounts_found() {}

void json_form::account(const char* name)
{
    json_record r("account");
    r.data("name", name);
    emit(w_, sink_, r);
}

void json_form::file(const file_fact& fact)
{
    bool stays = stays_put(fact.outcome);
    // A file that stays where it was is a problem line on standard error,
    // and one record.
    if (stays)
        lines_.file(fact);
    const char* action = action_of(fact.outcome);
    if (action == nullptr)
        return;
    // -q leaves out the record of each file as it leaves out its line; a
    // file that stays is a problem line in the human report, which -q keeps.
    if (settings_.quiet && !stays)
        return;
    guarded(w_, [&] {
        line_text(human_line().path(fact.path), sink_.path);
        errno_name name{};
        json_record r("file");
        r.string("action", action)
            .data("path", sink_.path.data(), sink_.path.size())
            .data("addon", fact.addon.data(), fact.addon.size())
            .data("account", fact.account != nullptr ? fact.account : "");
        bool in_trash = fact.outcome == file_outcome::trashed || fact.outcome == file_outcome::left_in_trash;
        if (in_trash && fact.trash_path != nullptr)
            r.data("trash_path", fact.trash_path);
        if (fact.size)
            r.integer("size", static_cast<std::int64_t>(*fact.size));
        if (stays)
            add_reason(r, fact.reason, name);
        emit(w_, sink_, r);
    });
}

void json_form::problem(const problem_fact& fact)
{
    lines_.problem(fact);
    // Before the pass begins (the start-up checks) standard output stays
    // empty: the line on standard error is all.
    if (!sink_.begun)
        return;
    guarded(w_, [&] {
        std::string message;
        line_text(human_problem_line(fact), message);
        bool has_path = fact.path.dir != nullptr || fact.path.text != nullptr;
        if (has_path)
            line_text(human_line().path(fact.path), sink_.path);
        errno_name name{};
        json_record r("problem");
        r.data("message", message.data(), message.size());
        if (has_path)
            r.data("path", sink_.path.data(), sink_.path.size());
        if (fact.pattern != nullptr)
            r.data("pattern", fact.pattern);
        add_reason(r, fact.reason, name);
        emit(w_, sink_, r);
    });
}

void json_form::line_lost(const file_fact& fact)
{
    lines_.line_lost(fact);
}

void json_form::overview(const addon_overview& overview)
{
    for (const auto& [folded, share] : overview.shares()) {
        json_record r("addon");
        r.data("name", share.spelling.data(), share.spelling.size())
            .integer("files", static_cast<std::int64_t>(share.files))
            .integer("accounts", static_cast<std::int64_t>(share.accounts))
            .integer("bytes", static_cast<std::int64_t>(share.bytes));
        emit(w_, sink_, r);
    }
}

void json_form::summary(const run_tally& tally)
{
    json_record r("summary");
    r.integer("deleted", tally.deleted)
        .integer("would_delete", tally.would_delete)
        .integer("trashed", tally.trashed)
        .integer("would_trash", tally.would_trash)
        .integer("kept", tally.kept)
        .integer("failed", tally.files_not_removed)
        .integer("skipped_directories", tally.directories_skipped);
    emit(w_, sink_, r);
}

bool json_form::question(int count)
{
    char text[96];
    if (human_question_words(settings_, count, text, sizeof text) == 0)
        return false;
    json_record r("question");
    r.integer("count", count).string("text", text);
    emit(w_, sink_, r);
    // Out before the wait for the answer, also from a dry run that keeps a
    // block.
    w_.send_out();
    return !w_.broken();
}

void json_form::answer(const answer_fact& fact)
{
    // A record for a line that was read, and none where nothing was: the
    // stream then goes on from the question (an Interrupted problem, end).
    if (!fact.line_read)
        return;
    json_record r("answer");
    r.boolean("yes", fact.yes);
    emit(w_, sink_, r);
}

void json_form::nothing_deleted() {}

void json_form::interrupted()
{
    bool said_before = w_.interrupted_said();
    w_.interrupted();
    // Said from inside a write a stop signal cut short, standard output
    // takes nothing more; said now, the record follows the line.
    if (said_before || !sink_.begun || w_.broken())
        return;
    json_record r("problem");
    r.data("message", "Interrupted");
    emit(w_, sink_, r);
    sink_.interrupt_told = true;
}

bool json_form::end(int status)
{
    if (!sink_.begun)
        return true;
    json_record end("end");
    // The status as the process ends with it: on Windows a stop's is an
    // NTSTATUS (0xC000013A), which an int holds as a negative number.
    end.integer("status", static_cast<std::uint32_t>(status));
    if (!w_.broken()) {
        if (!encoded(w_, sink_, end))
            return false;
        w_.put(out, sink_.line.bytes(), sink_.line.size());
        w_.send_out();
        return !w_.broken();
    }
    // Standard output failed: where it takes lines again, the stream says
    // why it stopped and how the run ended, each record whole or not at all.
    if (!w_.out_failed())
        return true;
    guarded(w_, [&] {
        std::string message;
        errno_name name{};
        json_record failure("problem");
        failure_record(failure, reason_of(w_.out_error()), message, name);
        if (!encoded(w_, sink_, failure) || !w_.out_after_failure(sink_.line.bytes(), sink_.line.size()))
            return;
        if (w_.interrupted_said() && !sink_.interrupt_told) {
            json_record interrupted("problem");
            interrupted.data("message", "Interrupted");
            if (!encoded(w_, sink_, interrupted) || !w_.out_after_failure(sink_.line.bytes(), sink_.line.size()))
                return;
        }
        if (encoded(w_, sink_, end))
            w_.out_after_failure(sink_.line.bytes(), sink_.line.size());
    });
    return true;
}
