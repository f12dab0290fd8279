/*
 * Answers a command line that asks for no sweep or was refused, by handing text to a report. Help
 * and version announce their answer to the report first and then send their text; the help is put
 * together from fixed blocks and two lines that depend on help_facts. A refusal instead formats
 * its message in memory and passes it on together with the usage lines. No exit status is set
 * here: the callers choose it.
 */
#include "run/help.h"

#include "fs/process.h"
#include "report/report.h"
#include "version.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// VARSWEEP_VERSION_TEXT has to be a string literal, as the compiler joins it to its neighbours:
// "1.2" would give "Varsweep v1.2".
constexpr char version_line[] = "Varsweep v" VARSWEEP_VERSION_TEXT "\n";
// The synopsis, on two lines so that it fits 80 columns with room to grow,
// and the line of the commands that answer and end.
constexpr char usage_line[] = "usage: varsweep [-n | -i] [-q] [-t] [-b] [-g] [--json]\n"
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
    "  --json                write the report as JSON Lines on standard output,\n"
    "                        one record per line, for programs\n"
    "  -k, --keep PATTERN    keep the files of add-ons whose name matches\n"
    "      --keep=PATTERN    PATTERN (* any characters, ? one; ASCII letters\n"
    "                        match in either case, other characters only\n"
    "                        themselves); may be repeated\n"
    "  -a, --account PATTERN only process the account folders whose name\n"
    "      --account=PATTERN matches PATTERN; may be repeated\n";
constexpr char help_option_line[] = "  -h, --help            show this text\n";
// The padding keeps the description in the column of the other options: 14 characters, a field of
// 9 and a space put it at offset 24. A spelling longer than 9 pushes it to the right.
constexpr char help_native_option_line[] = "  -h, --help, %-9s show this text\n";
// Ends in a semicolon, so one of the two stop lines below has to follow it to finish the sentence
// on exit statuses.
constexpr char help_rest[] =
    "  -V, --version         show the version\n"
    "  --                    end of options (for a DIRECTORY beginning with -)\n"
    "\n"
    "Each option is a word of its own (-n -b, not -nb), and a pattern is not\n"
    "glued to its option (-k Old, not -kOld); a pattern beginning with - is\n"
    "written --keep=-PATTERN. With -i, nothing is deleted when the installation\n"
    "was moved or replaced while the question waited.\n"
    "\n"
    "Exit status: 0 when the run completed and wrote no problem line (a dry run,\n"
    "the help or the version whose reader went away ends there with 0, or with\n"
    "1 when a problem line came before); 1 when a directory could not be found\n"
    "or read, a file could not be deleted or moved to the trash, a path was too\n"
    "long or a name unusable, no add-on is installed, an account pattern matched\n"
    "nothing, memory ran out, the report could not be written, or another\n"
    "problem line was written; 2 when the command line was refused;\n";
constexpr char help_stop_by_signal[] = "128 + N when stopped by signal N.\n";
constexpr char help_stop_status[] = "0x%lX when stopped (Ctrl+C, Ctrl+Break, the console closed).\n";

} // namespace

void write_version(report& out)
{
    report_answering(out, "version");
    report_text(out, version_line);
}

void write_help(report& out)
{
    report_answering(out, "help");
    platform_facts facts = help_facts();
    report_text(out, usage_line);
    report_text(out, help_options);
    char line[96];
    // snprintf returns the length the whole line needs, so a result of 96 or more means it was
    // cut. The 30 fixed characters leave room for a spelling of up to 65; a longer one, or none,
    // gets the plain line instead.
    if (facts.help_option != nullptr &&
        std::snprintf(line, sizeof line, help_native_option_line, facts.help_option) < static_cast<int>(sizeof line))
        report_text(out, line);
    else
        report_text(out, help_option_line);
    report_text(out, help_rest);
    // A stop status of 0 means the platform has no fixed one, and the signal wording is used; 255
    // would be shown as 0xFF.
    if (facts.stop_status != 0 &&
        std::snprintf(line, sizeof line, help_stop_status, facts.stop_status) < static_cast<int>(sizeof line))
        report_text(out, line);
    else
        report_text(out, help_stop_by_signal);
}

// Quoted user words belong in the arguments, as refused() does with "%s": a percent sign inside
// format itself would be read as a conversion.
void write_refusal(report& early, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring uses up the list it is given, so it works on a copy and args stays fresh for the
    // real formatting.
    va_copy(measure, args);
    int len = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::vector<char> text;
    std::string after;
    try {
        // One more than the measured length, for the terminating null: "bad" measures 3 and gets
        // 4. A negative length, which is a formatting error, counts as 0.
        text.resize(static_cast<std::size_t>(std::max(len, 0)) + 1);
        after = std::string(usage_line) + try_line;
    } catch (...) {
        // Both allocations come before anything is reported, so when memory runs out the caller
        // can report that instead of half a refusal; args still has to be ended first.
        va_end(args);
        throw;
    }
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // The words quoted are the user's: a terminal is shown their control
    // characters as on every line.
    report_refusal(early, text.data(), after.c_str());
}
