// The process on Windows: the console the report is written to, the Ctrl
// handler and the grace it keeps, the threads that write to a pipe, and
// the pause before a console of the tool's own closes.
//
// The state here is global because Windows calls the Ctrl handler on a
// thread of its own, the pipes' writes are made on threads of their own
// and the pause runs from atexit: none can be handed the run's values. It
// is set once, by start_console and watch_interrupts.

#include "fs/process.h"

#include "fs/windows/console_pause.h"
#include "fs/windows/streams.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

static_assert(win32_handle_eof == ERROR_HANDLE_EOF && win32_broken_pipe == ERROR_BROKEN_PIPE &&
              win32_no_data == ERROR_NO_DATA && win32_pipe_not_connected == ERROR_PIPE_NOT_CONNECTED);

namespace {

// The console as start_console found it, for the pause that atexit runs.
UINT console_code_page_at_start = 0;
bool restore_code_page = false;
unsigned long console_processes_at_start = 0;
bool input_is_console_at_start = false;

// Set by the Ctrl handler, which Windows calls on a thread of its own.
volatile LONG interrupted = 0;
// How long a console read that ended empty waits for the Ctrl handler.
constexpr DWORD console_event_grace_ms = 100;
volatile LONG console_closing = 0;
// Set once the run has stopped and its report is out: a console that is
// being closed waits for it.
HANDLE run_ended = nullptr;
// Set once the grace after the first interrupt is over (stop_grace_ms, or
// a second interrupt): the run waits for no write of its report any more.
HANDLE grace_over = nullptr;

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Writes the prompt to the console itself, never to the report's streams,
// and waits for Enter (or the end of input).
void wait_for_enter()
{
    HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE) {
        // Keys pressed during the run must not close the window unread.
        FlushConsoleInputBuffer(in);
        static const char prompt[] = "Press Enter to close this window.";
        DWORD written = 0;
        WriteConsoleA(out, prompt, sizeof prompt - 1, &written, nullptr);
        char key[64];
        DWORD got = 0;
        while (ReadConsoleA(in, key, sizeof key, &got, nullptr) && got > 0) {
            if (std::memchr(key, '\r', got) != nullptr || std::memchr(key, '\n', got) != nullptr)
                break;
        }
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
}

// At exit, every way out: the pause, then the console as it was. The report
// writes straight to the handles, so no buffer of the C library's is left
// to flush here.
void end_console()
{
    if (run_ended != nullptr)
        SetEvent(run_ended);
    if (pause_before_exit(console_processes_at_start, input_is_console_at_start, console_closing != 0))
        wait_for_enter();
    if (restore_code_page)
        SetConsoleOutputCP(console_code_page_at_start);
}

// The grace after the first interrupt, kept by the Ctrl handler's thread
// that it came on: it ends when the run does, at a second interrupt, or
// once stop_grace_ms have gone by.
void keep_grace()
{
    HANDLE ends[] = {run_ended, grace_over};
    WaitForMultipleObjects(2, ends, FALSE, stop_grace_ms);
    SetEvent(grace_over);
}

// Notes an interrupt: the first starts the grace, and this thread keeps it;
// a later one ends it at once.
void note_interrupt()
{
    if (InterlockedExchange(&interrupted, 1) != 0)
        SetEvent(grace_over);
    else
        keep_grace();
}

// Called by Windows on a thread of its own, while the run goes on: it notes
// the event, and the run stops at the next file. The line in hand,
// "Interrupted" and the end of the report are still written where the
// reader takes them within the grace: a write to a console returns at once
// (only a selection held in the window holds output back, until it ends),
// and one to a pipe is waited for only until the grace is over (see
// write_stream). When the console is closed, Windows ends the process once
// this handler returns, or some 5 seconds after the event, finished or
// not: the handler returns once the run has ended, which it does soon
// after the grace.
BOOL WINAPI note_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        note_interrupt();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        InterlockedExchange(&console_closing, 1);
        note_interrupt();
        WaitForSingleObject(run_ended, INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

// A write to a pipe waits until its reader takes the bytes, and nothing
// wakes it: the Ctrl handler runs on a thread of its own, and Wine cancels
// no such write (CancelSynchronousIo finds none). So once the run watches
// for interrupts, each write to a pipe is made by a thread of the stream's
// own, from its own copy of the bytes, and the run waits for that thread
// only until the grace is over; a write given up then keeps its thread
// waiting until the process ends, and the stream takes nothing more.
struct pipe_writer {
    HANDLE handle = nullptr;
    HANDLE thread = nullptr;
    // Auto-reset: bytes are ready to go, and the write of them returned.
    HANDLE start = nullptr;
    HANDLE finished = nullptr;
    char bytes[16 * 1024];
    DWORD len = 0;
    DWORD written = 0;
    // 0 when the write succeeded.
    DWORD error = 0;
    // A write was given up: the thread may still wait in it.
    bool stuck = false;
};

// For standard output and standard error, where each is a pipe.
pipe_writer pipe_writers[2];

// Past the grace a pipe with room still takes what it is given: the time
// its thread has to write it.
constexpr DWORD past_grace_write_ms = 100;

DWORD WINAPI write_for_pipe(void* writer)
{
    pipe_writer& w = *static_cast<pipe_writer*>(writer);
    for (;;) {
        WaitForSingleObject(w.start, INFINITE);
        DWORD done = 0;
        BOOL ok = WriteFile(w.handle, w.bytes, w.len, &done, nullptr);
        w.written = done;
        w.error = ok ? 0 : GetLastError();
        SetEvent(w.finished);
    }
}

// Gives stream its pipe writer when it is a pipe; it stays a plain write
// where a thread or its events cannot be had.
void start_pipe_writer(int stream)
{
    pipe_writer& w = pipe_writers[stream - 1];
    w.handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (w.thread != nullptr || GetFileType(w.handle) != FILE_TYPE_PIPE)
        return;
    w.start = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    w.finished = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (w.start == nullptr || w.finished == nullptr)
        return;
    constexpr SIZE_T stack_size = 64 * 1024;
    w.thread = CreateThread(nullptr, stack_size, write_for_pipe, &w, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

// The result of a write, as write_stream gives it.
write_result result_of(BOOL ok, DWORD done, DWORD error)
{
    if (!ok) {
        write_status status = reader_gone(error) ? write_status::reader_gone : write_status::failed;
        return {status, 0, fs_error::system(static_cast<int>(error))};
    }
    if (done == 0)
        return {write_status::failed, 0, fs_error::system(ERROR_WRITE_FAULT)};
    return {write_status::written, done, {}};
}

write_result write_by_thread(pipe_writer& w, const char* data, std::size_t len)
{
    if (w.stuck)
        return {write_status::would_wait, 0, fs_error::system(ERROR_IO_PENDING)};
    w.len = static_cast<DWORD>(std::min(len, sizeof w.bytes));
    std::memcpy(w.bytes, data, w.len);
    SetEvent(w.start);
    HANDLE ends[] = {w.finished, grace_over};
    if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) != WAIT_OBJECT_0 &&
        WaitForSingleObject(w.finished, past_grace_write_ms) != WAIT_OBJECT_0) {
        w.stuck = true;
        return {write_status::would_wait, 0, fs_error::system(ERROR_IO_PENDING)};
    }
    return result_of(w.error == 0, w.written, w.error);
}
} // namespace

void start_console()
{
    // The report writes straight to the handles (write_stream), never
    // through the C library's streams, so every "\n" of a message is one
    // line-feed byte as on every platform, and no buffer of the C library's
    // holds a line back or sends a UTF-8 sequence a byte at a time.
    //
    // Names arrive in UTF-8 (the manifest sets the code page); show them so.
    // GetConsoleOutputCP is 0 without a console: output to a file or a pipe
    // is bytes, left as they are.
    console_code_page_at_start = GetConsoleOutputCP();
    if (console_code_page_at_start != 0 && console_code_page_at_start != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        restore_code_page = true;
    DWORD processes[2];
    console_processes_at_start = GetConsoleProcessList(processes, 2);
    input_is_console_at_start = is_console(GetStdHandle(STD_INPUT_HANDLE));
    std::atexit(end_console);
}

bool stream_is_terminal(int stream)
{
    if (stream == 0)
        return is_console(GetStdHandle(STD_INPUT_HANDLE));
    if (stream != 1 && stream != 2)
        return false;
    return is_console(GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE));
}

void watch_interrupts()
{
    if (run_ended == nullptr)
        run_ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (grace_over == nullptr)
        grace_over = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (grace_over != nullptr) {
        start_pipe_writer(1);
        start_pipe_writer(2);
    }
    SetConsoleCtrlHandler(note_console_event, TRUE);
}

int interrupt_status()
{
    return interrupted != 0 ? static_cast<int>(STATUS_CONTROL_C_EXIT) : 0;
}

platform_facts help_facts()
{
    return {"/?", static_cast<unsigned long>(STATUS_CONTROL_C_EXIT)};
}

input_result read_input_byte()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char c = 0;
    DWORD got = 0;
    bool read = ReadFile(in, &c, 1, &got, nullptr) != 0;
    DWORD error = read ? 0 : GetLastError();
    if (read && got == 1)
        return {input_status::read, c};
    // Ctrl+C ends a console read at once, but its handler runs on a thread
    // of its own that Windows starts for the event: give it a moment to say
    // so before an empty read is taken for the end of input.
    if (is_console(in) && interrupted == 0)
        Sleep(console_event_grace_ms);
    if (interrupted != 0)
        return {input_status::interrupted, 0};
    if (input_ended(read, error))
        return {input_status::end, 0};
    return {input_status::failed, 0};
}

// ---- The report's writes ----

// Straight to the handle, whole: the report keeps its own buffer and decides
// when a line goes out. A console or a file takes it at once; a pipe goes
// through its thread (pipe_writer), so that a reader who does not take it
// holds the run only until the grace after an interrupt is over.
write_result write_stream(int stream, const char* data, std::size_t len)
{
    if ((stream == 1 || stream == 2) && pipe_writers[stream - 1].thread != nullptr)
        return write_by_thread(pipe_writers[stream - 1], data, len);
    HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    constexpr std::size_t chunk_max = 1u << 30;
    DWORD done = 0;
    BOOL ok = WriteFile(handle, data, static_cast<DWORD>(std::min(len, chunk_max)), &done, nullptr);
    return result_of(ok, done, ok ? 0 : GetLastError());
}

bool stream_is_pipe(int stream)
{
    return GetFileType(GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) == FILE_TYPE_PIPE;
}
