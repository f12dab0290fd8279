// What a failed read or write of a standard stream means on Windows: the
// end of the answer's input, or a report whose reader has gone.
//
// Plain functions of the Win32 error code, so that the suite runs them on
// every platform: Wine never reports a pipe whose writer closed as a failed
// read (it reads nothing), where real Windows does, so no run under Wine
// can show the decision. console.cpp checks that the numbers below
// are its headers' own.
#pragma once

// The Win32 codes, as winerror.h numbers them.
inline constexpr unsigned long win32_handle_eof = 38;         // ERROR_HANDLE_EOF
inline constexpr unsigned long win32_broken_pipe = 109;       // ERROR_BROKEN_PIPE
inline constexpr unsigned long win32_no_data = 232;           // ERROR_NO_DATA
inline constexpr unsigned long win32_pipe_not_connected = 233; // ERROR_PIPE_NOT_CONNECTED

// True when a ReadFile of standard input that delivered no byte is the end
// of input: a read that succeeded with nothing (the end of a file, Ctrl+Z
// at a console), a pipe whose writer closed it (ERROR_BROKEN_PIPE, as
// "echo y | varsweep -i" ends), or the end of a file told as an error.
// Anything else is a read that failed.
constexpr bool input_ended(bool read_succeeded, unsigned long error)
{
    return read_succeeded || error == win32_broken_pipe || error == win32_handle_eof;
}

// True when a WriteFile to standard output failed because the pipe's reader
// has gone ("varsweep -n | more" once more is quit): broken, being closed,
// or no longer connected.
constexpr bool reader_gone(unsigned long error)
{
    return error == win32_broken_pipe || error == win32_no_data || error == win32_pipe_not_connected;
}
