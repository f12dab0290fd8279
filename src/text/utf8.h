// UTF-8 as RFC 3629 has it, the one decoding the pattern match and the
// terminal's escaping share: names are UTF-8 on every platform the tool
// knows (Windows is told so by the manifest), and a byte that is not part of
// a valid sequence stands for itself.
#pragma once

#include <cstddef>

// The length (1 to 4) of the valid UTF-8 sequence that starts at text, of
// which len bytes (at least one) may be read; 0 when none starts there: a
// continuation byte, a lead byte without all of its continuation bytes, an
// overlong form, a surrogate (U+D800 to U+DFFF) or more than U+10FFFF.
std::size_t utf8_sequence_length(const char* text, std::size_t len);

// The bytes of the one character that starts at text: a valid sequence, or
// a single byte that is part of none.
inline std::size_t utf8_character_length(const char* text, std::size_t len)
{
    std::size_t n = utf8_sequence_length(text, len);
    return n != 0 ? n : 1;
}
