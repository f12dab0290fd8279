#include "run/confirm.h"

#include "fs/process.h"
#include "report/report.h"
#include "text/fold.h"

namespace {

// The bytes of an answer kept after its leading blanks: more than any yes.
// A line may be of any length; beyond these, only whether a byte is a blank
// matters (another byte makes it more than one short word, so not a yes).
constexpr std::size_t answer_kept = 8;

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// How the reading of the answer ended.
enum class read_end {
    // A line feed came: the line is whole.
    line_feed,
    // The input ended after some bytes: a last line without its line feed
    // ("printf y | varsweep -i") is still that line.
    no_line_feed,
    // The input ended before any byte came: no line was read.
    no_line,
    // Reading failed: whatever came before is not an answer.
    failed,
    interrupted,
};

// Reads standard input up to its next line feed. text gets the line's
// first answer_kept bytes after its leading blanks; *more_than_a_word is set
// when a byte other than a blank came after those.
read_end read_answer(char* text, std::size_t* len, bool* more_than_a_word)
{
    *len = 0;
    *more_than_a_word = false;
    bool any_byte = false;
    for (;;) {
        input_result r = read_input_byte();
        switch (r.status) {
        case input_status::read:
            any_byte = true;
            break;
        case input_status::interrupted:
            return read_end::interrupted;
        case input_status::end:
            return any_byte ? read_end::no_line_feed : read_end::no_line;
        case input_status::failed:
            return read_end::failed;
        }
        if (r.byte == '\n')
            return read_end::line_feed;
        if (*len == 0 && is_blank(r.byte))
            continue;
        if (*len < answer_kept)
            text[(*len)++] = r.byte;
        else if (!is_blank(r.byte))
            *more_than_a_word = true;
    }
}

} // namespace

bool says_yes(const char* line, std::size_t len)
{
    std::size_t begin = 0;
    while (begin < len && is_blank(line[begin]))
        ++begin;
    while (len > begin && is_blank(line[len - 1]))
        --len;
    static const char yes[] = "yes";
    std::size_t word_len = len - begin;
    if (word_len != 1 && word_len != sizeof yes - 1)
        return false;
    for (std::size_t i = 0; i < word_len; ++i) {
        if (fold_byte(static_cast<unsigned char>(line[begin + i])) != static_cast<unsigned char>(yes[i]))
            return false;
    }
    return true;
}

answer ask_to_remove(report& out, int count)
{
    bool asked = report_question(out, count);
    if (report_broken(out) || interrupt_status() != 0)
        return answer::stopped;
    // Nobody saw a question that could not be written: no answer to read.
    if (!asked)
        return answer::no;
    char text[answer_kept];
    std::size_t len = 0;
    bool more_than_a_word = false;
    read_end end = read_answer(text, &len, &more_than_a_word);
    bool read = end == read_end::line_feed || end == read_end::no_line_feed;
    bool yes = read && !more_than_a_word && says_yes(text, len);
    report_answer(out, {yes, end == read_end::line_feed, read});
    // A stop signal at the prompt wins over any answer that came with it.
    if (end == read_end::interrupted || interrupt_status() != 0 || report_broken(out))
        return answer::stopped;
    return yes ? answer::yes : answer::no;
}
