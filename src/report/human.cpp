/*
 * Words facts as English lines and puts them through the shared writer. Text for standard output
 * is put in pieces and closed by end_out, which out_text and out_count call as their last step. A
 * problem is first gathered as a human_line, whose pieces point at text owned elsewhere, and then
 * put between begin_problem and end_problem. The settings choose what is said: a pass after the
 * prompt drops the lines that lead up to the files, and quiet drops file lines but not problems.
 * The form remembers nothing between calls, so the caller's order of calls is the order of the
 * text.
 */
#include "report/human.h"

#include "fs/fs.h"
#include "fs/process.h"
#include "report/overview.h"
#include "version.h"

#include <cstdio>
#include <cstring>

namespace {

// Has no line end, so one of addon_count, no_addons_found or line_end must follow to finish the
// line, as in "Loading addons...  12 addons found."
constexpr char banner[] = "Varsweep v" VARSWEEP_VERSION_TEXT "\n\nLoading addons...  ";

constexpr report_channel out = report_channel::out;
constexpr report_channel err = report_channel::err;

// The lines the real run after a yes leaves out: the dry run before the
// prompt told them.
bool told_before(const run_settings& settings)
{
    return settings.pass == run_pass::after_prompt;
}

// Closes what was put before it as well: callers with several pieces put those first and pass the
// last one here, so that end_out comes once, after the whole line.
void out_text(report_writer& w, const char* text)
{
    w.put_text(out, text);
    w.end_out();
}

// The format must take exactly one int. A text that does not fit is left out whole rather than
// cut, yet end_out is still called.
void out_count(report_writer& w, const char* format, int count)
{
    char text[96];
    int len = std::snprintf(text, sizeof text, format, count);
    // snprintf returns the length the full text needs without its terminator, so a result of 96
    // already means the last character was lost.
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
    // The line end goes in before end_problem, so the writer has the complete line when the
    // problem is closed.
    w.begin_problem();
    put_pieces(w, err, line);
    w.put(err, "\n", 1);
    w.end_problem();
}

// Both before and reason.text are measured with strlen and must not be null. The temporary line
// lives until put_problem returns, which is long enough for its pieces to be read.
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
    // Meant for file_outcome::removed. An outcome that removed nothing would also read " deleted."
    // here, so file() asks for a suffix just for its four removal outcomes.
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
    // Empty rather than null, because words() takes its length; the line then ends right after the
    // pattern.
    return "";
}

} // namespace

void human_form::begin(const listing* installation)
{
    // The banner names no directory: the run's lines name their paths.
    (void)installation;
    if (!told_before(settings_))
        out_text(w_, banner);
}

void human_form::no_addons_found()
{
    if (!told_before(settings_))
        out_text(w_, "No addons found.\n");
}

void human_form::addon_count(int count)
{
    if (!told_before(settings_))
        out_count(w_, "%d addons found.\n", count);
}

void human_form::line_end()
{
    // With the banner left out there is no open line to end, and a line end here would print a
    // stray blank line.
    if (!told_before(settings_))
        out_text(w_, "\n");
}

void human_form::searching_accounts()
{
    if (!told_before(settings_))
        out_text(w_, "Searching for accounts...\n");
}

void human_form::no_accounts_found()
{
    if (!told_before(settings_))
        out_text(w_, "No accounts found.\n");
}

void human_form::account(const char* name)
{
    if (told_before(settings_))
        return;
    w_.put_text(out, "\nProcessing account: ");
    put_shown_text(w_, out, name);
    out_text(w_, "...\n");
}

void human_form::file(const file_fact& fact)
{
    // Quiet is tested in the cases for standard output and not in the failure cases, so a quiet
    // run still tells what could not be removed or moved back.
    switch (fact.outcome) {
    case file_outcome::removed:
    case file_outcome::would_remove:
    case file_outcome::trashed:
    case file_outcome::would_trash:
        if (settings_.quiet)
            return;
        put_pieces(w_, out, human_line().path(fact.path));
        out_text(w_, removed_suffix(fact.outcome));
        return;
    case file_outcome::kept:
        // A real run passes over kept files without a word.
        if (settings_.quiet || !settings_.dry_run)
            return;
        put_pieces(w_, out, human_line().path(fact.path));
        out_text(w_, " kept.\n");
        return;
    case file_outcome::failed:
        problem_with_reason(w_, settings_.trash ? "Cannot move to trash " : "Cannot delete ", fact.path, fact.reason);
        return;
    case file_outcome::left_in_trash:
        // The trash path is one ready string with no listing behind it: the null dir makes
        // human_line::path show the text as it is.
        problem_with_reason(w_, "Cannot move back from the trash: ", {nullptr, nullptr, fact.trash_path},
                            fact.reason);
        return;
    case file_outcome::already_gone:
        // Gone is what was wanted, but nothing was removed here.
        return;
    }
}

void human_form::line_lost(const file_fact& fact)
{
    const char* done = fact.outcome == file_outcome::trashed ? " was moved to trash" : " was deleted";
    put_problem(w_, human_line().path(fact.path).words(done).words("; its report line could not be written"));
}

// path() takes up to three of the eight pieces, so "Cannot open directory ", a path, ": " and a
// reason come to six. Count the pieces again before making a line longer: one past the limit is
// dropped without a sign.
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
    // Without a listing the path is the single string in text. With one, dir alone names the
    // directory itself, and dir with name gives three pieces: the directory, the separator and the
    // entry.
    if (path.dir == nullptr)
        return shown(path.text);
    add(listing_path(path.dir), listing_path_len(path.dir), true);
    if (path.name != nullptr) {
        add(&path_separator, 1, false);
        shown(path.name);
    }
    return *this;
}

// The line is returned by value but its pieces still point into the fact, so the fact's strings
// must outlive it. The kind decides which members are read: path, reason, candidates or pattern
// with miss; those a kind uses must be set.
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

void human_form::problem(const problem_fact& fact)
{
    human_problem(w_, fact);
}

void human_form::overview(const addon_overview& overview)
{
    if (overview.empty())
        return;
    out_text(w_, "\nOrphans by add-on:\n");
    // The spelling is shown, not the folded key the shares are listed under.
    for (const auto& [folded, share] : overview.shares()) {
        w_.put_text(out, "  ");
        w_.put_shown(out, share.spelling.data(), share.spelling.size());
        out_text(w_, share_text(share).c_str());
    }
}

void human_form::summary(const run_tally& tally)
{
    // The first count is written even when it is zero, as "0 files deleted."; the later ones are
    // skipped at zero.
    int removed = removed_count(tally);
    if (settings_.trash)
        out_count(w_, settings_.dry_run ? "%d files would be moved to trash.\n" : "%d files moved to trash.\n",
                  removed);
    else
        out_count(w_, settings_.dry_run ? "%d files would be deleted.\n" : "%d files deleted.\n", removed);
    // What else the run met, each only when it happened: a run with none of
    // these ends on the line above, as it always has.
    if (tally.kept != 0)
        out_count(w_, "%d files kept.\n", tally.kept);
    if (tally.files_not_removed != 0)
        out_count(w_, settings_.trash ? "%d files could not be moved to trash.\n" : "%d files could not be deleted.\n",
                  tally.files_not_removed);
    if (tally.directories_skipped != 0)
        out_count(w_, "%d directories skipped.\n", tally.directories_skipped);
}

bool human_form::question(int count)
{
    // The dry run's report goes first, also one kept in a block, so that
    // it is out before the wait for the answer.
    w_.send_out();
    // Tested after send_out, so that a failure in sending the held report also keeps the question
    // from being asked.
    if (w_.broken())
        return false;
    char text[96];
    std::size_t len = human_question_words(settings_, count, text, sizeof text);
    static constexpr char choices[] = " [y/N] ";
    // sizeof choices is 8, its terminator included, so words of up to 88 bytes fit in the 96.
    if (len == 0 || len + sizeof choices > sizeof text)
        return false;
    std::memcpy(text + len, choices, sizeof choices);
    // The terminator was copied but is not written: "Delete 3 files?" is 15 bytes, and with the 7
    // of the choices 22 go out.
    return w_.err_whole(text, len + sizeof choices - 1);
}

std::size_t human_question_words(const run_settings& settings, int count, char* text, std::size_t size)
{
    const char* files = count == 1 ? "file" : "files";
    int len = settings.trash ? std::snprintf(text, size, "Move %d %s to the trash?", count, files)
                             : std::snprintf(text, size, "Delete %d %s?", count, files);
    // A cut question counts as none: 0 comes back, and question() then returns false without
    // asking.
    if (len <= 0 || static_cast<std::size_t>(len) >= size)
        return 0;
    return static_cast<std::size_t>(len);
}

// A "y" with its line end read from a pipe was echoed nowhere, so the line end is written here;
// the same goes for a terminal whose input ended before a line end.
void human_form::answer(const answer_fact& fact)
{
    // A terminal echoed the answer and its line end; anywhere else the
    // question's line is still open.
    if (!fact.line_ended || !stream_is_terminal(0))
        w_.err_whole("\n", 1);
}

void human_form::nothing_deleted()
{
    // In the summary's words: with --trash nothing was to be deleted.
    out_text(w_, settings_.trash ? "Nothing moved to trash.\n" : "Nothing deleted.\n");
}

void human_form::interrupted()
{
    // Passed on at each call, as the form keeps no note of having said it; saying it once is left
    // to the writer.
    w_.interrupted();
}

bool human_form::end(int status)
{
    (void)status;
    // Nothing is written here, so nothing can break the report at this point.
    return true;
}
