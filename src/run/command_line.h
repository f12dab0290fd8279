// The command line: which run it asks for, and the settings of that run.
// Reading it is parsing alone: it opens nothing and writes nothing. The run
// resolves what it read (opens the trash, makes the reports and each
// pass's action) from that one value.
#pragma once

#include "settings/settings.h"

#include <string>

enum class command {
    // Run the sweep, in the directory given or the working directory.
    run,
    // Write the help text to standard output and end with status 0.
    help,
    // Write the version line to standard output and end with status 0.
    version,
    // The command line was refused (refusal says why): "varsweep: ..." and
    // the usage line go to standard error, and the run ends with status 2,
    // touching nothing.
    refused,
    // Memory for the settings could not be had: "Out of memory", status 1.
    failed,
};

struct command_line {
    command asked = command::run;
    // The DIRECTORY argument, or null when there is none.
    const char* directory = nullptr;
    // What the run is to do: a plain run's one pass reads these, and each
    // pass of --interactive is made from them (pass_settings).
    run_settings settings;
    // For refused: what was wrong, one line without its line end. The
    // words it quotes are the user's, shown as every name is when written.
    std::string refusal;
};

// Reads the whole command line before anything else happens. The settings
// point into argv, which lives as long as the process. Whether --trash can
// be used is the run's to find out, when it opens the trash.
command_line read_command_line(int argc, char** argv);
