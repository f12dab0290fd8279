#include "report/report.h"

#include "fs/fs.h"
#include "report/overview.h"
#include "version.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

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

report_style style;
run_tally tally;
bool escape_out = false;
bool escape_err = false;
bool out_broken = false;

constexpr unsigned char last_control_byte = 0x1F;
constexpr unsigned char delete_byte = 0x7F;

bool is_control(unsigned char c)
{
    return (c != 0 && c <= last_control_byte) || c == delete_byte;
}

// Writes len bytes of text; on a terminal control bytes are shown as \xHH,
// so that a name cannot recolour or rewrite the screen or split a line.
void put_text(std::FILE* stream, const char* text, std::size_t len, bool escape)
{
    if (!escape) {
        std::fwrite(text, 1, len, stream);
        return;
    }
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_control(c))
            std::fprintf(stream, "\\x%02X", c);
        else
            std::putc(c, stream);
    }
}

void put_path(std::FILE* stream, bool escape, const char* dir, std::size_t dir_len, const char* name)
{
    put_text(stream, dir, dir_len, escape);
    if (name != nullptr) {
        std::putc(path_separator, stream);
        put_text(stream, name, std::strlen(name), escape);
    }
}

// Notes a failed write to standard output, once: the report is the only
// record of what was deleted, so the run stops.
void check_out()
{
    if (out_broken || !std::ferror(stdout))
        return;
    int error = write_error();
    out_broken = true;
    std::fprintf(stderr, "Cannot write report: %s\n", error_text(error));
    ++tally.problems;
}

void out_text(const char* text)
{
    std::fputs(text, stdout);
    check_out();
}

void out_count(const char* format, int count)
{
    std::printf(format, count);
    check_out();
}

// Starts a problem line: standard output goes first, so that both streams
// sent to one file stay in the order things happened.
void begin_problem()
{
    std::fflush(stdout);
    check_out();
    ++tally.problems;
}

void problem(const char* text)
{
    begin_problem();
    std::fputs(text, stderr);
}

void problem_with_path(const char* before, const char* dir, std::size_t dir_len, const char* name,
                       const char* after)
{
    begin_problem();
    std::fputs(before, stderr);
    put_path(stderr, escape_err, dir, dir_len, name);
    std::fputs(after, stderr);
}

void problem_with_reason(const char* before, const char* dir, std::size_t dir_len, const char* name, int error)
{
    problem_with_path(before, dir, dir_len, name, ": ");
    std::fputs(error_text(error), stderr);
    std::fputc('\n', stderr);
}

const char* removed_suffix()
{
    if (style.trash)
        return style.dry_run ? " would be moved to trash.\n" : " moved to trash.\n";
    return style.dry_run ? " would be deleted.\n" : " deleted.\n";
}

} // namespace

void start_report(const report_style& chosen)
{
    style = chosen;
    // A run's report starts from nothing, even when a process runs more
    // than one (the tests of the fake seam do).
    tally = {};
    out_broken = false;
    escape_out = stream_is_terminal(1) != 0;
    escape_err = stream_is_terminal(2) != 0;
}

const run_tally& report_tally()
{
    return tally;
}

int report_broken()
{
    return out_broken ? 1 : 0;
}

int finish_report()
{
    if (std::fflush(stdout) != 0 && !out_broken) {
        int error = write_error();
        out_broken = true;
        std::fprintf(stderr, "Cannot write report: %s\n", error_text(error));
        ++tally.problems;
    }
    check_out();
    return out_broken ? 0 : 1;
}

void report_banner()
{
    if (style.after_prompt)
        return;
    out_text(banner);
}

void report_no_addons_found()
{
    if (style.after_prompt)
        return;
    out_text("No addons found.\n");
}

void report_addon_count(int count)
{
    if (style.after_prompt)
        return;
    out_count("%d addons found.\n", count);
}

void report_line_end()
{
    if (style.after_prompt)
        return;
    out_text("\n");
}

void report_searching_accounts()
{
    if (style.after_prompt)
        return;
    out_text("Searching for accounts...\n");
}

void report_no_accounts_found()
{
    if (style.after_prompt)
        return;
    out_text("No accounts found.\n");
}

void report_account(const char* name)
{
    if (style.after_prompt)
        return;
    std::fputs("\nProcessing account: ", stdout);
    put_text(stdout, name, std::strlen(name), escape_out);
    out_text("...\n");
}

void report_removed(const char* dir, std::size_t dir_len, const char* name)
{
    ++tally.removed;
    if (style.quiet)
        return;
    put_path(stdout, escape_out, dir, dir_len, name);
    out_text(removed_suffix());
}

void report_kept(const char* dir, std::size_t dir_len, const char* name)
{
    ++tally.kept;
    // A real run passes over kept files without a word.
    if (style.quiet || !style.dry_run)
        return;
    put_path(stdout, escape_out, dir, dir_len, name);
    out_text(" kept.\n");
}

void report_summary()
{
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
        std::fputs("  ", stdout);
        put_text(stdout, share.spelling.data(), share.spelling.size(), escape_out);
        out_text(share_text(share).c_str());
    }
}

void report_prompt(int count)
{
    const char* files = count == 1 ? "file" : "files";
    if (style.trash)
        std::printf("Move %d %s to the trash? [y/N] ", count, files);
    else
        std::printf("Delete %d %s? [y/N] ", count, files);
    check_out();
    // The question must be on the screen before the wait for its answer.
    finish_report();
}

void report_line_after_prompt()
{
    out_text("\n");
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
    ++tally.directories_skipped;
    problem("Cannot read account data directory\n");
}

void report_no_account_matches(const char* pattern)
{
    problem_with_path("No account matches ", pattern, std::strlen(pattern), nullptr, "\n");
}

void report_unreadable_directory(const char* path, int error)
{
    ++tally.directories_skipped;
    problem_with_reason("Cannot read directory ", path, std::strlen(path), nullptr, error);
}

void report_directory_too_long(const char* dir, const char* name)
{
    ++tally.directories_skipped;
    problem_with_path("Path too long, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_file_too_long(const char* dir, const char* name)
{
    ++tally.files_not_removed;
    problem_with_path("Path too long, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_name_not_usable(const char* dir, const char* name, bool is_directory)
{
    if (is_directory)
        ++tally.directories_skipped;
    else
        ++tally.files_not_removed;
    problem_with_path("Name not usable, skipped: ", dir, std::strlen(dir), name, "\n");
}

void report_cannot_remove(const char* dir, std::size_t dir_len, const char* name, int error)
{
    ++tally.files_not_removed;
    problem_with_reason(style.trash ? "Cannot move to trash " : "Cannot delete ", dir, dir_len, name, error);
}

void report_out_of_memory()
{
    problem("Out of memory\n");
}

void report_interrupted()
{
    problem("Interrupted\n");
}

void report_refused(const char* format, ...)
{
    std::fputs("varsweep: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs(usage_line, stderr);
    std::fputs(try_line, stderr);
}
