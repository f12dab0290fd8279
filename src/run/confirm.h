// The question of --interactive: whether the files the dry run showed may
// go, asked on standard error (where a person sees it also when the report
// goes to a file) and answered on standard input.
#pragma once

#include <cstddef>

class report;

enum class answer {
    // The files may go.
    yes,
    // Anything else: another word, an empty line, the end of input, a read
    // that failed, a question that could not be written whole.
    no,
    // A stop signal came while the prompt waited, or the report on
    // standard output could not be written; the run must stop (see
    // interrupt_status, report_broken).
    stopped,
};

// Asks whether count files may be removed and reads one line of answer, of
// any length. Where nothing echoed a line end (standard input not a
// terminal, or the input ended before one) the prompt's line is ended here,
// so that what follows starts a line of its own. The question and the
// answer are facts of out's (report_question, report_answer); in the
// human report they go to standard error, and are no problem lines.
answer ask_to_remove(report& out, int count);

// True when the line (len bytes, without its line feed) says yes: "y" or
// "yes" in any letter case, with spaces, tabs or carriage returns around it.
bool says_yes(const char* line, std::size_t len);
