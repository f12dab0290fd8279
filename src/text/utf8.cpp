#include "text/utf8.h"

namespace {

constexpr unsigned char continuation_mask = 0xC0;
constexpr unsigned char continuation_bits = 0x80;

bool is_continuation(unsigned char c)
{
    return (c & continuation_mask) == continuation_bits;
}

// A lead byte's sequence: its length and the range its second byte must
// fall in (RFC 3629, section 4), which rules out overlong forms, surrogates
// and code points above U+10FFFF; the later bytes are any continuation.
struct lead {
    std::size_t length;
    unsigned char second_min;
    unsigned char second_max;
};

lead lead_of(unsigned char c)
{
    if (c >= 0xC2 && c <= 0xDF)
        return {2, 0x80, 0xBF};
    if (c == 0xE0)
        return {3, 0xA0, 0xBF};
    if (c == 0xED)
        return {3, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF)
        return {3, 0x80, 0xBF};
    if (c == 0xF0)
        return {4, 0x90, 0xBF};
    if (c >= 0xF1 && c <= 0xF3)
        return {4, 0x80, 0xBF};
    if (c == 0xF4)
        return {4, 0x80, 0x8F};
    // 0x80 to 0xC1 and 0xF5 up begin no sequence.
    return {0, 0, 0};
}

} // namespace

std::size_t utf8_sequence_length(const char* text, std::size_t len)
{
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x80)
        return 1;
    lead l = lead_of(first);
    if (l.length == 0 || len < l.length)
        return 0;
    unsigned char second = static_cast<unsigned char>(text[1]);
    if (second < l.second_min || second > l.second_max)
        return 0;
    for (std::size_t i = 2; i < l.length; ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i])))
            return 0;
    }
    return l.length;
}
