#include "report/report.h"

#include "fs/fs.h"
#include "report/overview.h"
#include "text/utf8.h"
#include "version.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr char banner[] = "Varsweep v" VARSWEEP_VERSION_TEXT "\n\nLoading addons...  ";
constexpr char version_line[] = "Varsweep v" VARSWEEP_VERSION_TEXT "\n";
constexpr char usage_line[] = "usage: varsweep [-n | -i] [-q] [-t] [-b] [-g] [-k PATTERN]... [-a PATTERN]... [DIRECTORY]\n";
constexpr char try_line[] = "Try 'varsweep --help' for more information.\n";

constexpr char help_text[] =
    "Deletes the saved-variable files of add-ons that are no longer installed.\n"
    "Runs in DIRECTORY, the host application's installation directory, or in\n"
    "the current directory when none is given.\n"
    "\n"
    "  -n, --dry-run         report what would be deleted, delete nothing\n"
    "  -i, --interactive     show what would be deleted, then ask before\n"
    "                        deleting it\n"
    "  -q, --quiet           no line per file; counts and problems only\n"
    "  -t, --trash           move orphans to the trash instead of deleting them\n"
    "  -b, --backups         also delete the .lua.bak backups of orphans\n"
    "  -g, --by-addon        also show the files, accounts and size of each\n"
    "                        add-on's orphans\n"
    "  -k, --keep PATTERN    keep the files of add-ons whose name matches\n"
    "                        PATTERN (* any characters, ? one; letter case\n"
    "                        ignored); may be repeated\n"
    "  -a, --account PATTERN only process the account folders whose name\n"
    "                        matches PATTERN; may be repeated\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show the version\n"
    "  --                    end of options (for a DIRECTORY beginning with -)\n"
    "\n"
    "Exit status: 0 when the run completed and wrote nothing to standard\n"
    "error; 1 when a directory could not be found or read, a file could not be\n"
    "deleted or a path was too long, no add-on is installed or an account\n"
    "pattern matched nothing; 2 when the command line was refused; 128 + N\n"
    "when stopped by signal N.\n";

constexpr unsigned char last_control_byte = 0x1F;
constexpr unsigned char delete_byte = 0x7F;
// C1 controls: U+0080 to U+009F, two bytes in UTF-8 (0xC2 0x80 to 0xC2
// 0x9F), or a byte 0x80 to 0x9F on its own.
constexpr unsigned char c1_lead = 0xC2;
constexpr unsigned char c1_first = 0x80;
constexpr unsigned char c1_last = 0x9F;

// How much report text waits for its stream at most (a line longer than
// that goes out in pieces, still whole before the call that made it
// returns).
constexpr std::size_t block_size = 16 * 1024;

// Bytes of one stream waiting to go out.
struct pending {
    int stream;
    std::size_t used;
    char bytes[block_size];
};

// The whole of the report's state, in one place: how it words the run, the
// counts, how each stream is written and whether standard output can still
// take the report.
struct report_state {
    report_style style;
    run_tally tally;
    // On a terminal control characters are shown as \xHH, so that a name
    // cannot recolour or rewrite the screen or split a line.
    bool escape_out = false;
    bool escape_err = false;
    // Each piece of standard output goes out as it is made, rather than a
    // block at a time; see start_report.
    bool out_by_line = true;
    // Standard output failed, or a signal cut a write to it short: nothing
    // more is written there, and the run must stop.
    bool out_broken = false;
    // A signal cut a write to standard error short: it is not tried again.
    bool err_cut = false;
    bool interrupted_said = false;
    pending out{1, 0, {}};
    pending err{2, 0, {}};
};

report_state state;

enum class send_outcome {
    sent,
    failed,
    // A stop signal came while the write waited; the rest was given up.
    cut,
};

// Writes len bytes of data to stream, a system call at a time, until the
// calls have taken them all: a short write goes on with the rest, and one a
// signal interrupted is tried again. Once a stop signal has come, no write
// may wait: what the stream cannot take now is given up (the line may be
// cut short; "Interrupted" says the report ends there), so that a run
// blocked on a report nobody reads stops too, also when the signal came
// between two writes. The C library's stdio would retry by itself and keep
// what a file or device is sent in its buffer, so that a failed write would
// come many deletions late.
send_outcome write_all(int stream, const char* data, std::size_t len, int* error)
{
    while (len > 0) {
        bool stopping = interrupt_status() != 0;
        write_result r = write_stream(stream, data, len, !stopping);
        switch (r.status) {
        case write_status::written:
            data += r.count;
            len -= r.count;
            break;
        case write_status::interrupted:
            break;
        case write_status::would_wait:
            return send_outcome::cut;
        case write_status::failed:
            *error = r.error;
            return send_outcome::failed;
        }
    }
    return send_outcome::sent;
}

void send_err()
{
    pending& p = state.err;
    int error = 0;
    // A problem line that cannot be written has nowhere else to go.
    if (p.used != 0 && !state.err_cut && write_all(p.stream, p.bytes, p.used, &error) == send_outcome::cut)
        state.err_cut = true;
    p.used = 0;
}

void put(pending& p, const char* data, std::size_t len);

void say_interrupted()
{
    if (state.interrupted_said)
        return;
    state.interrupted_said = true;
    ++state.tally.problems;
    static constexpr char text[] = "Interrupted\n";
    put(state.err, text, sizeof text - 1);
    send_err();
}

// Notes a failed write to standard output, once: the report is the only
// record of what was deleted, so the run stops.
void note_broken_out(int error)
{
    state.out_broken = true;
    ++state.tally.problems;
    static constexpr char text[] = "Cannot write report: ";
    put(state.err, text, sizeof text - 1);
    const char* reason = error_text(error);
    put(state.err, reason, std::strlen(reason));
    put(state.err, "\n", 1);
    send_err();
}

// Sends what standard output holds; once it is broken, what it is given is
// dropped.
void send_out()
{
    pending& p = state.out;
    if (p.used == 0)
        return;
    int error = 0;
    send_outcome outcome = state.out_broken ? send_outcome::sent : write_all(p.stream, p.bytes, p.used, &error);
    p.used = 0;
    if (outcome == send_outcome::failed) {
        note_broken_out(error);
    } else if (outcome == send_outcome::cut) {
        state.out_broken = true;
        say_interrupted();
    }
}

void put(pending& p, const char* data, std::size_t len)
{
    while (len > 0) {
        if (p.used == block_size) {
            if (p.stream == 1)
                send_out();
            else
                send_err();
        }
        std::size_t n = std::min(len, block_size - p.used);
        std::memcpy(p.bytes + p.used, data, n);
        p.used += n;
        data += n;
        len -= n;
    }
}

void put_text(pending& p, const char* text)
{
    put(p, text, std::strlen(text));
}

// The character at text (len bytes left) and whether a terminal would act
// on it: C0 and DEL, and C1 either way it comes (0x9B alone is CSI to many
// terminals).
struct shown_character {
    std::size_t length;
    bool control;
};

shown_character character_at(const char* text, std::size_t len)
{
    unsigned char first = static_cast<unsigned char>(text[0]);
    std::size_t n = utf8_sequence_length(text, len);
    if (n == 0)
        return {1, first >= c1_first && first <= c1_last};
    if (n == 1)
        return {1, (first != 0 && first <= last_control_byte) || first == delete_byte};
    return {n, n == 2 && first == c1_lead && static_cast<unsigned char>(text[1]) <= c1_last};
}

// Puts len bytes of text; on a terminal each byte of a control character is
// shown as \xHH.
void put_shown(pending& p, const char* text, std::size_t len, bool escape)
{
    if (!escape) {
        put(p, text, len);
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < len;) {
        shown_character c = character_at(text + i, len - i);
        if (!c.control) {
            put(p, text + i, c.length);
        } else {
            for (std::size_t k = 0; k < c.length; ++k) {
                unsigned char b = static_cast<unsigned char>(text[i + k]);
                const char escaped[] = {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
                put(p, escaped, sizeof escaped);
            }
        }
        i += c.length;
    }
}

void put_path(pending& p, bool escape, const char* dir, std::size_t dir_len, const char* name)
{
    put_shown(p, dir, dir_len, escape);
    if (name != nullptr) {
        put(p, &path_separator, 1);
        put_shown(p, name, std::strlen(name), escape);
    }
}

// Ends what a report call put on standard output: it goes out now unless
// the run keeps a block (see start_report).
void end_out()
{
    if (state.out_by_line)
        send_out();
}

void out_text(const char* text)
{
    put_text(state.out, text);
    end_out();
}

void out_count(const char* format, int count)
{
    char text[96];
    int len = std::snprintf(text, sizeof text, format, count);
    if (len > 0 && static_cast<std::size_t>(len) < sizeof text)
        put(state.out, text, static_cast<std::size_t>(len));
    end_out();
}

// Starts a problem line: standard output goes first, so that both streams
// sent to one file stay in the order things happened.
void begin_problem()
{
    send_out();
    ++state.tally.problems;
}

void problem(const char* text)
{
    begin_problem();
    put_text(state.err, text);
    send_err();
}

// Starts a problem line that names a path; the caller ends it.
void begin_problem_with_path(const char* before, const char* dir, std::size_t dir_len, const char* name)
{
    begin_problem();
    put_text(state.err, before);
    put_path(state.err, state.escape_err, dir, dir_len, name);
}

void problem_with_path(const char* before, const char* dir, std::size_t dir_len, const char* name,
                       const char* after)
{
    begin_problem_with_path(before, dir, dir_len, name);
    put_text(state.err, after);
    send_err();
}

void problem_with_reason(const char* before, const char* dir, std::size_t dir_len, const char* name, int error)
{
    begin_problem_with_path(before, dir, dir_len, name);
    put_text(state.err, ": ");
    put_text(state.err, error_text(error));
    put(state.err, "\n", 1);
    send_err();
}

const char* removed_suffix()
{
    if (state.style.trash)
        return state.style.dry_run ? " would be moved to trash.\n" : " moved to trash.\n";
    return state.style.dry_run ? " would be deleted.\n" : " deleted.\n";
}

} // namespace

void start_report(const report_style& chosen)
{
    // A run's report starts from nothing, even when a process runs more
    // than one (the tests of the fake seam do).
    state = report_state{};
    state.style = chosen;
    state.escape_out = stream_is_terminal(1) != 0;
    state.escape_err = stream_is_terminal(2) != 0;
    // The report decides when its lines go out, on every platform alike. A
    // run that deletes sends each line as it is made, so that the line of
    // every file deleted is written before the next file is touched, and
    // the first failed write stops the run right after the deletion it was
    // to report. So does any run whose reader watches (a terminal, the
    // Windows console) or may stop early (a pipe). Only a dry run to a file
    // or a device keeps a block, as a report of many thousand lines can.
    state.out_by_line = !chosen.dry_run || state.escape_out || stream_is_pipe(1);
}

const run_tally& report_tally()
{
    return state.tally;
}

int report_broken()
{
    return state.out_broken ? 1 : 0;
}

int finish_report()
{
    send_out();
    return state.out_broken ? 0 : 1;
}

void report_banner()
{
    if (state.style.after_prompt)
        return;
    out_text(banner);
}

void report_no_addons_found()
{
    if (state.style.after_prompt)
        return;
    out_text("No addons found.\n");
}

void report_addon_count(int count)
{
    if (state.style.after_prompt)
        return;
    out_count("%d addons found.\n", count);
}

void report_line_end()
{
    if (state.style.after_prompt)
        return;
    out_text("\n");
}

void report_searching_accounts()
{
    if (state.style.after_prompt)
        return;
    out_text("Searching for accounts...\n");
}

void report_no_accounts_found()
{
    if (state.style.after_prompt)
        return;
    out_text("No accounts found.\n");
}

void report_account(const char* name)
{
    if (state.style.after_prompt)
        return;
    put_text(state.out, "\nProcessing account: ");
    put_shown(state.out, name, std::strlen(name), state.escape_out);
    out_text("...\n");
}

void report_removed(const char* dir, std::size_t dir_len, const char* name)
{
    ++state.tally.removed;
    if (state.style.quiet)
        return;
    put_path(state.out, state.escape_out, dir, dir_len, name);
    out_text(removed_suffix());
}

void report_kept(const char* dir, std::size_t dir_len, const char* name)
{
    ++state.tally.kept;
    // A real run passes over kept files without a word.
    if (state.style.quiet || !state.style.dry_run)
        return;
    put_path(state.out, state.escape_out, dir, dir_len, name);
    out_text(" kept.\n");
}

void report_summary()
{
    const report_style& style = state.style;
    const run_tally& tally = state.tally;
    if (style.trash)
        out_count(style.dry_run ? "%d files would be moved to trash.\n" : "%d files moved to trash.\n", tally.removed);
    else
        out_count(style.dry_run ? "%d files would be deleted.\n" : "%d files deleted.\n", tally.removed);
    // What else the run met, each only when it happened: a run with none of
    // these ends on the line above, as it always has.
    if (tally.kept != 0)
        out_count("%d files kept.\n", tally.kept);
    if (tally.files_not_removed != 0)
        out_count(style.trash ? "%d files could not be moved to trash.\n" : "%d files could not be deleted.\n",
                  tally.files_not_removed);
    if (tally.directories_skipped != 0)
        out_count("%d directories skipped.\n", tally.directories_skipped);
}

void report_overview(const addon_overview& overview)
{
    if (overview.empty())
        return;
    out_text("\nOrphans by add-on:\n");
    for (const auto& [folded, share] : overview.shares()) {
        put_text(state.out, "  ");
        put_shown(state.out, share.spelling.data(), share.spelling.size(), state.escape_out);
        out_text(share_text(share).c_str());
    }
}

void report_prompt(int count)
{
    const char* files = count == 1 ? "file" : "files";
    char text[96];
    int len = state.style.trash ? std::snprintf(text, sizeof text, "Move %d %s to the trash? [y/N] ", count, files)
                                : std::snprintf(text, sizeof text, "Delete %d %s? [y/N] ", count, files);
    if (len > 0 && static_cast<std::size_t>(len) < sizeof text)
        put(state.out, text, static_cast<std::size_t>(len));
    // The question must be on the screen before the wait for its answer,
    // also after a dry run that kept its report in a block.
    send_out();
}

void report_line_after_prompt()
{
    put_text(state.out, "\n");
    send_out();
}

void report_nothing_deleted()
{
    out_text("Nothing deleted.\n");
}

void report_version()
{
    out_text(version_line);
}

void report_help()
{
    out_text(usage_line);
    out_text(help_text);
}

void report_cannot_enter(const char* directory, int error)
{
    problem_with_reason("Cannot open directory ", directory, std::strlen(directory), nullptr, error);
}

void report_missing_addons_directory()
{
    problem("Cannot find addons directory\n");
}

void report_missing_account_directory()
{
    problem("Cannot find account data directory\n");
}

void report_ambiguous_addons_directory(const char* candidates)
{
    problem_with_path("Ambiguous addons directory: ", candidates, std::strlen(candidates), nullptr, "\n");
}

void report_ambiguous_account_directory(const char* candidates)
{
    problem_with_path("Ambiguous account data directory: ", candidates, std::strlen(candidates), nullptr, "\n");
}

void report_unreadable_addons_directory()
{
    problem("Cannot read addons directory\n");
}

void report_no_addons_installed()
{
    problem("No addons installed, nothing deleted\n");
}

void report_unreadable_account_directory()
{
    ++state.tally.directories_skipped;
    problem("Cannot read account data directory\n");
}

void report_no_account_matches(const char* pattern)
{
    problem_with_path("No account matches ", pattern, std::strlen(pattern), nullptr, "\n");
}

void report_unreadable_directory(const char* path, int error)
{
    ++state.tally.directories_skipped;
    problem_with_reason("Cannot read directory ", path, std::strlen(path), nullptr, error);
}

void report_directory_too_long(const char* dir, const char* name)
{
    ++state.tally.directories_skipped;
    problem_with_path("Path too long, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_file_too_long(const char* dir, const char* name)
{
    ++state.tally.files_not_removed;
    problem_with_path("Path too long, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_name_not_usable(const char* dir, const char* name, bool is_directory)
{
    if (is_directory)
        ++state.tally.directories_skipped;
    else
        ++state.tally.files_not_removed;
    problem_with_path("Name not usable, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_cannot_remove(const char* dir, std::size_t dir_len, const char* name, int error)
{
    ++state.tally.files_not_removed;
    problem_with_reason(state.style.trash ? "Cannot move to trash " : "Cannot delete ", dir, dir_len, name, error);
}

void report_out_of_memory()
{
    problem("Out of memory\n");
}

void report_interrupted()
{
    send_out();
    say_interrupted();
}

void report_refused(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int len = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::vector<char> text;
    try {
        text.resize(static_cast<std::size_t>(std::max(len, 0)) + 1);
    } catch (...) {
        va_end(args);
        throw;
    }
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // Read before the report is started: the words quoted are the user's,
    // and a terminal is shown their control characters as on every line.
    put_text(state.err, "varsweep: ");
    put_shown(state.err, text.data(), text.size() - 1, stream_is_terminal(2) != 0);
    put(state.err, "\n", 1);
    put_text(state.err, usage_line);
    put_text(state.err, try_line);
    send_err();
}

void report_cannot_move_back(const char* trash_path, int error)
{
    ++state.tally.files_not_removed;
    problem_with_reason("Cannot move back from the trash: ", trash_path, std::strlen(trash_path), nullptr, error);
}
