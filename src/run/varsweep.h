// The whole tool: what main runs.
#pragma once

// Reads the command line, runs what it asks for and returns the exit status.
int varsweep_main(int argc, char** argv);
