// The version of varsweep: the one place it is written. The banner,
// --version, the Windows version resource and the packages all take it from
// here, so it is plain preprocessor text that a resource compiler and CMake
// can read too.
#pragma once

#define VARSWEEP_VERSION_MAJOR 1
#define VARSWEEP_VERSION_MINOR 1
#define VARSWEEP_VERSION_TEXT "1.1"
