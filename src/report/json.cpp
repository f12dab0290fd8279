#include "report/json.h"

#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>

json_line::~json_line()
{
    std::free(bytes_);
}

namespace {

// The record being written into its line's storage, which grows as the
// record needs: the record is encoded once, byte by byte into place. Once
// the storage could not grow, nothing more is written and the record is
// dropped whole.
struct line_writer {
    char*& bytes;
    std::size_t& capacity;
    std::size_t size = 0;
    bool failed = false;

    void put(char c)
    {
        if (size == capacity && !grow(1))
            return;
        bytes[size++] = c;
    }
    void put(const char* data, std::size_t len)
    {
        if (len > capacity - size && !grow(len))
            return;
        std::memcpy(bytes + size, data, len);
        size += len;
    }
    // Room for len more bytes: the storage doubled, or grown to fit when
    // that is not enough. False, and the writer failed, when it cannot be.
    bool grow(std::size_t len)
    {
        if (failed)
            return false;
        if (len > SIZE_MAX - size) {
            failed = true;
            return false;
        }
        std::size_t wanted = size + len;
        std::size_t doubled = capacity > SIZE_MAX / 2 ? SIZE_MAX : capacity * 2;
        std::size_t grown_to = std::max({wanted, doubled, min_capacity});
        void* grown = std::realloc(bytes, grown_to);
        if (grown == nullptr) {
            failed = true;
            return false;
        }
        bytes = static_cast<char*>(grown);
        capacity = grown_to;
        return true;
    }

    // The least storage a line is given: more than most records need.
    static constexpr std::size_t min_capacity = 256;
};

constexpr char hex_digits[] = "0123456789abcdef";
// What a byte of a string that is part of no valid UTF-8 sequence becomes.
constexpr char replacement[] = "\xEF\xBF\xBD";

// The escape of a control character: the short forms RFC 8259 has, else
// \u00xx.
void put_control(line_writer& out, unsigned char c)
{
    switch (c) {
    case '\b':
        out.put("\\b", 2);
        return;
    case '\f':
        out.put("\\f", 2);
        return;
    case '\n':
        out.put("\\n", 2);
        return;
    case '\r':
        out.put("\\r", 2);
        return;
    case '\t':
        out.put("\\t", 2);
        return;
    default:
        break;
    }
    const char escape[] = {'\\', 'u', '0', '0', hex_digits[c >> 4], hex_digits[c & 0xF]};
    out.put(escape, sizeof escape);
}

// The bytes that go between quotes as they are: printable ASCII but '"'
// and '\', looked up rather than compared, for the short texts (keys,
// short names) that are read byte by byte.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c)
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool plain_ascii(unsigned char c)
{
    return plain_bytes[c];
}

constexpr std::uint64_t every_byte(unsigned char b)
{
    return 0x0101010101010101ULL * b;
}

// The bytes of v (eight of a name, in memory order) that are not
// plain_ascii, each marked by its high bit: one at 0x80 or above, below
// 0x20, '"', '\' or DEL. A borrow or carry may mark a byte above one that
// is truly marked, never one below it: the lowest mark is exact, and so is
// whether there is any.
std::uint64_t special_bytes(std::uint64_t v)
{
    constexpr std::uint64_t high = every_byte(0x80);
    auto zero_bytes = [](std::uint64_t x) { return (x - every_byte(0x01)) & ~x; };
    // v itself marks 0x80 and above, v + 1 DEL, v - 0x20 what is below a
    // space (for the bytes below 0x80, which alone matter there).
    std::uint64_t marks = v | (v + every_byte(0x01)) | ((v - every_byte(0x20)) & ~v) |
                          zero_bytes(v ^ every_byte('"')) | zero_bytes(v ^ every_byte('\\'));
    return marks & high;
}

// The eight bytes at text as a number whose lowest byte is the first.
std::uint64_t load_word(const char* text)
{
    std::uint64_t v;
    std::memcpy(&v, text, sizeof v);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// The index (0 to 7) of the first byte special_bytes marked in marks.
std::size_t first_marked(std::uint64_t marks)
{
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// The length of the run of plain_ascii bytes at text, of len bytes: eight
// bytes at a time, the last eight of a longer text read again where they
// overlap, and byte by byte only in a text shorter than eight. Names and
// paths are mostly such runs.
std::size_t plain_run(const char* text, std::size_t len)
{
    if (len < 8) {
        std::size_t i = 0;
        while (i < len && plain_ascii(static_cast<unsigned char>(text[i])))
            ++i;
        return i;
    }
    std::size_t i = 0;
    for (; len - i >= 8; i += 8) {
        std::uint64_t marks = special_bytes(load_word(text + i));
        if (marks != 0)
            return i + first_marked(marks);
    }
    if (i == len)
        return len;
    // The bytes before len - 8 are plain: a mark is at i or after.
    std::uint64_t marks = special_bytes(load_word(text + len - 8));
    return marks != 0 ? len - 8 + first_marked(marks) : len;
}

// text between its quotes from i on, the bytes before i being plain: runs
// of bytes that need no escape go out whole. In a string of the tool's
// own, a byte that begins no valid sequence is written as U+FFFD. For a
// data object's text (data) such a byte ends the pass at once: false, and
// the text must go as bytes instead.
bool put_escaped_from(line_writer& out, const char* text, std::size_t len, std::size_t i, bool data)
{
    std::size_t run = 0;
    for (;;) {
        i += plain_run(text + i, len - i);
        if (i == len)
            break;
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : utf8_sequence_length(text + i, len - i);
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (n > 1 && !c1) {
            i += n;
            continue;
        }
        if (n == 0 && data)
            return false;
        out.put(text + run, i - run);
        if (n == 0) {
            out.put(replacement, sizeof replacement - 1);
            i += 1;
        } else if (c1) {
            put_control(out, static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (c == '"' || c == '\\') {
            const char escape[] = {'\\', static_cast<char>(c)};
            out.put(escape, sizeof escape);
            i += 1;
        } else {
            put_control(out, c);
            i += 1;
        }
        run = i;
    }
    out.put(text + run, len - run);
    return true;
}

// text between its quotes, in one pass: a text that is plain throughout
// (most keys, names and paths) goes out whole at once.
bool put_escaped(line_writer& out, const char* text, std::size_t len, bool data)
{
    std::size_t plain = plain_run(text, len);
    if (plain == len) {
        out.put(text, len);
        return true;
    }
    return put_escaped_from(out, text, len, plain, data);
}

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 (RFC 4648, section 4) with its padding.
void put_base64(line_writer& out, const char* bytes, std::size_t len)
{
    std::size_t i = 0;
    for (; len - i >= 3; i += 3) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        const char quad[] = {base64_digits[v >> 18], base64_digits[(v >> 12) & 0x3F], base64_digits[(v >> 6) & 0x3F],
                             base64_digits[v & 0x3F]};
        out.put(quad, sizeof quad);
    }
    if (i == len)
        return;
    std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (len - i == 2)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    const char quad[] = {base64_digits[v >> 18], base64_digits[(v >> 12) & 0x3F],
                         len - i == 2 ? base64_digits[(v >> 6) & 0x3F] : '=', '='};
    out.put(quad, sizeof quad);
}

// The text form as the escaping goes; where a byte is part of no valid
// sequence, what was written of it is taken back and the bytes form
// written in its place.
void put_data(line_writer& out, const char* bytes, std::size_t len)
{
    std::size_t start = out.size;
    out.put("{\"text\":\"", 9);
    if (put_escaped(out, bytes, len, true)) {
        out.put("\"}", 2);
        return;
    }
    out.size = start;
    out.put("{\"bytes\":\"", 10);
    put_base64(out, bytes, len);
    out.put("\"}", 2);
}

void put_value(line_writer& out, const json_field& field)
{
    switch (field.what) {
    case json_field::kind::string:
        out.put('"');
        put_escaped(out, field.text, field.len, false);
        out.put('"');
        return;
    case json_field::kind::integer: {
        char digits[24];
        std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, field.number);
        out.put(digits, static_cast<std::size_t>(r.ptr - digits));
        return;
    }
    case json_field::kind::boolean:
        if (field.number != 0)
            out.put("true", 4);
        else
            out.put("false", 5);
        return;
    case json_field::kind::data:
        put_data(out, field.text, field.len);
        return;
    }
}

// The record, its keys escaped as any string is: a key, like the type,
// goes between the quotes its neighbours' punctuation carries.
void put_record(line_writer& out, const json_record& record)
{
    out.put("{\"type\":\"", 9);
    put_escaped(out, record.type(), record.type_len(), false);
    out.put('"');
    for (std::size_t i = 0; i < record.field_count(); ++i) {
        const json_field& field = record.fields()[i];
        out.put(",\"", 2);
        put_escaped(out, field.key, field.key_len, false);
        out.put("\":", 2);
        put_value(out, field);
    }
    out.put("}\n", 2);
}

} // namespace

json_status json_encode(const json_record& record, json_line& line)
{
    line.size_ = 0;
    if (record.overfull())
        return json_status::too_many_fields;
    line_writer out{line.bytes_, line.capacity_};
    put_record(out, record);
    if (out.failed)
        return json_status::out_of_memory;
    line.size_ = out.size;
    return json_status::written;
}
