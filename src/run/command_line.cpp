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
#include "report/report.h"

#include <cstring>
#include <new>

namespace {

constexpr char keep_with_value[] = "--keep=";

// Says what was wrong with the command line, then how it should look.
template <class... Args>
command refuse(const char* format, Args... args)
{
    report_refused(format, args...);
    return command_refused;
}

// Checks one keep pattern and adds it; anything but command_run is the
// verdict on the whole command line.
command add_keep_pattern(command_line& line, const char* pattern)
{
    if (pattern[0] == '\0')
        return refuse("empty keep pattern\n");
    if (std::strlen(pattern) > name_limit)
        return refuse("keep pattern longer than a file name: %s\n", pattern);
    line.sweep.keep_patterns.push_back(pattern);
    return command_run;
}

int is_option(const char* word, const char* short_form, const char* long_form)
{
    return std::strcmp(word, short_form) == 0 || std::strcmp(word, long_form) == 0;
}

// Reads the words after the program name into line; anything but
// command_run or a request for help or the version is the verdict.
command read_words(int argc, char** argv, command_line& line)
{
    command asked = command_run;
    int options_ended = 0;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // "-" alone is a name, as everywhere.
        int is_operand =
            options_ended || ((word[0] != '-' || word[1] == '\0') && !is_native_help_option(word));
        if (is_operand) {
            if (line.directory != nullptr)
                return refuse("more than one directory: %s\n", word);
            line.directory = word;
            continue;
        }
        if (line.directory != nullptr)
            return refuse("options go before the directory: %s\n", word);

        if (std::strcmp(word, "--") == 0) {
            options_ended = 1;
        } else if (is_option(word, "-n", "--dry-run")) {
            line.sweep.dry_run = true;
        } else if (is_option(word, "-b", "--backups")) {
            line.sweep.backups = true;
        } else if (is_option(word, "-h", "--help") || is_native_help_option(word)) {
            if (asked == command_run)
                asked = command_help;
        } else if (is_option(word, "-V", "--version")) {
            if (asked == command_run)
                asked = command_version;
        } else if (std::strncmp(word, keep_with_value, sizeof keep_with_value - 1) == 0) {
            command verdict = add_keep_pattern(line, word + sizeof keep_with_value - 1);
            if (verdict != command_run)
                return verdict;
        } else if (is_option(word, "-k", "--keep")) {
            // The next word is the pattern, unless it is an option: "-k -n"
            // is a forgotten pattern, and taking "-n" for one would turn a
            // dry run into a real one.
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1] != '\0'))
                return refuse("option %s needs a pattern (--keep=PATTERN for one beginning with -)\n", word);
            command verdict = add_keep_pattern(line, argv[++i]);
            if (verdict != command_run)
                return verdict;
        } else {
            return refuse("unknown option: %s\n", word);
        }
    }
    return asked;
}

} // namespace

command_line read_command_line(int argc, char** argv)
{
    command_line line;
    try {
        line.asked = read_words(argc, argv, line);
    } catch (const std::bad_alloc&) {
        report_out_of_memory();
        line.asked = command_failed;
    }
    line.style.dry_run = line.sweep.dry_run;
    line.style.trash = line.sweep.trash;
    return line;
}
