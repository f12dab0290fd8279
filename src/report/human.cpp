#include "report/human.h"

#include "fs/fs.h"
#include "fs/process.h"
#include "report/overview.h"
#include "version.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char banner[] = "Varsweep v" VARSWEEP_VERSION_TEXT "\n\nLoading addons...  ";

constexpr report_channel out = report_channel::out;
constexpr report_channel err = report_channel::err;

// The lines the real run after a yes leaves out: the dry run before the
// prompt told them.
bool told_before(const run_settings& settings)
{
    return settings.pass == run_pass::after_prompt;
}

void out_text(report_writer& w, const char* text)
{
    w.put_text(out, text);
    w.end_out();
}

void out_count(report_writer& w, const char* format, int count)
{
    char text[96];
    int len = std::snprintf(text, sizeof text, format, count);
    if (len > 0 && static_cast<std::size_t>(len) < sizeof text)
        w.put(out, text, static_cast<std::size_t>(len));
    w.end_out();
}

void put_shown_text(report_writer& w, report_channel channel, const char* text)
{
    w.put_shown(channel, text, std::strlen(text));
}

// Puts the pieces of a line, each shown as names are where it comes from
// the disk or the command line.
void put_pieces(report_writer& w, report_channel channel, const human_line& line)
{
    for (std::size_t i = 0; i < line.count; ++i) {
        const line_piece& piece = line.pieces[i];
        if (piece.shown)
            w.put_shown(channel, piece.text, piece.len);
        else
            w.put(channel, piece.text, piece.len);
    }
}

// The line of a problem on standard error, with its line end.
void put_problem(report_writer& w, const human_line& line)
{
    w.begin_problem();
    put_pieces(w, err, line);
    w.put(err, "\n", 1);
    w.end_problem();
}

void problem_with_reason(report_writer& w, const char* before, const report_path& path, const report_reason& reason)
{
    put_problem(w, human_line().words(before).path(path).words(": ").words(reason.text));
}

// What follows the path on the line of a file removed (or to be).
const char* removed_suffix(file_outcome outcome)
{
    switch (outcome) {
    case file_outcome::would_trash:
        return " would be moved to trash.\n";
    case file_outcome::trashed:
        return " moved to trash.\n";
    case file_outcome::would_remove:
        return " would be deleted.\n";
    default:
        return " deleted.\n";
    }
}

// What an account pattern's line says after it.
const char* miss_text(account_miss matched)
{
    switch (matched) {
    case account_miss::nothing:
        break;
    case account_miss::linked_folders:
        return ": it matches only linked folders, which varsweep does not follow";
    case account_miss::dot_folders:
        return ": it matches only folders whose name begins with a dot, which varsweep does not walk";
    case account_miss::linked_and_dot_folders:
        return ": it matches only linked folders and folders whose name begins with a dot, which varsweep does not "
               "walk";
    }
    return "";
}

} // namespace

void human_begin(report_writer& w, const run_settings& settings)
{
    if (!told_before(settings))
        out_text(w, banner);
}

void human_no_addons_found(report_writer& w, const run_settings& settings)
{
    if (!told_before(settings))
        out_text(w, "No addons found.\n");
}

void human_addon_count(report_writer& w, const run_settings& settings, int count)
{
    if (!told_before(settings))
        out_count(w, "%d addons found.\n", count);
}

void human_line_end(report_writer& w, const run_settings& settings)
{
    if (!told_before(settings))
        out_text(w, "\n");
}

void human_searching_accounts(report_writer& w, const run_settings& settings)
{
    if (!told_before(settings))
        out_text(w, "Searching for accounts...\n");
}

void human_no_accounts_found(report_writer& w, const run_settings& settings)
{
    if (!told_before(settings))
        out_text(w, "No accounts found.\n");
}

void human_account(report_writer& w, const run_settings& settings, const char* name)
{
    if (told_before(settings))
        return;
    w.put_text(out, "\nProcessing account: ");
    put_shown_text(w, out, name);
    out_text(w, "...\n");
}

void human_file(report_writer& w, const run_settings& settings, const file_fact& fact)
{
    switch (fact.outcome) {
    case file_outcome::removed:
    case file_outcome::would_remove:
    case file_outcome::trashed:
    case file_outcome::would_trash:
        if (settings.quiet)
            return;
        put_pieces(w, out, human_line().path(fact.path));
        out_text(w, removed_suffix(fact.outcome));
        return;
    case file_outcome::kept:
        // A real run passes over kept files without a word.
        if (settings.quiet || !settings.dry_run)
            return;
        put_pieces(w, out, human_line().path(fact.path));
        out_text(w, " kept.\n");
        return;
    case file_outcome::failed:
        problem_with_reason(w, settings.trash ? "Cannot move to trash " : "Cannot delete ", fact.path, fact.reason);
        return;
    case file_outcome::left_in_trash:
        problem_with_reason(w, "Cannot move back from the trash: ", {nullptr, nullptr, fact.trash_path}, fact.reason);
        return;
    case file_outcome::already_gone:
        // Gone is what was wanted, but nothing was removed here.
        return;
    }
}

void human_line_lost(report_writer& w, const file_fact& fact)
{
    const char* done = fact.outcome == file_outcome::trashed ? " was moved to trash" : " was deleted";
    put_problem(w, human_line().path(fact.path).words(done).words("; its report line could not be written"));
}

human_line& human_line::add(const char* text, std::size_t len, bool shown)
{
    // More pieces than any line has would be a fault of this file.
    if (count < human_line_pieces)
        pieces[count++] = {text, len, shown};
    return *this;
}

human_line& human_line::words(const char* text)
{
    return add(text, std::strlen(text), false);
}

human_line& human_line::shown(const char* text)
{
    return add(text, std::strlen(text), true);
}

human_line& human_line::path(const report_path& path)
{
    if (path.dir == nullptr)
        return shown(path.text);
    add(listing_path(path.dir), listing_path_len(path.dir), true);
    if (path.name != nullptr) {
        add(&path_separator, 1, false);
        shown(path.name);
    }
    return *this;
}

human_line human_problem_line(const problem_fact& fact)
{
    human_line line;
    switch (fact.kind) {
    case problem_kind::cannot_enter:
        line.words("Cannot open directory ").path(fact.path).words(": ").words(fact.reason.text);
        break;
    case problem_kind::installation_moved:
        line.words("Installation ").path(fact.path).words(" is no longer the directory that was shown; nothing deleted");
        break;
    case problem_kind::directory_replaced:
        line.words("Directory ").path(fact.path).words(" is no longer the one that was shown; its files were left");
        break;
    case problem_kind::addons_missing:
        line.words("Cannot find addons directory");
        break;
    case problem_kind::accounts_missing:
        line.words("Cannot find account data directory");
        break;
    case problem_kind::addons_ambiguous:
        line.words("Ambiguous addons directory: ").shown(fact.candidates);
        break;
    case problem_kind::accounts_ambiguous:
        line.words("Ambiguous account data directory: ").shown(fact.candidates);
        break;
    case problem_kind::addons_unreadable:
        line.words("Cannot read addons directory");
        break;
    case problem_kind::no_addons_installed:
        line.words("No addons installed, nothing deleted");
        break;
    case problem_kind::accounts_unreadable:
        line.words("Cannot read account data directory");
        break;
    case problem_kind::no_account_match:
        line.words("No account matches ").shown(fact.pattern).words(miss_text(fact.miss));
        break;
    case problem_kind::directory_unreadable:
        line.words("Cannot read directory ").path(fact.path).words(": ").words(fact.reason.text);
        break;
    case problem_kind::directory_too_long:
    case problem_kind::file_too_long:
        line.words("Path too long, skipped: ").path(fact.path);
        break;
    case problem_kind::directory_name_unusable:
    case problem_kind::file_name_unusable:
        line.words("Name not usable, skipped: ").path(fact.path);
        break;
    case problem_kind::out_of_memory:
        line.words("Out of memory");
        break;
    }
    return line;
}

void human_problem(report_writer& w, const problem_fact& fact)
{
    put_problem(w, human_problem_line(fact));
}

void human_overview(report_writer& w, const addon_overview& overview)
{
    if (overview.empty())
        return;
    out_text(w, "\nOrphans by add-on:\n");
    for (const auto& [folded, share] : overview.shares()) {
        w.put_text(out, "  ");
        w.put_shown(out, share.spelling.data(), share.spelling.size());
        out_text(w, share_text(share).c_str());
    }
}

void human_summary(report_writer& w, const run_settings& settings, const run_tally& tally)
{
    int removed = removed_count(tally);
    if (settings.trash)
        out_count(w, settings.dry_run ? "%d files would be moved to trash.\n" : "%d files moved to trash.\n", removed);
    else
        out_count(w, settings.dry_run ? "%d files would be deleted.\n" : "%d files deleted.\n", removed);
    // What else the run met, each only when it happened: a run with none of
    // these ends on the line above, as it always has.
    if (tally.kept != 0)
        out_count(w, "%d files kept.\n", tally.kept);
    if (tally.files_not_removed != 0)
        out_count(w, settings.trash ? "%d files could not be moved to trash.\n" : "%d files could not be deleted.\n",
                  tally.files_not_removed);
    if (tally.directories_skipped != 0)
        out_count(w, "%d directories skipped.\n", tally.directories_skipped);
}

bool human_question(report_writer& w, const run_settings& settings, int count)
{
    // The dry run's report goes first, also one kept in a block, so that
    // it is out before the wait for the answer.
    w.send_out();
    if (w.broken())
        return false;
    char text[96];
    std::size_t len = human_question_words(settings, count, text, sizeof text);
    static constexpr char choices[] = " [y/N] ";
    if (len == 0 || len + sizeof choices > sizeof text)
        return false;
    std::memcpy(text + len, choices, sizeof choices);
    return w.err_whole(text, len + sizeof choices - 1);
}

std::size_t human_question_words(const run_settings& settings, int count, char* text, std::size_t size)
{
    const char* files = count == 1 ? "file" : "files";
    int len = settings.trash ? std::snprintf(text, size, "Move %d %s to the trash?", count, files)
                             : std::snprintf(text, size, "Delete %d %s?", count, files);
    if (len <= 0 || static_cast<std::size_t>(len) >= size)
        return 0;
    return static_cast<std::size_t>(len);
}

void human_answer(report_writer& w, const answer_fact& fact)
{
    // A terminal echoed the answer and its line end; anywhere else the
    // question's line is still open.
    if (!fact.line_ended || !stream_is_terminal(0))
        w.err_whole("\n", 1);
}

void human_nothing_deleted(report_writer& w, const run_settings& settings)
{
    // In the summary's words: with --trash nothing was to be deleted.
    out_text(w, settings.trash ? "Nothing moved to trash.\n" : "Nothing deleted.\n");
}
