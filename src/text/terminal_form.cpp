#include "text/terminal_form.h"

#include "text/utf8.h"

namespace {

constexpr unsigned char last_control_byte = 0x1F;
constexpr unsigned char delete_byte = 0x7F;
// C1 controls: U+0080 to U+009F, two bytes in UTF-8 (0xC2 0x80 to 0xC2
// 0x9F); a byte 0x80 to 0x9F on its own is part of no valid sequence.
constexpr unsigned char c1_lead = 0xC2;
constexpr unsigned char c1_last = 0x9F;

} // namespace

terminal_character terminal_character_at(const char* text, std::size_t len, bool escape_backslash)
{
    unsigned char first = static_cast<unsigned char>(text[0]);
    std::size_t n = utf8_sequence_length(text, len);
    // A byte of no valid sequence is shown as the byte it is: a terminal
    // would drop it, join it to what follows, or act on it (0x9B is CSI to
    // many).
    if (n == 0)
        return {1, true};
    if (n == 1)
        return {1, (first != 0 && first <= last_control_byte) || first == delete_byte ||
                       (first == '\\' && escape_backslash)};
    return {n, n == 2 && first == c1_lead && static_cast<unsigned char>(text[1]) <= c1_last};
}
