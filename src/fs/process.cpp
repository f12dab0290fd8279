// The process's own setting: where it works, and how its platform asks a
// console tool for help.

#include "fs/fs.h"

#include <cstring>
#ifndef _WIN32
#include <unistd.h>
#endif

int enter_directory(const char* path)
{
#ifdef _WIN32
    return SetCurrentDirectoryA(path) ? 1 : 0;
#else
    if (chdir(path) != 0)
        return 0;
    // What the layer remembered belongs to the old working directory.
    forget_resolved_paths();
    return 1;
#endif
}

int is_native_help_option(const char* arg)
{
#ifdef _WIN32
    return std::strcmp(arg, "/?") == 0;
#else
    // "/?" is an ordinary path here: a directory named "?" at the root.
    (void)arg;
    return 0;
#endif
}
