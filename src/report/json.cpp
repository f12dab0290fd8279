#include "report/json.h"

#include "text/utf8.h"

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>

json_record& json_record::add(const json_field& field)
{
    if (count_ == json_fields_max)
        overfull_ = true;
    else
        fields_[count_++] = field;
    return *this;
}

json_record& json_record::string(const char* key, const char* value)
{
    return add({key, json_field::kind::string, value, std::strlen(value), 0});
}

json_record& json_record::integer(const char* key, std::int64_t value)
{
    return add({key, json_field::kind::integer, nullptr, 0, value});
}

json_record& json_record::boolean(const char* key, bool value)
{
    return add({key, json_field::kind::boolean, nullptr, 0, value ? 1 : 0});
}

json_record& json_record::data(const char* key, const char* bytes, std::size_t len)
{
    return add({key, json_field::kind::data, bytes, len, 0});
}

json_record& json_record::data(const char* key, const char* text)
{
    return data(key, text, std::strlen(text));
}

json_line::~json_line()
{
    std::free(bytes_);
}

namespace {

// The two passes over a record: one counts its bytes, the other writes
// them into room the first made. Both run the same code below, so that the
// length measured is the length written.
struct measure {
    std::size_t size = 0;
    // The count would not fit a size_t: no buffer could hold the record.
    bool overflowed = false;

    void put(char) { put("", 1); }
    void put(const char*, std::size_t len)
    {
        if (len > SIZE_MAX - size)
            overflowed = true;
        else
            size += len;
    }
};

struct writer {
    char* at;

    void put(char c) { *at++ = c; }
    void put(const char* bytes, std::size_t len)
    {
        std::memcpy(at, bytes, len);
        at += len;
    }
};

constexpr char hex_digits[] = "0123456789abcdef";
// What a byte of a string that is part of no valid UTF-8 sequence becomes.
constexpr char replacement[] = "\xEF\xBF\xBD";

// The escape of a control character: the short forms RFC 8259 has, else
// \u00xx.
template <class Out>
void put_control(Out& out, unsigned char c)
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

// text between its quotes: runs of bytes that need no escape go out whole.
// In a string of the tool's own, a byte that begins no valid sequence is
// written as U+FFFD; a data object's text is valid UTF-8 throughout.
template <class Out>
void put_escaped(Out& out, const char* text, std::size_t len)
{
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < len) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : utf8_sequence_length(text + i, len - i);
        bool plain = c >= 0x20 && c != '"' && c != '\\' && c != 0x7F;
        // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
        bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (n != 0 && plain && !c1) {
            i += n;
            continue;
        }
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
}

template <class Out>
void put_string(Out& out, const char* text, std::size_t len)
{
    out.put('"');
    put_escaped(out, text, len);
    out.put('"');
}

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 (RFC 4648, section 4) with its padding.
template <class Out>
void put_base64(Out& out, const char* bytes, std::size_t len)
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

bool valid_utf8(const char* bytes, std::size_t len)
{
    for (std::size_t i = 0; i < len;) {
        std::size_t n = utf8_sequence_length(bytes + i, len - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

template <class Out>
void put_data(Out& out, const char* bytes, std::size_t len)
{
    if (valid_utf8(bytes, len)) {
        out.put("{\"text\":", 8);
        put_string(out, bytes, len);
    } else {
        out.put("{\"bytes\":\"", 10);
        put_base64(out, bytes, len);
        out.put('"');
    }
    out.put('}');
}

template <class Out>
void put_value(Out& out, const json_field& field)
{
    switch (field.what) {
    case json_field::kind::string:
        put_string(out, field.text, field.len);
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

template <class Out>
void put_record(Out& out, const json_record& record)
{
    out.put("{\"type\":", 8);
    put_string(out, record.type(), std::strlen(record.type()));
    for (std::size_t i = 0; i < record.field_count(); ++i) {
        const json_field& field = record.fields()[i];
        out.put(',');
        put_string(out, field.key, std::strlen(field.key));
        out.put(':');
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
    measure length;
    put_record(length, record);
    if (length.overflowed)
        return json_status::out_of_memory;
    if (length.size > line.capacity_) {
        void* grown = std::realloc(line.bytes_, length.size);
        if (grown == nullptr)
            return json_status::out_of_memory;
        line.bytes_ = static_cast<char*>(grown);
        line.capacity_ = length.size;
    }
    writer w{line.bytes_};
    put_record(w, record);
    assert(w.at == line.bytes_ + length.size);
    line.size_ = length.size;
    return json_status::written;
}
