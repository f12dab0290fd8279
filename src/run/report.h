// The console report's problem lines, and whether any was written.
#pragma once

// Problems written to standard error so far. Any makes the exit status 1.
extern int error_count;

// Writes one problem line (printf-style) to standard error and counts it.
// Standard output is flushed first, so that with both streams sent to one
// file the lines stay in the order they happened.
void report_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same for a path that did not fit its buffer: dir, a separator and name
// are printed as the one path that was intended.
void report_too_long(const char* dir, const char* name);
