#include "report/writer.h"

#include "fs/fs.h"
#include "fs/process.h"
#include "text/terminal_form.h"

#include <algorithm>
#include <cstring>

namespace {

// On a terminal a backslash is shown as \\ where it is no path separator
// (POSIX), so that a name holding the text "\x0A" reads apart from one
// holding a line feed; where it separates a path's parts (Windows) no name
// holds one, and it is shown as it is.
constexpr bool backslash_escaped = path_separator != '\\';

enum class send_outcome {
    sent,
    failed,
    // The stream is a pipe whose reader has gone.
    reader_gone,
    // A stop signal's grace ran out while the write waited; the rest was
    // given up.
    cut,
};

// Writes len bytes of data to stream, a system call at a time, until the
// calls have taken them all: a short write goes on with the rest, and one a
// signal interrupted is tried again. Once a stop signal has come, a write
// waits for its reader only within the grace (write_stream): past it, what
// the stream cannot take now is given up (the line may be cut short;
// "Interrupted" says the report ends there), so that a run blocked on a
// report nobody reads stops too, also when the signal came between two
// writes. The C library's stdio would retry by itself and keep what a file
// or device is sent in its buffer, so that a failed write would come many
// deletions late.
// *sent, where given, counts the bytes the stream took, also of a write
// that then failed.
send_outcome write_all(int stream, const char* data, std::size_t len, fs_error* error, std::size_t* sent = nullptr)
{
    while (len > 0) {
        write_result r = write_stream(stream, data, len);
        switch (r.status) {
        case write_status::written:
            data += r.count;
            len -= r.count;
            if (sent != nullptr)
                *sent += r.count;
            break;
        case write_status::interrupted:
            break;
        case write_status::would_wait:
            return send_outcome::cut;
        case write_status::reader_gone:
            *error = r.error;
            return send_outcome::reader_gone;
        case write_status::failed:
            *error = r.error;
            return send_outcome::failed;
        }
    }
    return send_outcome::sent;
}

} // namespace

report_writer::report_writer(writer_flags flags)
    : out_{1, stream_is_terminal(1), 0, {}}, err_{2, stream_is_terminal(2), 0, {}}
{
    // The report decides when its lines go out, on every platform alike. A
    // run that deletes sends each line as it is made, so that the line of
    // every file deleted is written before the next file is touched, and
    // the first failed write stops the run right after the deletion it was
    // to report. So does any run whose reader watches (a terminal, the
    // Windows console, which wants each line as it comes) or may stop early
    // (a pipe). Only a dry run to a file or a device keeps a block, as a
    // report of many thousand lines can. The listing calls never flush: when
    // the report's text goes out is decided here alone.
    out_by_line_ = !flags.may_keep_block || out_.escape || stream_is_pipe(1);
    quiet_when_reader_goes_ = flags.quiet_when_reader_goes;
}

void report_writer::send_err()
{
    report_stream& p = err_;
    fs_error error;
    // A problem line that cannot be written has nowhere else to go.
    if (p.used != 0 && !err_cut_ && write_all(p.stream, p.bytes, p.used, &error) == send_outcome::cut)
        err_cut_ = true;
    p.used = 0;
}

bool report_writer::err_whole(const char* text, std::size_t len)
{
    if (err_cut_)
        return false;
    fs_error error;
    send_outcome outcome = write_all(err_.stream, text, len, &error);
    if (outcome == send_outcome::cut)
        err_cut_ = true;
    return outcome == send_outcome::sent;
}

void report_writer::err_text(const char* text)
{
    put_text(report_channel::err, text);
    send_err();
}

void report_writer::say_interrupted()
{
    if (interrupted_said_)
        return;
    interrupted_said_ = true;
    ++problems_;
    static constexpr char text[] = "Interrupted\n";
    put(report_channel::err, text, sizeof text - 1);
    send_err();
}

void report_writer::interrupted()
{
    send_out();
    say_interrupted();
}

// Notes a failed write to standard output, once: the report is the only
// record of what was deleted, so the run stops.
void report_writer::note_broken_out(fs_error error)
{
    out_broken_ = true;
    out_error_ = error;
    ++problems_;
    put_text(report_channel::err, "Cannot write ");
    put_text(report_channel::err, out_name_);
    put_text(report_channel::err, ": ");
    const char* reason = error_text(error);
    put(report_channel::err, reason, std::strlen(reason));
    put(report_channel::err, "\n", 1);
    send_err();
}

// Once standard output is broken, what it is given is dropped.
void report_writer::send_out()
{
    report_stream& p = out_;
    if (p.used == 0)
        return;
    fs_error error;
    std::size_t sent = 0;
    send_outcome outcome = out_broken_ ? send_outcome::sent : write_all(p.stream, p.bytes, p.used, &error, &sent);
    if (sent != 0)
        out_at_line_start_ = p.bytes[sent - 1] == '\n';
    p.used = 0;
    if (outcome == send_outcome::failed)
        out_failed_ = true;
    if (outcome == send_outcome::reader_gone && quiet_when_reader_goes_) {
        // The reader took what it wanted (varsweep -n | head): the run ends
        // there, as it would have without a word had it been told so.
        out_broken_ = true;
        reader_gone_ = true;
    } else if (outcome == send_outcome::failed || outcome == send_outcome::reader_gone) {
        note_broken_out(error);
    } else if (outcome == send_outcome::cut) {
        out_broken_ = true;
        say_interrupted();
    }
}

void report_writer::put(report_channel channel, const char* data, std::size_t len)
{
    report_stream& p = stream_of(channel);
    while (len > 0) {
        if (p.used == report_block_size) {
            if (channel == report_channel::out)
                send_out();
            else
                send_err();
        }
        std::size_t n = std::min(len, report_block_size - p.used);
        std::memcpy(p.bytes + p.used, data, n);
        p.used += n;
        data += n;
        len -= n;
    }
}

void report_writer::put_text(report_channel channel, const char* text)
{
    put(channel, text, std::strlen(text));
}

void report_writer::put_shown(report_channel channel, const char* text, std::size_t len)
{
    if (!stream_of(channel).escape) {
        put(channel, text, len);
        return;
    }
    put_terminal_form(text, len, backslash_escaped, [&](const char* data, std::size_t n) { put(channel, data, n); });
}

void report_writer::end_out()
{
    if (out_by_line_)
        send_out();
}

void report_writer::begin_problem()
{
    send_out();
    ++problems_;
}

void report_writer::end_problem()
{
    send_err();
}

void report_writer::answering(const char* what)
{
    out_name_ = what;
    quiet_when_reader_goes_ = true;
}

bool report_writer::out_after_failure(const char* data, std::size_t len)
{
    if (!out_failed_ || !out_at_line_start_ || out_tried_after_failure_)
        return false;
    fs_error error;
    std::size_t sent = 0;
    if (write_all(out_.stream, data, len, &error, &sent) == send_outcome::sent)
        return true;
    // One more try is all: what failed twice is not tried again.
    out_tried_after_failure_ = true;
    return false;
}

void report_writer::give_up_out()
{
    out_.used = 0;
    out_broken_ = true;
}

bool report_writer::finish()
{
    send_out();
    return !out_broken_;
}
