// compare_binaries against builds that differ on purpose: each row puts a
// small script in place of a build, one that runs the built tool and then
// changes one thing a user could see (a stream, the status, an entry left,
// what landed in the trash), and the comparison must name that difference.
// Rows whose scripts change only what differs from run to run anyway (the
// run's process id in a name, the time of a deletion) must show none. It is
// the proof that the comparison compares what it says and masks no more
// than it must.

#include "fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// What every script knows before its own lines: the build it stands for,
// where the run's home trash is (only ever one in a case's own fixture, so
// that a script run by mistake with a real home leaves it alone), and which
// of the options it looks for the command line holds.
const std::string prologue = R"(#!/bin/sh
trash="$HOME/.local/share/Trash"
case "$XDG_DATA_HOME" in /*) trash="$XDG_DATA_HOME/Trash" ;; esac
case "$trash" in */varsweep-test-*) ;; *) trash=/nonexistent ;; esac
json=no; interactive=no; to_trash=no
for word in "$@"; do
    case "$word" in
    --json) json=yes ;;
    -i | --interactive) interactive=yes ;;
    -t | --trash) to_trash=yes ;;
    esac
done
)";

struct comparison_case {
    const char* name;
    // The script that stands for the second build, after the prologue: the
    // tool is "$tool".
    std::string after;
    // What compare_binaries must say: a line of the difference it finds, or
    // "" for none.
    std::string difference;
    // The seeds compared.
    unsigned first = 0;
    unsigned seeds = 30;
    // Whether the script stands for the first build too (else the tool
    // itself does).
    bool both = false;
    // Whether the script must have met what the row is about in one of the
    // seeds, and said so by making "$met": for a row that must show no
    // difference, which it would show as well with nothing to compare.
    bool must_meet = false;
};

void PrintTo(const comparison_case& c, std::ostream* os) { *os << c.name; }

// Runs the tool, then its_lines, then ends with the tool's status.
std::string then(const std::string& its_lines)
{
    return "\"$tool\" \"$@\"\nstatus=$?\n" + its_lines + "\nexit $status\n";
}

// Runs the tool with standard output (or error) to a file, which filter
// then reads as "$out" ("$err") and writes out again.
std::string filtering(const char* stream, const std::string& filter)
{
    return std::string("out=$(mktemp) err=$(mktemp)\n\"$tool\" \"$@\" ") + stream + "\nstatus=$?\n" + filter +
           "\nrm -f \"$out\" \"$err\"\nexit $status\n";
}

// A sed program that spells the base64 of each path in bytes another way:
// the digit before "==" one up, in a bit the bytes do not use.
const std::string other_spelling = [] {
    std::string program;
    for (const char* up : {"A/B", "Q/R", "g/h", "w/x"}) {
        std::string from(1, up[0]);
        std::string to(1, up[2]);
        program += " -e 's/\\(\"path\":{\"bytes\":\"[^\"]*\\)" + from + "==/\\1" + to + "==/'";
    }
    return program;
}();

const comparison_case comparison_cases[] = {
    {"TheSameBuildTwice", "exec \"$tool\" \"$@\"\n", "", 0, 60},
    {"AnyEntryLeftBehind", then("touch ./.left-by-the-run"), "  entries left differ:"},
    {"JsonRecordsChanged",
     "[ $json = yes ] || exec \"$tool\" \"$@\"\n" +
         filtering(">\"$out\"", "sed 's/\"type\"/\"Type\"/' \"$out\""),
     "  standard output differs"},
    {"JsonBytesOfAPathChanged",
     "[ $json = yes ] || exec \"$tool\" \"$@\"\n" +
         filtering(">\"$out\"", "sed 's/{\"bytes\":\"L/{\"bytes\":\"M/' \"$out\""),
     "  standard output differs"},
    // The same bytes to a reader that does not check the spelling.
    {"JsonBytesSpeltOtherwise",
     "[ $json = yes ] || exec \"$tool\" \"$@\"\n" + filtering(">\"$out\"", "sed " + other_spelling + " \"$out\""),
     "  standard output differs"},
    {"QuestionWordedOtherwise",
     filtering("2>\"$err\"", "sed 's/? \\[y\\/N\\] /? /' \"$err\" >&2"), "  standard error differs"},
    {"AnswerReadAsNo", "tr yY nN | \"$tool\" \"$@\"\n", "  standard output differs"},
    {"RefusalWordedOtherwise",
     filtering("2>\"$err\"", "if [ $status = 2 ]; then sed 's/^varsweep: /varsweep:  /' \"$err\" >&2; "
                             "else cat \"$err\" >&2; fi"),
     "  standard error differs"},
    {"StatusOfATrashRunChanged", "[ $to_trash = yes ] || exec \"$tool\" \"$@\"\n" + then("[ $status = 0 ] && exit 9"),
     "  exit status 0 before, 9 after"},
    {"DataHomeIgnored", "unset XDG_DATA_HOME\nexec \"$tool\" \"$@\"\n", "  entries left differ:", 119, 11},
    {"TrashedFileRenamed",
     then("for f in \"$trash\"/files/*; do [ -e \"$f\" ] && mv \"$f\" \"$f.x\"; break; done"),
     "  entries left differ:"},
    {"TrashedFileContentChanged",
     then("for f in \"$trash\"/files/*; do [ -f \"$f\" ] && [ ! -h \"$f\" ] && [ -s \"$f\" ] && "
          "printf + | dd of=\"$f\" bs=1 count=1 conv=notrunc 2>/dev/null; done"),
     "  entries left differ:"},
    {"TrashInfoChangedAtItsSize",
     then("[ -d \"$trash/info\" ] && sed -i 's/Trash Info/Trash Inf0/' \"$trash\"/info/*.trashinfo"),
     "  entries left differ:"},
    {"DeletionDateNotOfTheRun",
     then("[ -d \"$trash/info\" ] && sed -i 's/^DeletionDate=[0-9]*/DeletionDate=1999/' \"$trash\"/info/*.trashinfo"),
     "  entries left differ:"},
    {"TrashInfoModeChanged", then("[ -d \"$trash/info\" ] && chmod 755 \"$trash/info\""), "  entries left differ:"},
    // The two runs of a seed start together; a second later, the second
    // build's deletions are dated otherwise.
    {"DeletionDateLaterInTheRun",
     "[ $to_trash = yes ] && sleep 1.05\n" +
         then("ls \"$trash\"/info/*.trashinfo >/dev/null 2>&1 && [ $to_trash = yes ] && : >\"$met\""),
     "", 20, 4, false, true},
    // A record's temporary left by both builds, named with the run's process
    // id, or with another number.
    {"TemporaryNamedWithTheProcessId",
     then("[ -d \"$trash/info\" ] && : >\"$trash/info/.varsweep-$$.tmp\" && : >\"$met\""), "", 0, 30, true, true},
    {"TemporaryNamedWithAnotherNumber",
     then("[ -d \"$trash/info\" ] && : >\"$trash/info/.varsweep-$(($$ + 1)).tmp\""), "  entries left differ:", 0, 30,
     true},
};

class CompareBinaries : public ::testing::TestWithParam<comparison_case> {};

// Writes a script standing for a build at path.
void write_script(const fixture_tree& t, const std::string& name, const std::string& body)
{
    t.file(name, prologue + "tool=" + shell_quoted(tool_binary()) + "\nmet=" + shell_quoted(t.path("met")) + "\n" +
                     body);
    chmod(t.path(name).c_str(), 0755);
}

TEST_P(CompareBinaries, NamesEveryDifferenceAndOnlyThose)
{
    const comparison_case& c = GetParam();
    fixture_tree t;
    write_script(t, "after", c.after);
    std::string before = c.both ? t.path("after") : tool_binary();
    int status = shell(std::string(VARSWEEP_COMPARE_BINARIES) + " --jobs 2 --first " + std::to_string(c.first) +
                       " --seeds " + std::to_string(c.seeds) + " " + shell_quoted(before) + " " +
                       shell_quoted(t.path("after")) + " >" + shell_quoted(t.path("out")) + " 2>" +
                       shell_quoted(t.path("err")));
    std::string out = slurp(t.path("out"));
    EXPECT_EQ(slurp(t.path("err")), "");
    if (c.must_meet) {
        EXPECT_TRUE(t.exists("met")) << "no seed met what the row is about";
    }
    if (c.difference.empty()) {
        EXPECT_EQ(status, 0) << out;
        EXPECT_TRUE(ends_with(out, ": no difference.\n")) << out;
    } else {
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("\n" + c.difference), std::string::npos) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, CompareBinaries, ::testing::ValuesIn(comparison_cases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
