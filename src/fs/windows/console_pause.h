// When the Windows build waits for Enter before it ends.
//
// Started from Explorer (a double click, a folder dropped on its icon), the
// tool gets a console of its own that closes the moment the process ends,
// taking the report with it. Only then does it ask for Enter: the console
// is its own (it is the one process attached) and standard input is that
// console, so Enter can be pressed there. Never while the console itself is
// being closed, never when started from a console or a script (other
// processes share the console), never with standard input redirected.
#pragma once

// console_processes is what GetConsoleProcessList reports (0 without a
// console).
constexpr bool pause_before_exit(unsigned long console_processes, bool input_is_console, bool console_closing)
{
    return console_processes == 1 && input_is_console && !console_closing;
}
