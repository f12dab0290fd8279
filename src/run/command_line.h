// The command line: which run it asks for, and the sweep settings it sets.
#pragma once

enum command {
    // Run the sweep, in the directory given or the working directory.
    command_run,
    // Write the help text to standard output and end with status 0.
    command_help,
    // Write the version line to standard output and end with status 0.
    command_version,
    // The command line was refused; "varsweep: ..." and the usage line are
    // already on standard error. End with status 2, touching nothing.
    command_refused,
    // Memory for the settings could not be had; already reported. Status 1.
    command_failed,
};

// Reads the whole command line before anything else happens and sets
// dry_run, sweep_backups and the keep patterns of the sweep. *directory is the
// DIRECTORY argument, or null when there is none.
command read_command_line(int argc, char** argv, const char** directory);

// The help text: what the tool does, its options and its exit statuses.
void print_help();
