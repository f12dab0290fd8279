/*
 * Writes problem lines to standard error and counts them in one global; a too-long path takes the
 * same route and counts too.
 */
#include "run/report.h"

#include "fs/fs.h"

#include <cstdarg>
#include <cstdio>

int error_count = 0;

void report_problem(const char* format, ...)
{
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    ++error_count;
}

void report_too_long(const char* dir, const char* name)
{
    report_problem("Path too long, skipped: %s%c%s\n", dir, path_separator, name);
}
