#include "report/report.h"

#include "fs/fs.h"
#include "fs/process.h"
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
// The synopsis, on two lines so that it fits 80 columns with room to grow,
// and the line of the commands that answer and end.
constexpr char usage_line[] = "usage: varsweep [-n | -i] [-q] [-t] [-b] [-g]\n"
                              "                [-k PATTERN]... [-a PATTERN]... [DIRECTORY]\n"
                              "       varsweep -h | -V\n";
constexpr char try_line[] = "Try 'varsweep --help' for more information.\n";

// The help, around the two places where the platform has its say: the
// help option's spellings and the status of a run that was stopped.
constexpr char help_options[] =
    "\n"
    "Deletes the saved-variable files of add-ons that are no longer installed.\n"
    "Runs in DIRECTORY, the host application's installation directory, or in\n"
    "the current directory when none is given.\n"
    "\n"
    "  -n, --dry-run         report what would be deleted, delete nothing\n"
    "  -i, --interactive     show what would be deleted, then ask on standard\n"
    "                        error before deleting it (a line that is y or yes,\n"
    "                        in any case, is yes)\n"
    "  -q, --quiet           no line per file; the banner, add-on count, account\n"
    "                        lines, summary and problems stay\n"
    "  -t, --trash           move orphans to the trash instead of deleting them\n"
    "  -b, --backups         also delete the .lua.bak backups of orphans\n"
    "  -g, --by-addon        also show the files, accounts and size of each\n"
    "                        add-on's orphans\n"
    "  -k, --keep PATTERN    keep the files of add-ons whose name matches\n"
    "      --keep=PATTERN    PATTERN (* any characters, ? one; ASCII letters\n"
    "                        match in either case, other characters only\n"
    "                        themselves); may be repeated\n"
    "  -a, --account PATTERN only process the account folders whose name\n"
    "      --account=PATTERN matches PATTERN; may be repeated\n";
constexpr char help_option_line[] = "  -h, --help            show this text\n";
constexpr char help_native_option_line[] = "  -h, --help, %-9s show this text\n";
constexpr char help_rest[] =
    "  -V, --version         show the version\n"
    "  --                    end of options (for a DIRECTORY beginning with -)\n"
    "\n"
    "Each option is a word of its own (-n -b, not -nb), and a pattern is not\n"
    "glued to its option (-k Old, not -kOld); a pattern beginning with - is\n"
    "written --keep=-PATTERN. With -i, nothing is deleted when the installation\n"
    "was moved or replaced while the question waited.\n"
    "\n"
    "Exit status: 0 when the run completed and wrote no problem line (also when\n"
    "the reader of a dry run, the help or the version went away); 1 when a\n"
    "directory could not be found or read, a file could not be deleted or moved\n"
    "to the trash, a path was too long or a name unusable, no add-on is\n"
    "installed, an account pattern matched nothing, memory ran out, the report\n"
    "could not be written, or another problem line was written; 2 when the\n"
    "command line was refused; ";
constexpr char help_stop_by_signal[] = "128 + N when stopped by signal N.\n";
constexpr char help_stop_status[] = "0x%lX when stopped (Ctrl+C, Ctrl+Break,\n"
                                    "the console closed).\n";

constexpr unsigned char last_control_byte = 0x1F;
constexpr unsigned char delete_byte = 0x7F;
// C1 controls: U+0080 to U+009F, two bytes in UTF-8 (0xC2 0x80 to 0xC2
// 0x9F), or a byte 0x80 to 0x9F on its own.
constexpr unsigned char c1_lead = 0xC2;
constexpr unsigned char c1_first = 0x80;
constexpr unsigned char c1_last = 0x9F;

enum class send_outcome {
    sent,
    failed,
    // The stream is a pipe whose reader has gone.
    reader_gone,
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
send_outcome write_all(int stream, const char* data, std::size_t len, fs_error* error)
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
        case write_status::reader_gone:
            *error = r.error;
            return send_outcome::reader_gone;
        case write_status::failed:
            *error = r.error;
            return send_outcome::failed;
        }
    }
    return send_outcome::sent;
}

void send_err(report& r)
{
    report_stream& p = r.err;
    fs_error error;
    // A problem line that cannot be written has nowhere else to go.
    if (p.used != 0 && !r.err_cut && write_all(p.stream, p.bytes, p.used, &error) == send_outcome::cut)
        r.err_cut = true;
    p.used = 0;
}

// Writes text to standard error whole and at once, outside the problem
// lines (the prompt of --interactive): false when it could not be, the
// write failed or a stop signal cut it short.
bool err_whole(report& r, const char* text, std::size_t len)
{
    if (r.err_cut)
        return false;
    fs_error error;
    send_outcome outcome = write_all(r.err.stream, text, len, &error);
    if (outcome == send_outcome::cut)
        r.err_cut = true;
    return outcome == send_outcome::sent;
}

void put(report& r, report_stream& p, const char* data, std::size_t len);
void put_text(report& r, report_stream& p, const char* text);

void say_interrupted(report& r)
{
    if (r.interrupted_said)
        return;
    r.interrupted_said = true;
    ++r.tally.problems;
    static constexpr char text[] = "Interrupted\n";
    put(r, r.err, text, sizeof text - 1);
    send_err(r);
}

// Notes a failed write to standard output, once: the report is the only
// record of what was deleted, so the run stops.
void note_broken_out(report& r, fs_error error)
{
    r.out_broken = true;
    ++r.tally.problems;
    put_text(r, r.err, "Cannot write ");
    put_text(r, r.err, r.out_name);
    put_text(r, r.err, ": ");
    const char* reason = error_text(error);
    put(r, r.err, reason, std::strlen(reason));
    put(r, r.err, "\n", 1);
    send_err(r);
}

// Sends what standard output holds; once it is broken, what it is given is
// dropped.
void send_out(report& r)
{
    report_stream& p = r.out;
    if (p.used == 0)
        return;
    fs_error error;
    send_outcome outcome = r.out_broken ? send_outcome::sent : write_all(p.stream, p.bytes, p.used, &error);
    p.used = 0;
    if (outcome == send_outcome::reader_gone && r.quiet_when_reader_goes) {
        // The reader took what it wanted (varsweep -n | head): the run ends
        // there, as it would have without a word had it been told so.
        r.out_broken = true;
        r.reader_gone = true;
    } else if (outcome == send_outcome::failed || outcome == send_outcome::reader_gone) {
        note_broken_out(r, error);
    } else if (outcome == send_outcome::cut) {
        r.out_broken = true;
        say_interrupted(r);
    }
}

void put(report& r, report_stream& p, const char* data, std::size_t len)
{
    while (len > 0) {
        if (p.used == report_block_size) {
            if (p.stream == 1)
                send_out(r);
            else
                send_err(r);
        }
        std::size_t n = std::min(len, report_block_size - p.used);
        std::memcpy(p.bytes + p.used, data, n);
        p.used += n;
        data += n;
        len -= n;
    }
}

void put_text(report& r, report_stream& p, const char* text)
{
    put(r, p, text, std::strlen(text));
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
void put_shown(report& r, report_stream& p, const char* text, std::size_t len)
{
    if (!p.escape) {
        put(r, p, text, len);
        return;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < len;) {
        shown_character c = character_at(text + i, len - i);
        if (!c.control) {
            put(r, p, text + i, c.length);
        } else {
            for (std::size_t k = 0; k < c.length; ++k) {
                unsigned char b = static_cast<unsigned char>(text[i + k]);
                const char escaped[] = {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
                put(r, p, escaped, sizeof escaped);
            }
        }
        i += c.length;
    }
}

void put_path(report& r, report_stream& p, const char* dir, std::size_t dir_len, const char* name)
{
    put_shown(r, p, dir, dir_len);
    if (name != nullptr) {
        put(r, p, &path_separator, 1);
        put_shown(r, p, name, std::strlen(name));
    }
}

// Ends what a report call put on standard output: it goes out now unless
// the run keeps a block (see the constructor).
void end_out(report& r)
{
    if (r.out_by_line)
        send_out(r);
}

void out_text(report& r, const char* text)
{
    put_text(r, r.out, text);
    end_out(r);
}

void out_count(report& r, const char* format, int count)
{
    char text[96];
    int len = std::snprintf(text, sizeof text, format, count);
    if (len > 0 && static_cast<std::size_t>(len) < sizeof text)
        put(r, r.out, text, static_cast<std::size_t>(len));
    end_out(r);
}

// Starts a problem line: standard output goes first, so that both streams
// sent to one file stay in the order things happened.
void begin_problem(report& r)
{
    send_out(r);
    ++r.tally.problems;
}

void problem(report& r, const char* text)
{
    begin_problem(r);
    put_text(r, r.err, text);
    send_err(r);
}

// Starts a problem line that names a path; the caller ends it.
void begin_problem_with_path(report& r, const char* before, const char* dir, std::size_t dir_len, const char* name)
{
    begin_problem(r);
    put_text(r, r.err, before);
    put_path(r, r.err, dir, dir_len, name);
}

void problem_with_path(report& r, const char* before, const char* dir, std::size_t dir_len, const char* name,
                       const char* after)
{
    begin_problem_with_path(r, before, dir, dir_len, name);
    put_text(r, r.err, after);
    send_err(r);
}

void problem_with_reason(report& r, const char* before, const char* dir, std::size_t dir_len, const char* name,
                         const char* reason)
{
    begin_problem_with_path(r, before, dir, dir_len, name);
    put_text(r, r.err, ": ");
    put_text(r, r.err, reason);
    put(r, r.err, "\n", 1);
    send_err(r);
}

void problem_with_reason(report& r, const char* before, const char* dir, std::size_t dir_len, const char* name, fs_error error)
{
    problem_with_reason(r, before, dir, dir_len, name, error_text(error));
}

const char* removed_suffix(const report& r)
{
    if (r.mode.trash)
        return r.mode.dry_run ? " would be moved to trash.\n" : " moved to trash.\n";
    return r.mode.dry_run ? " would be deleted.\n" : " deleted.\n";
}

} // namespace

namespace {

// The wording of a report made before the command line is read.
constexpr run_mode default_mode{};

} // namespace

report::report(const run_mode& chosen)
    : mode(chosen), out{1, stream_is_terminal(1), 0, {}}, err{2, stream_is_terminal(2), 0, {}}
{
    // The report decides when its lines go out, on every platform alike. A
    // run that deletes sends each line as it is made, so that the line of
    // every file deleted is written before the next file is touched, and
    // the first failed write stops the run right after the deletion it was
    // to report. So does any run whose reader watches (a terminal, the
    // Windows console, which wants each line as it comes) or may stop early
    // (a pipe). Only a dry run to a file or a device keeps a block, as a
    // report of many thousand lines can. The listing calls never flush: when
    // the report's text goes out is decided here alone.
    out_by_line = !chosen.dry_run || out.escape || stream_is_pipe(1);
    // A run that deletes, and the dry run --interactive asks after, leave
    // a record that a gone reader cuts short: that stops the run and says
    // so. A plain dry run's reader may stop when it has read enough.
    quiet_when_reader_goes = chosen.dry_run && !chosen.before_prompt;
}

report::report() : report(default_mode) {}

const run_tally& report_tally(const report& r)
{
    return r.tally;
}

bool report_broken(const report& r)
{
    return r.out_broken;
}

bool report_reader_gone(const report& r)
{
    return r.reader_gone;
}

bool finish_report(report& r)
{
    send_out(r);
    return !r.out_broken;
}

void report_banner(report& r)
{
    if (r.mode.after_prompt)
        return;
    out_text(r, banner);
}

void report_no_addons_found(report& r)
{
    if (r.mode.after_prompt)
        return;
    out_text(r, "No addons found.\n");
}

void report_addon_count(report& r, int count)
{
    if (r.mode.after_prompt)
        return;
    out_count(r, "%d addons found.\n", count);
}

void report_line_end(report& r)
{
    if (r.mode.after_prompt)
        return;
    out_text(r, "\n");
}

void report_searching_accounts(report& r)
{
    if (r.mode.after_prompt)
        return;
    out_text(r, "Searching for accounts...\n");
}

void report_no_accounts_found(report& r)
{
    if (r.mode.after_prompt)
        return;
    out_text(r, "No accounts found.\n");
}

void report_account(report& r, const char* name)
{
    if (r.mode.after_prompt)
        return;
    put_text(r, r.out, "\nProcessing account: ");
    put_shown(r, r.out, name, std::strlen(name));
    out_text(r, "...\n");
}

void report_removed(report& r, const char* dir, std::size_t dir_len, const char* name)
{
    ++r.tally.removed;
    if (r.mode.quiet)
        return;
    put_path(r, r.out, dir, dir_len, name);
    out_text(r, removed_suffix(r));
}

void report_kept(report& r, const char* dir, std::size_t dir_len, const char* name)
{
    ++r.tally.kept;
    // A real run passes over kept files without a word.
    if (r.mode.quiet || !r.mode.dry_run)
        return;
    put_path(r, r.out, dir, dir_len, name);
    out_text(r, " kept.\n");
}

void report_summary(report& r)
{
    const run_mode& style = r.mode;
    const run_tally& tally = r.tally;
    if (style.trash)
        out_count(r, style.dry_run ? "%d files would be moved to trash.\n" : "%d files moved to trash.\n", tally.removed);
    else
        out_count(r, style.dry_run ? "%d files would be deleted.\n" : "%d files deleted.\n", tally.removed);
    // What else the run met, each only when it happened: a run with none of
    // these ends on the line above, as it always has.
    if (tally.kept != 0)
        out_count(r, "%d files kept.\n", tally.kept);
    if (tally.files_not_removed != 0)
        out_count(r, style.trash ? "%d files could not be moved to trash.\n" : "%d files could not be deleted.\n",
                  tally.files_not_removed);
    if (tally.directories_skipped != 0)
        out_count(r, "%d directories skipped.\n", tally.directories_skipped);
}

void report_overview(report& r, const addon_overview& overview)
{
    if (overview.empty())
        return;
    out_text(r, "\nOrphans by add-on:\n");
    for (const auto& [folded, share] : overview.shares()) {
        put_text(r, r.out, "  ");
        put_shown(r, r.out, share.spelling.data(), share.spelling.size());
        out_text(r, share_text(share).c_str());
    }
}

bool report_prompt(report& r, int count)
{
    // The dry run's report goes first, also one kept in a block, so that
    // it is out before the wait for the answer.
    send_out(r);
    if (r.out_broken)
        return false;
    const char* files = count == 1 ? "file" : "files";
    char text[96];
    int len = r.mode.trash ? std::snprintf(text, sizeof text, "Move %d %s to the trash? [y/N] ", count, files)
                           : std::snprintf(text, sizeof text, "Delete %d %s? [y/N] ", count, files);
    if (len <= 0 || static_cast<std::size_t>(len) >= sizeof text)
        return false;
    return err_whole(r, text, static_cast<std::size_t>(len));
}

void report_line_after_prompt(report& r)
{
    err_whole(r, "\n", 1);
}

void report_nothing_deleted(report& r)
{
    out_text(r, "Nothing deleted.\n");
}

void report_version(report& r)
{
    r.out_name = "version";
    r.quiet_when_reader_goes = true;
    out_text(r, version_line);
}

void report_help(report& r)
{
    r.out_name = "help";
    r.quiet_when_reader_goes = true;
    platform_facts facts = help_facts();
    out_text(r, usage_line);
    out_text(r, help_options);
    char line[96];
    if (facts.help_option != nullptr &&
        std::snprintf(line, sizeof line, help_native_option_line, facts.help_option) < static_cast<int>(sizeof line))
        out_text(r, line);
    else
        out_text(r, help_option_line);
    out_text(r, help_rest);
    if (facts.stop_status != 0 &&
        std::snprintf(line, sizeof line, help_stop_status, facts.stop_status) < static_cast<int>(sizeof line))
        out_text(r, line);
    else
        out_text(r, help_stop_by_signal);
}

void report_cannot_enter(report& r, const char* directory, fs_error error)
{
    problem_with_reason(r, "Cannot open directory ", directory, std::strlen(directory), nullptr, error);
}

void report_installation_moved(report& r, const char* path)
{
    problem_with_path(r, "Installation ", path, std::strlen(path), nullptr,
                      " is no longer the directory that was shown; nothing deleted\n");
}

void report_missing_addons_directory(report& r)
{
    problem(r, "Cannot find addons directory\n");
}

void report_missing_account_directory(report& r)
{
    problem(r, "Cannot find account data directory\n");
}

void report_ambiguous_addons_directory(report& r, const char* candidates)
{
    problem_with_path(r, "Ambiguous addons directory: ", candidates, std::strlen(candidates), nullptr, "\n");
}

void report_ambiguous_account_directory(report& r, const char* candidates)
{
    problem_with_path(r, "Ambiguous account data directory: ", candidates, std::strlen(candidates), nullptr, "\n");
}

void report_unreadable_addons_directory(report& r)
{
    problem(r, "Cannot read addons directory\n");
}

void report_no_addons_installed(report& r)
{
    problem(r, "No addons installed, nothing deleted\n");
}

void report_unreadable_account_directory(report& r)
{
    ++r.tally.directories_skipped;
    problem(r, "Cannot read account data directory\n");
}

void report_no_account_matches(report& r, const char* pattern, account_miss matched)
{
    const char* why = "\n";
    switch (matched) {
    case account_miss::nothing:
        break;
    case account_miss::linked_folders:
        why = ": it matches only linked folders, which varsweep does not follow\n";
        break;
    case account_miss::dot_folders:
        why = ": it matches only folders whose name begins with a dot, which varsweep does not walk\n";
        break;
    case account_miss::linked_and_dot_folders:
        why = ": it matches only linked folders and folders whose name begins with a dot, which varsweep does not "
              "walk\n";
        break;
    }
    problem_with_path(r, "No account matches ", pattern, std::strlen(pattern), nullptr, why);
}

void report_unreadable_directory(report& r, const char* path, fs_error error)
{
    ++r.tally.directories_skipped;
    problem_with_reason(r, "Cannot read directory ", path, std::strlen(path), nullptr, error);
}

void report_directory_too_long(report& r, const char* dir, const char* name)
{
    ++r.tally.directories_skipped;
    problem_with_path(r, "Path too long, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_file_too_long(report& r, const char* dir, const char* name)
{
    ++r.tally.files_not_removed;
    problem_with_path(r, "Path too long, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_name_not_usable(report& r, const char* dir, const char* name, bool is_directory)
{
    if (is_directory)
        ++r.tally.directories_skipped;
    else
        ++r.tally.files_not_removed;
    problem_with_path(r, "Name not usable, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_cannot_remove(report& r, const char* dir, std::size_t dir_len, const char* name, const char* reason)
{
    ++r.tally.files_not_removed;
    problem_with_reason(r, r.mode.trash ? "Cannot move to trash " : "Cannot delete ", dir, dir_len, name, reason);
}

void report_out_of_memory(report& r)
{
    problem(r, "Out of memory\n");
}

void report_interrupted(report& r)
{
    send_out(r);
    say_interrupted(r);
}

void report_refused(report& r, const char* format, ...)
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
    // The words quoted are the user's: a terminal is shown their control
    // characters as on every line.
    put_text(r, r.err, "varsweep: ");
    put_shown(r, r.err, text.data(), text.size() - 1);
    put(r, r.err, "\n", 1);
    put_text(r, r.err, usage_line);
    put_text(r, r.err, try_line);
    send_err(r);
}

void report_cannot_move_back(report& r, const char* trash_path, const char* reason)
{
    ++r.tally.files_not_removed;
    problem_with_reason(r, "Cannot move back from the trash: ", trash_path, std::strlen(trash_path), nullptr, reason);
}
