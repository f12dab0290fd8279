// The whole tool: what main runs.
#pragma once

// Reads the command line, runs what it asks for and returns the exit status.
// The console must be set up first (start_console, once per process, as main
// does); everything else a run needs it makes and drops itself, so it may
// run more than once in a process (the tests of the fake seam do).
int varsweep_main(int argc, char** argv);
