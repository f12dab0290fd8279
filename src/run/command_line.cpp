// The command line. It is read whole before the run starts: a word the tool
// does not understand stops it before anything is read or deleted, since a
// misspelt "--dry-run" must never become a real run.
//
// Each option is a word of its own ("-n -b", not "-nb"). A keep pattern is the
// next word ("-k PATTERN", "--keep PATTERN") or follows "=" ("--keep=PATTERN");
// "-kPATTERN" is refused, so that a mistyped "-keep Old" cannot turn into the
// pattern "eep" and a directory named "Old". Options come before the
// directory; "--" ends them, for a directory that begins with "-".

#include "run/command_line.h"

#include "fs/fs.h"
#include "run/report.h"
#include "sweep/sweep.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char keep_with_value[] = "--keep=";
constexpr char usage_line[] = "usage: varsweep [-n] [-b] [-k PATTERN]... [DIRECTORY]\n";

constexpr char help_text[] =
    "Deletes the saved-variable files of add-ons that are no longer installed.\n"
    "Runs in DIRECTORY, the host application's installation directory, or in\n"
    "the current directory when none is given.\n"
    "\n"
    "  -n, --dry-run         report what would be deleted, delete nothing\n"
    "  -k, --keep PATTERN    keep the files of add-ons whose name matches\n"
    "                        PATTERN (* any characters, ? one; letter case\n"
    "                        ignored); may be repeated\n"
    "  -b, --backups         also delete the .lua.bak backups of orphans\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show the version\n"
    "  --                    end of options (for a DIRECTORY beginning with -)\n"
    "\n"
    "Exit status: 0 when the run completed and wrote nothing to standard\n"
    "error; 1 when a directory could not be found or read, a file could not be\n"
    "deleted or a path was too long; 2 when the command line was refused.\n";

// The longest name a listing can return; no add-on name a file stands for is
// longer, so a longer pattern is a mistake.
constexpr std::size_t longest_name = sizeof(WIN32_FIND_DATAA::cFileName) - 1;

// Says what was wrong with the command line, then how it should look.
__attribute__((format(printf, 1, 2))) command refuse(const char* format, ...)
{
    std::fputs("varsweep: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs(usage_line, stderr);
    return command_refused;
}

// Checks one keep pattern and adds it; anything but command_run is the
// verdict on the whole command line.
command add_keep_pattern(const char* pattern)
{
    if (pattern[0] == '\0')
        return refuse("empty keep pattern\n");
    if (std::strlen(pattern) > longest_name)
        return refuse("keep pattern longer than a file name: %s\n", pattern);
    keep_patterns[keep_pattern_count++] = pattern;
    return command_run;
}

int is_option(const char* word, const char* short_form, const char* long_form)
{
    return std::strcmp(word, short_form) == 0 || std::strcmp(word, long_form) == 0;
}

} // namespace

command read_command_line(int argc, char** argv, const char** directory)
{
    *directory = nullptr;
    // No more patterns than words; the array lives as long as the process,
    // like the words it points into.
    keep_patterns = static_cast<const char**>(std::malloc(sizeof(const char*) * (argc > 0 ? argc : 1)));
    if (keep_patterns == nullptr) {
        report_problem("Out of memory\n");
        return command_failed;
    }

    command asked = command_run;
    int options_ended = 0;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // "-" alone is a name, as everywhere.
        int is_operand =
            options_ended || ((word[0] != '-' || word[1] == '\0') && !is_native_help_option(word));
        if (is_operand) {
            if (*directory != nullptr)
                return refuse("more than one directory: %s\n", word);
            *directory = word;
            continue;
        }
        if (*directory != nullptr)
            return refuse("options go before the directory: %s\n", word);

        if (std::strcmp(word, "--") == 0) {
            options_ended = 1;
        } else if (is_option(word, "-n", "--dry-run")) {
            dry_run = 1;
        } else if (is_option(word, "-b", "--backups")) {
            sweep_backups = 1;
        } else if (is_option(word, "-h", "--help") || is_native_help_option(word)) {
            if (asked == command_run)
                asked = command_help;
        } else if (is_option(word, "-V", "--version")) {
            if (asked == command_run)
                asked = command_version;
        } else if (std::strncmp(word, keep_with_value, sizeof keep_with_value - 1) == 0) {
            command verdict = add_keep_pattern(word + sizeof keep_with_value - 1);
            if (verdict != command_run)
                return verdict;
        } else if (is_option(word, "-k", "--keep")) {
            // The next word is the pattern, unless it is an option: "-k -n"
            // is a forgotten pattern, and taking "-n" for one would turn a
            // dry run into a real one.
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != '\0'))
                return refuse("option %s needs a pattern (--keep=PATTERN for one beginning with -)\n", word);
            command verdict = add_keep_pattern(argv[++i]);
            if (verdict != command_run)
                return verdict;
        } else {
            return refuse("unknown option: %s\n", word);
        }
    }
    return asked;
}

void print_help()
{
    std::fputs(usage_line, stdout);
    std::fputs(help_text, stdout);
}
