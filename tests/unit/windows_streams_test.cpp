// The Windows build's reading of a failed read or write of a standard
// stream, as a table: where the condition is one Wine cannot make (a read
// of a pipe whose writer closed fails with ERROR_BROKEN_PIPE on Windows
// only), the decision is seen here, on every platform.

#include "fs/windows/streams.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsStreams, ReadThatDeliversNothingIsTheEndOnlyWhenTheInputEnded)
{
    struct read_case {
        const char* name;
        bool read_succeeded;
        unsigned long error;
        bool ended;
    };
    const read_case cases[] = {
        {"a read of nothing that succeeded: end of file, Ctrl+Z", true, 0, true},
        {"a pipe whose writer closed it, as Windows says it", false, win32_broken_pipe, true},
        {"the end of a file, told as an error", false, win32_handle_eof, true},
        {"access denied", false, 5, false},
        {"an invalid handle (no standard input)", false, 6, false},
        {"a pipe being closed is no end of a read", false, win32_no_data, false},
        {"an operation aborted", false, 995, false},
    };
    for (const read_case& c : cases)
        EXPECT_EQ(input_ended(c.read_succeeded, c.error), c.ended) << c.name;
}

TEST(WindowsStreams, WriteToAPipeWithoutItsReaderIsAGoneReader)
{
    struct write_case {
        const char* name;
        unsigned long error;
        bool gone;
    };
    const write_case cases[] = {
        {"broken pipe", win32_broken_pipe, true},
        {"the pipe is being closed, as a closed anonymous pipe says", win32_no_data, true},
        {"no process at the other end, as Wine says", win32_pipe_not_connected, true},
        {"disk full", 112, false},
        {"invalid handle", 6, false},
        {"write fault", 29, false},
        {"end of file", win32_handle_eof, false},
    };
    for (const write_case& c : cases)
        EXPECT_EQ(reader_gone(c.error), c.gone) << c.name;
}

} // namespace
