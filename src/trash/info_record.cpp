// The info record's text (see info_record.h).

#include "trash/info_record.h"

#include <cstring>

namespace {

constexpr char info_head[] = "[Trash Info]\nPath=";
constexpr char date_key[] = "\nDeletionDate=";
constexpr char date_format[] = "%Y-%m-%dT%H:%M:%S";
constexpr std::size_t escaped_byte_len = 3;

// Text written into a fixed buffer; full is set, and nothing more written,
// once something did not fit.
struct text_out {
    char* at;
    std::size_t len;
    std::size_t capacity;
    bool full;
};

void put(text_out& out, const char* text, std::size_t len)
{
    // Comparing with the room left cannot wrap, since len never exceeds capacity; once full is
    // set, no shorter later piece can slip in after a gap.
    if (out.full || len > out.capacity - out.len) {
        out.full = true;
        return;
    }
    std::memcpy(out.at + out.len, text, len);
    out.len += len;
}

void put_escaped(text_out& out, const char* text, std::size_t len)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < len; ++i) {
        // Unsigned, so that a byte above 0x7F gives a hex index of 8 to 15, not a negative one.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (kept_unescaped(c)) {
            put(out, text + i, 1);
        } else {
            // A space, 0x20, becomes %20.
            const char escaped[escaped_byte_len] = {'%', hex[c >> 4], hex[c & 0xF]};
            put(out, escaped, sizeof escaped);
        }
    }
}

} // namespace

bool kept_unescaped(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also matches its string's terminator, so NUL is ruled out first.
    return c != '\0' && std::strchr("-_.!~*'()/", c) != nullptr;
}

bool info_date(const struct tm& when, char (&date)[info_date_len + 1])
{
    // strftime returns 0 when text and terminator do not fit, so a five-digit year fails here.
    return std::strftime(date, sizeof date, date_format, &when) == info_date_len;
}

bool compose_info(const char* dir, const char* name, const char* date, char* text, std::size_t capacity,
                  std::size_t* len)
{
    text_out out = {text, 0, capacity, false};
    put(out, info_head, sizeof info_head - 1);
    std::size_t dir_len = std::strlen(dir);
    put_escaped(out, dir, dir_len);
    // "/" and "a" give /a, "/x" and "a" give /x/a; an empty dir leaves the name alone, a relative
    // path.
    if (dir_len > 0 && dir[dir_len - 1] != '/')
        put(out, "/", 1);
    put_escaped(out, name, std::strlen(name));
    put(out, date_key, sizeof date_key - 1);
    put(out, date, std::strlen(date));
    // No terminator follows: the text ends at *len.
    put(out, "\n", 1);
    *len = out.len;
    return !out.full;
}
