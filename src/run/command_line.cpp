// The command line. It is read whole before the run starts: a word the tool
// does not understand stops it before anything is read or deleted, since a
// misspelt "--dry-run" must never become a real run.
//
// Each option is a word of its own ("-n -b"; "-nb" is refused, saying so). A
// pattern is the next word ("-k PATTERN", "--keep PATTERN") or follows "="
// ("--keep=PATTERN"); "-kPATTERN" is refused, so that a mistyped "-keep Old"
// cannot turn into the pattern "eep" and a directory named "Old". The same
// holds for account patterns (-a, --account). Options come before the
// directory; "--" ends them, for a directory that begins with "-".

#include "run/command_line.h"

#include "fs/fs.h"
#include "fs/process.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The two options that take a pattern, and how each names it when it is
// wrong.
struct pattern_option {
    const char* short_form;
    const char* long_form;
    const char* with_value;
    const char* what;
};

constexpr pattern_option keep_option = {"-k", "--keep", "--keep=", "keep pattern"};
constexpr pattern_option account_option = {"-a", "--account", "--account=", "account pattern"};

// Keeps what was wrong with the command line (format and its arguments) in
// line.refusal, for the run to tell before how it should look. A word
// quoted reaches a terminal with its control characters shown as \xHH, as
// every name the report prints does. Throws std::bad_alloc.
__attribute__((format(printf, 2, 3))) command refuse(command_line& line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int len = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    try {
        line.refusal.resize(static_cast<std::size_t>(std::max(len, 0)));
    } catch (...) {
        va_end(args);
        throw;
    }
    // resize keeps room for the NUL past the end, which vsnprintf writes.
    std::vsnprintf(line.refusal.data(), line.refusal.size() + 1, format, args);
    va_end(args);
    return command::refused;
}

// Checks one pattern and adds it; anything but command::run is the verdict
// on the whole command line. A pattern matches one name, so a separator in
// it is far more likely a path given in the wrong place ("-k /path/to/App"),
// on every platform alike.
command add_pattern(command_line& line, const pattern_option& option, const char* pattern)
{
    if (pattern[0] == '\0')
        return refuse(line, "empty %s", option.what);
    if (std::strlen(pattern) > name_limit)
        return refuse(line, "%s longer than a file name: %s", option.what, pattern);
    if (std::strpbrk(pattern, "/\\") != nullptr)
        return refuse(line, "%s holds a path separator: %s", option.what, pattern);
    auto& patterns = &option == &keep_option ? line.settings.rules.keep_patterns : line.settings.rules.account_patterns;
    patterns.push_back(pattern);
    return command::run;
}

bool is_option(const char* word, const char* short_form, const char* long_form)
{
    return std::strcmp(word, short_form) == 0 || std::strcmp(word, long_form) == 0;
}

// Reads a pattern option at argv[*i], if that is one: *verdict is then set
// and true returned. The pattern is the next word, unless that is an option:
// "-k -n" is a forgotten pattern, and taking "-n" for one would turn a dry
// run into a real one.
bool read_pattern(int argc, char** argv, int* i, command_line& line, const pattern_option& option, command* verdict)
{
    const char* word = argv[*i];
    std::size_t prefix = std::strlen(option.with_value);
    if (std::strncmp(word, option.with_value, prefix) == 0) {
        *verdict = add_pattern(line, option, word + prefix);
        return true;
    }
    if (!is_option(word, option.short_form, option.long_form))
        return false;
    if (*i + 1 >= argc || (argv[*i + 1][0] == '-' && argv[*i + 1][1] != '\0'))
        *verdict = refuse(line, "option %s needs a pattern (%sPATTERN for one beginning with -)", word,
                          option.with_value);
    else
        *verdict = add_pattern(line, option, argv[++*i]);
    return true;
}

// Reads a flag at word, if it is one; true then.
bool read_flag(const char* word, command_line& line)
{
    if (is_option(word, "-n", "--dry-run"))
        line.settings.dry_run = true;
    else if (is_option(word, "-b", "--backups"))
        line.settings.rules.backups = true;
    else if (is_option(word, "-q", "--quiet"))
        line.settings.quiet = true;
    else if (is_option(word, "-t", "--trash"))
        line.settings.trash = true;
    else if (is_option(word, "-g", "--by-addon"))
        line.settings.by_addon = true;
    else if (is_option(word, "-i", "--interactive"))
        line.settings.interactive = true;
    else if (std::strcmp(word, "--json") == 0)
        line.settings.format = report_format::json;
    else
        return false;
    return true;
}

// The letters of the single-dash options.
constexpr char option_letters[] = "nqtbgiaVhk";

// Every long option, for the hint after an unknown one.
constexpr std::string_view long_options[] = {"--dry-run", "--interactive", "--quiet",  "--trash",
                                             "--backups", "--by-addon",    "--json",   "--keep",
                                             "--account", "--help",        "--version"};

// How far an unknown word may be from an option for the hint to name it.
constexpr std::size_t hint_edits_max = 2;

// The optimal string alignment distance between a and b: the fewest bytes
// added, left out or changed, or pairs side by side swapped, that make one
// the other (each byte in the word edited once at most), or
// hint_edits_max + 1 when that is more than hint_edits_max.
std::size_t edits_between(std::string_view a, std::string_view b)
{
    std::size_t far = hint_edits_max + 1;
    if (std::max(a.size(), b.size()) - std::min(a.size(), b.size()) > hint_edits_max)
        return far;
    // Three rows of the table: the distances from a's first i - 2, i - 1
    // and i bytes to each start of b.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + changed});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return std::min(last[b.size()], far);
}

// The one long option nearest to word, an unknown long option, or null
// when none is near or two are as near: an option word begins counts as
// nearer than any edit, and one within hint_edits_max edits comes next.
const char* nearest_long_option(std::string_view word)
{
    std::size_t best = hint_edits_max + 1;
    const char* nearest = nullptr;
    bool tie = false;
    for (std::string_view option : long_options) {
        std::size_t distance = option.substr(0, word.size()) == word ? 0 : edits_between(word, option);
        if (distance < best) {
            best = distance;
            nearest = option.data();
            tie = false;
        } else if (distance == best) {
            tie = true;
        }
    }
    return tie ? nullptr : nearest;
}

// Refuses a word that is no option, saying why where the reason is plain: a
// word of option letters is options bundled ("-nb"), and "-k" or "-a" with
// more after it is a pattern glued to its option ("-kOld"). Either is
// refused rather than taken apart, since a guess could turn a typo into a
// real run; the message says how to write what was most likely meant.
command refuse_unknown(command_line& line, const char* word)
{
    bool single_dash = word[0] == '-' && word[1] != '-' && word[1] != '\0';
    if (single_dash && word[2] != '\0' && std::strspn(word + 1, option_letters) == std::strlen(word + 1)) {
        std::string apart;
        for (const char* c = word + 1; *c != '\0'; ++c)
            apart += std::string(apart.empty() ? "-" : " -") + *c;
        return refuse(line, "options are not bundled: %s (write %s)", word, apart.c_str());
    }
    const pattern_option* glued = !single_dash ? nullptr
                                  : word[1] == 'k' ? &keep_option
                                  : word[1] == 'a' ? &account_option
                                                   : nullptr;
    // "-keep" and "-account" are the long options with one dash too few,
    // not "-k eep".
    if (glued != nullptr && std::strcmp(word + 1, glued->long_form + 2) != 0) {
        const char* pattern = word + 2;
        // A pattern beginning with "-" is written after "=", and "-k=Old"
        // most likely meant "--keep=Old".
        std::string meant = pattern[0] == '-'   ? std::string(glued->with_value) + pattern
                            : pattern[0] == '=' ? std::string(glued->with_value) + (pattern + 1)
                                                : std::string(glued->short_form) + " " + pattern;
        return refuse(line, "a pattern is not glued to its option: %s (write %s)", word, meant.c_str());
    }
    // A misspelt or shortened long option is still refused: only the hint
    // tells what was meant, as taking it could turn "--dry" into a real run
    // of another option the day one more begins so.
    const char* meant = word[0] == '-' && word[1] == '-' ? nearest_long_option(word) : nullptr;
    if (meant != nullptr)
        return refuse(line, "unknown option: %s (did you mean %s?)", word, meant);
    return refuse(line, "unknown option: %s", word);
}

// Reads the words after the program name into line; anything but
// command::run or a request for help or the version is the verdict.
command read_words(int argc, char** argv, command_line& line)
{
    command asked = command::run;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // "-" alone is a name, as everywhere.
        bool is_operand =
            options_ended || ((word[0] != '-' || word[1] == '\0') && !is_native_help_option(word));
        if (is_operand) {
            if (line.directory != nullptr)
                return refuse(line, "more than one directory: %s", word);
            line.directory = word;
            continue;
        }
        if (line.directory != nullptr)
            return refuse(line, "options go before the directory: %s", word);

        command verdict = command::run;
        if (std::strcmp(word, "--") == 0) {
            options_ended = true;
        } else if (read_flag(word, line)) {
            continue;
        } else if (is_option(word, "-h", "--help") || is_native_help_option(word)) {
            if (asked == command::run)
                asked = command::help;
        } else if (is_option(word, "-V", "--version")) {
            if (asked == command::run)
                asked = command::version;
        } else if (read_pattern(argc, argv, &i, line, keep_option, &verdict) ||
                   read_pattern(argc, argv, &i, line, account_option, &verdict)) {
            if (verdict != command::run)
                return verdict;
        } else {
            return refuse_unknown(line, word);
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
        // A prompt before a run that deletes nothing would ask about
        // nothing: one of the two was meant, and guessing could delete.
        if (line.asked == command::run && line.settings.interactive && line.settings.dry_run)
            line.asked = refuse(line, "%s", "--interactive and --dry-run cannot be used together");
    } catch (const std::bad_alloc&) {
        line.asked = command::failed;
    }
    return line;
}
