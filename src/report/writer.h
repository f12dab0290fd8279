// The report's writer: the two standard streams a report goes to, and the
// rules of writing them, apart from the words (human.cpp) and the facts
// (report.h). It buffers, escapes, sends, and decides when a failed or cut
// write stops the run; it knows nothing of what it is given to write.
//
// In a run that deletes, a piece of standard output is written whole (the
// system took every byte) when end_out returns, to a terminal, pipe, file
// or device alike; only a dry run to a file or device keeps a block. A
// problem line goes out whole as it ends, standard output sent first so
// that the two streams keep their order in one file. On a terminal the
// text put_shown is given shows control characters (C0, DEL, C1) and bytes
// of no valid UTF-8 sequence as \xHH, and on POSIX a backslash doubled
// (text/terminal_form.h); elsewhere bytes stay as they are.
#pragma once

#include "fs/fs.h"

#include <cstddef>

// How much report text waits for its stream at most (a line longer than
// that goes out in pieces, still whole before the call that made it
// returns).
inline constexpr std::size_t report_block_size = 16 * 1024;

// What a writer is told of its pass when it is made: the two rules of its
// standard output that differ from pass to pass.
struct writer_flags {
    // Standard output may keep a block when it is a file or a device (a dry
    // run): every other run sends each piece as it is made.
    bool may_keep_block = false;
    // A reader that goes away ends the run without a word (a plain dry run,
    // whose reader may stop when it has read enough); otherwise it is a
    // failed write.
    bool quiet_when_reader_goes = false;
};

// Which standard stream a piece goes to.
enum class report_channel {
    out,
    err,
};

// Bytes of one standard stream waiting to go out.
struct report_stream {
    // 1 for standard output, 2 for standard error.
    int stream;
    // On a terminal control characters are shown as \xHH, so that a name
    // cannot recolour or rewrite the screen or split a line, and so are
    // bytes of no valid UTF-8 sequence, which a terminal would drop.
    bool escape;
    std::size_t used = 0;
    char bytes[report_block_size];
};

// One report's streams. Holds no process-wide state: a process may make one
// after another, each starting from nothing. Of its own it says only what
// its rules need said from inside any write: "Cannot write report: ..." (or
// "help", "version", see answering) when standard output fails, and
// "Interrupted" when a stop signal cuts a write short or the run is stopped.
class report_writer {
public:
    // The writer of a pass with flags: nothing broken, each stream escaped
    // when it is a terminal (see the constructor for when standard output
    // goes out).
    explicit report_writer(writer_flags flags);
    report_writer(const report_writer&) = delete;
    report_writer& operator=(const report_writer&) = delete;

    // Puts len bytes of data, as they are.
    void put(report_channel channel, const char* data, std::size_t len);
    void put_text(report_channel channel, const char* text);
    // Puts len bytes of text from the disk or the command line; on a
    // terminal in its terminal form (text/terminal_form.h): each byte of a
    // control character or of no valid UTF-8 sequence as \xHH, and on
    // POSIX a backslash doubled.
    void put_shown(report_channel channel, const char* text, std::size_t len);
    // Ends what a call put on standard output: it goes out now unless the
    // writer keeps a block.
    void end_out();
    // Sends what standard output holds, a kept block too.
    void send_out();
    // Starts a problem line on standard error: standard output goes first,
    // and the line is counted. end_problem sends it.
    void begin_problem();
    void end_problem();
    // Writes text to standard error whole and at once, outside the problem
    // lines (the prompt of --interactive): false when it could not be, the
    // write failed or a stop signal cut it short.
    bool err_whole(const char* text, std::size_t len);
    // Puts text on standard error as it is and sends it, no problem line
    // (a refusal of the command line).
    void err_text(const char* text);
    // Says "Interrupted", once however often asked, after what standard
    // output holds.
    void interrupted();
    // From now on standard output carries what ("help", "version"): the
    // line that says it cannot be written names it, and a reader that goes
    // away ends it without a word.
    void answering(const char* what);
    // Sends what standard output holds; false (and the problem said) when
    // it is broken.
    bool finish();
    // After a write to standard output failed (not a reader that went
    // away, not a write a stop signal cut short), writes len bytes of data
    // there whole and at once, for a report that must say how it ended
    // where the stream still takes it: only when what went out before ends
    // at a line end, and no more once such a write has failed. True when
    // the stream took it all.
    bool out_after_failure(const char* data, std::size_t len);
    // Drops what standard output holds and writes nothing more there,
    // saying nothing: the report could not make a piece it owes (memory ran
    // out, said by the caller), and the run must stop.
    void give_up_out();

    // True once a write to standard output has failed ("Cannot write
    // report" is then on standard error), a stop signal cut one short
    // ("Interrupted"), or a reader went away where that is no problem
    // (nothing said): the run must stop.
    bool broken() const { return out_broken_; }
    // True when the run must stop only because a reader went away where
    // that is no problem (a dry run, the help, the version).
    bool reader_gone() const { return reader_gone_; }
    // Every problem line written to standard error; any makes the exit
    // status 1.
    int problems() const { return problems_; }
    // True once "Interrupted" has been said.
    bool interrupted_said() const { return interrupted_said_; }
    // True once a write to standard output failed ("Cannot write report"
    // said), out_error() why.
    bool out_failed() const { return out_failed_; }
    fs_error out_error() const { return out_error_; }

private:
    void send_err();
    void say_interrupted();
    void note_broken_out(fs_error error);

    report_stream& stream_of(report_channel channel) { return channel == report_channel::out ? out_ : err_; }

    // Each piece of standard output goes out as it is made, rather than a
    // block at a time; see the constructor.
    bool out_by_line_ = true;
    // Standard output failed, or a signal cut a write to it short: nothing
    // more is written there, and the run must stop.
    bool out_broken_ = false;
    // A write to standard output failed (not a reader gone, not a cut):
    // out_error_ is why. The stream may still take what out_after_failure
    // is given.
    bool out_failed_ = false;
    fs_error out_error_{};
    // The last byte standard output took ended a line (or none went out
    // yet).
    bool out_at_line_start_ = true;
    bool out_tried_after_failure_ = false;
    // What standard output carries, for the line that says it cannot be
    // written.
    const char* out_name_ = "report";
    // Where a reader that goes away is no problem, it ends the run without
    // a word; see the constructor.
    bool quiet_when_reader_goes_ = false;
    bool reader_gone_ = false;
    // A signal cut a write to standard error short: it is not tried again.
    bool err_cut_ = false;
    bool interrupted_said_ = false;
    int problems_ = 0;
    report_stream out_;
    report_stream err_;
};
