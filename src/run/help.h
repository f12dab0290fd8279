// The texts the command line answers with, beside it: the help, the
// version line, and the usage after a refusal. Written through the report,
// whose writer keeps them to its rules (a reader that goes away, a failed
// write).
#pragma once

class report;

// The usage line and the help text on standard output.
void write_help(report& out);
// "Varsweep vX.Y" on standard output.
void write_version(report& out);
// The command line was refused: "varsweep: " and what was wrong (format and
// its arguments: one line, without its line end), then the usage line and
// where to read more, on standard error. Throws std::bad_alloc.
void write_refusal(report& early, const char* format, ...) __attribute__((format(printf, 2, 3)));
