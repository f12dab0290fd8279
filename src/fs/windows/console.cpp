// The process on Windows: the console the report is written to, the Ctrl
// handler, and the pause before a console of the tool's own closes.
//
// The state here is global because Windows calls the Ctrl handler on a
// thread of its own and the pause runs from atexit: neither can be handed
// the run's values. It is set once, by start_console and watch_interrupts.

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

UINT console_code_page_at_start = 0;
bool restore_code_page = false;
unsigned long console_processes_at_start = 0;
bool input_is_console_at_start = false;

volatile LONG interrupted = 0;
// How long a console read that ended empty waits for the Ctrl handler.
constexpr DWORD console_event_grace_ms = 100;
volatile LONG console_closing = 0;
// Set once the run has stopped and its report is out: a console that is
// being closed waits for it.
HANDLE run_ended = nullptr;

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

// Called by Windows on a thread of its own, while the run goes on: it only
// notes the event, and the run stops at the next file. Nothing is cut
// short, a write of the report included. A write to a console returns at
// once (only a selection held in the window holds output back, until it
// ends), so the run stops after the file in hand. A write to a pipe whose
// reader stops reading waits until it reads again or goes away (then the
// write fails and the run stops there); for Ctrl+C the run waits with it.
// When the console is closed, Windows ends the process once this handler
// has waited its few seconds, finished or not: a report still blocked then
// ends without its last lines.
BOOL WINAPI note_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&interrupted, 1);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process when this returns: first let the run
        // stop at the next file and its report go out.
        InterlockedExchange(&console_closing, 1);
        InterlockedExchange(&interrupted, 1);
        if (run_ended != nullptr)
            WaitForSingleObject(run_ended, INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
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
// when a line goes out. The Ctrl handler runs on a thread of its own, so a
// write blocked on a pipe is not woken by it (a console write does not block
// for long): the run stops once the write returns, and may_wait changes
// nothing here.
write_result write_stream(int stream, const char* data, std::size_t len, bool)
{
    HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    constexpr std::size_t chunk_max = 1u << 30;
    DWORD done = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(std::min(len, chunk_max)), &done, nullptr)) {
        DWORD error = GetLastError();
        write_status status = reader_gone(error) ? write_status::reader_gone : write_status::failed;
        return {status, 0, fs_error::system(static_cast<int>(error))};
    }
    if (done == 0)
        return {write_status::failed, 0, fs_error::system(ERROR_WRITE_FAULT)};
    return {write_status::written, done, {}};
}

bool stream_is_pipe(int stream)
{
    return GetFileType(GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)) == FILE_TYPE_PIPE;
}
