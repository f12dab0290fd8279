// The whole tool: what main runs.
#pragma once

// Reads the command line, runs what it asks for and returns the exit status.
// The console must be set up first (start_console, once per process, as main
// does). Everything else a run needs it makes and drops itself (the
// reports, the add-on index, the trash and every descriptor it holds, the
// listings' spare buffers and descriptor budget), so it may run more than
// once in a process, each run starting from nothing (the tests of the fake
// seam do, and a test of two trash runs). Two things are the process's and
// stay: the console, set up once and restored at exit; and the stop flag of
// watch_interrupts, since a signal handler can be handed none of a run's
// values, and a stop signal that came is the process's to answer.
int varsweep_main(int argc, char** argv);
