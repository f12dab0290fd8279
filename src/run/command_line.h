// The command line: which run it asks for, and the settings of that run.
#pragma once

#include "settings/settings.h"
#include "trash/trash.h"

class report;

enum class command {
    // Run the sweep, in the directory given or the working directory.
    run,
    // Write the help text to standard output and end with status 0.
    help,
    // Write the version line to standard output and end with status 0.
    version,
    // The command line was refused; "varsweep: ..." and the usage line are
    // already on standard error. End with status 2, touching nothing.
    refused,
    // Memory for the settings could not be had; already reported. Status 1.
    failed,
};

struct command_line {
    command asked = command::run;
    // The DIRECTORY argument, or null when there is none.
    const char* directory = nullptr;
    // What the run is to do: a plain run's one pass reads these, and each
    // pass of --interactive is made from them (pass_settings).
    run_settings settings;
    // With --trash, the run's trash, opened by the check that it can be used
    // (see trash.h); the run owns it with the rest of its command line, and
    // closes it at its end.
    trash_handle trash;
};

// Reads the whole command line before anything else happens. The settings
// point into argv, which lives as long as the process. A refusal, or memory
// running out, is told to early: the report made before the command line
// is read, in the default wording. With --trash the trash is opened for
// user; one that cannot be used is a refusal.
command_line read_command_line(int argc, char** argv, report& early, const trash_inputs& user);
