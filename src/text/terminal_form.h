// What a terminal is shown of text that comes from the disk or the command
// line (a name, a path, a word quoted in a refusal): each character a
// terminal would act on (C0 controls, DEL, C1 controls, and bytes of no
// valid UTF-8 sequence, which a terminal drops, joins to what follows or
// takes for C1) shown as \xHH, a byte at a time, and where asked a
// backslash as \\, so that what is shown reads back one way: a name holding
// the four characters \x0A never looks like one holding a line feed.
// Everything else goes as it is.
#pragma once

#include <cstddef>

// The character at text, of which len bytes (at least one) may be read:
// how many bytes it is, and whether it is shown escaped.
struct terminal_character {
    std::size_t length;
    bool escaped;
};
terminal_character terminal_character_at(const char* text, std::size_t len, bool escape_backslash);

// Hands the terminal form of len bytes of text to put(const char* data,
// std::size_t len), a piece at a time, in order: runs of text as it is, and
// each escape. With escape_backslash a backslash is shown as \\.
template <class Put>
void put_terminal_form(const char* text, std::size_t len, bool escape_backslash, Put&& put)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t plain = 0;
    std::size_t i = 0;
    while (i < len) {
        terminal_character c = terminal_character_at(text + i, len - i, escape_backslash);
        if (!c.escaped) {
            i += c.length;
            continue;
        }
        if (plain < i)
            put(text + plain, i - plain);
        for (std::size_t k = 0; k < c.length; ++k) {
            unsigned char b = static_cast<unsigned char>(text[i + k]);
            const char escape[] = {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
            if (b == '\\')
                put("\\\\", 2);
            else
                put(escape, sizeof escape);
        }
        i += c.length;
        plain = i;
    }
    if (plain < len)
        put(text + plain, len - plain);
}
