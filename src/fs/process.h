// What varsweep asks of its process rather than of the disk: the console,
// the standard streams the report is written to, and interrupts. Beside
// fs.h, and implemented in each platform's folder beside its listing
// (posix/process.cpp, windows/console.cpp); nothing outside src/fs/ knows
// which platform it runs on.
//
// Unlike the disk verbs these keep process-wide state, set once and kept
// global because the system forces it: a signal handler (on Windows the
// Ctrl handler, on a thread of its own) can be handed none of the run's
// values, and the console is the process's, set up once and restored at
// exit.
#pragma once

#include "fs/fs.h"

#include <cstddef>
#include <cstring>

// Sets the console up for the report. Call first, once per process. On
// POSIX a write to a pipe whose reader has gone becomes a failed write
// (write_status::reader_gone) rather than a signal, so that the report
// decides what a reader that stops early means for the run.
void start_console();

// True when stream (1 for standard output, 2 for standard error) is a
// terminal or console, where control bytes in a name must not reach the
// screen raw; for 0, standard input, true when it is one (which echoes what
// is typed).
bool stream_is_terminal(int stream);

// True when stream is a pipe or a socket, whose reader may stop early.
bool stream_is_pipe(int stream);

// After the first interrupt the report may still wait for its reader this
// long in all, so that the line in hand, "Interrupted" and the end of the
// report reach a reader that takes them soon; a second interrupt ends that
// wait at once.
inline constexpr int stop_grace_ms = 2000;

// Catches interrupts (SIGINT, SIGTERM, SIGHUP and SIGQUIT, each unless it
// was ignored when the run started; Ctrl+C, Ctrl+Break and closing the
// console on Windows) from now on: they are only noted, for the run to stop
// at the next file, and the first starts the grace (stop_grace_ms) of the
// report's writes. On POSIX those the parent left blocked are unblocked,
// and SIGALRM keeps what the run started with until a stop signal has come;
// a write blocked on a slow device or a pipe (a report nobody reads) then
// returns early with write_status::interrupted. On Windows a write to a
// pipe is made on a thread of its own, which the run stops waiting for once
// the grace is over.
void watch_interrupts();

// 0 while no interrupt came; else the exit status the platform's convention
// gives a process stopped by it (128 + the signal on POSIX).
int interrupt_status();

// What the help text must say of the platform it runs on.
struct platform_facts {
    // Its own spelling of the help option besides "-h" and "--help" ("/?"
    // on Windows), or null where there is none.
    const char* help_option;
    // The one exit status every stop gives (STATUS_CONTROL_C_EXIT on
    // Windows), or 0 where each stop signal gives its own (128 + N).
    unsigned long stop_status;
};
platform_facts help_facts();

// True when arg is the platform's own spelling of a request for help besides
// "-h" and "--help" (help_facts' help_option).
inline bool is_native_help_option(const char* arg)
{
    const char* own = help_facts().help_option;
    return own != nullptr && std::strcmp(arg, own) == 0;
}

enum class input_status {
    // One byte was read.
    read,
    // Standard input is at its end.
    end,
    // A stop signal came while the read waited (see interrupt_status).
    interrupted,
    // The read failed.
    failed,
};

struct input_result {
    input_status status;
    char byte;
};

// Reads one byte of standard input, with one system call and no buffer, so
// that a line read this way takes nothing after it from an input another
// program shares. An input in non-blocking mode (a parent's event loop may
// hand one down) is waited on as a blocking one is.
input_result read_input_byte();

// What one write to a standard stream did.
enum class write_status {
    // count bytes (at least one, perhaps fewer than asked) went out.
    written,
    // A signal came before anything went out, or a wait for room ended
    // early; the write may be tried again.
    interrupted,
    // The grace after an interrupt is over and the write would have had to
    // wait; nothing went out.
    would_wait,
    // The stream is a pipe whose reader has gone (EPIPE; on Windows a pipe
    // broken or being closed); nothing went out, error says so.
    reader_gone,
    // Nothing went out; error says why, for error_text.
    failed,
};

struct write_result {
    write_status status;
    std::size_t count;
    fs_error error;
};

// Writes at most len bytes (len > 0) of data to stream (1 for standard
// output, 2 for standard error), unbuffered: the report's own loop decides
// what to do with a short or interrupted write. A stream that cannot take
// the bytes now (a slow reader, a pipe nobody reads) is waited on: until
// it can while no interrupt came, after one only until its grace is over
// (stop_grace_ms after it, or a second interrupt), and past the grace the
// write is would_wait rather than a wait. A stream in non-blocking mode
// that is full for the moment is waited on the same way, never failed; its
// mode is left as it is (the parent that set it shares it).
write_result write_stream(int stream, const char* data, std::size_t len);
