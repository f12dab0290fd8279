// The Windows build's pause decision as a table of cases: built for Windows
// with the tool and run under Wine by the Wine suite, which fails when this
// program does not exit 0. Each failing case is named on standard output.

#include "fs/windows/console_pause.h"

#include <cstdio>

namespace {

struct pause_case {
    const char* name;
    unsigned long console_processes;
    bool input_is_console;
    bool console_closing;
    bool pauses;
};

const pause_case pause_cases[] = {
    {"own console, as when started from Explorer", 1, true, false, true},
    {"own console that is being closed", 1, true, true, false},
    {"console shared with the shell it was started from", 2, true, false, false},
    {"console shared with a script and its shell", 3, true, false, false},
    {"no console at all", 0, false, false, false},
    {"own console, standard input redirected", 1, false, false, false},
    {"shared console, standard input redirected", 2, false, false, false},
};

} // namespace

int main()
{
    int failed = 0;
    for (const pause_case& c : pause_cases) {
        bool pauses = pause_before_exit(c.console_processes, c.input_is_console, c.console_closing);
        if (pauses != c.pauses) {
            std::printf("FAILED: %s: %s\n", c.name, pauses ? "pauses" : "does not pause");
            ++failed;
        }
    }
    std::printf("%d of %d pause cases failed\n", failed, static_cast<int>(sizeof pause_cases / sizeof pause_cases[0]));
    return failed == 0 ? 0 : 1;
}
