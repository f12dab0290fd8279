// The JSON Lines encoder of the machine-readable report: one record, an
// object with "type" first and its other keys in the order they were added,
// as one line that ends in a line feed, built whole in a buffer so that the
// report can hand it to its stream in one piece.
//
// Values are strings (the tool's own words), 64-bit integers, booleans and
// data objects, for text that comes from the disk or the command line:
// {"text":"..."} when its bytes are valid UTF-8 (RFC 3629: no overlong form,
// no surrogate, nothing above U+10FFFF), else {"bytes":"BASE64"}, standard
// base64 with padding of the exact bytes. Strings are escaped as RFC 8259
// asks ('"', '\' and every control below U+0020, as \n, \t, ... or \u00xx)
// and U+007F to U+009F as \u00xx too, so that no raw control reaches a
// terminal; everything else is written as its UTF-8 bytes.
//
// A record is encoded in one pass into its line's storage, which is kept
// from record to record and grows (by doubling) only when a record needs
// more than any before it. The line is made whole or not at all: where the
// storage cannot grow, the encoding fails with the line left empty, so that
// the report never hands its stream part of a record because memory ran
// out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The most keys a record holds after "type": more than any record of the
// report has.
inline constexpr std::size_t json_fields_max = 15;

// One key and its value, pointing at text the caller keeps.
struct json_field {
    enum class kind : std::uint8_t { string, integer, boolean, data };
    const char* key;
    std::size_t key_len;
    kind what;
    const char* text;
    std::size_t len;
    std::int64_t number;
};

// A record being put together: the type and each key added, in order. It
// copies no text: every string given must outlive the json_encode call.
// Built inline, so that the length of a key or value written as a literal
// is known where it is added.
class json_record {
public:
    explicit json_record(const char* type) : type_(type), type_len_(std::strlen(type)) {}

    // A string of the tool's own words, held as UTF-8; a byte that is part
    // of no valid sequence is written as U+FFFD, so that the line is JSON
    // whatever it is given.
    json_record& string(const char* key, const char* value)
    {
        return add({key, std::strlen(key), json_field::kind::string, value, std::strlen(value), 0});
    }
    json_record& integer(const char* key, std::int64_t value)
    {
        return add({key, std::strlen(key), json_field::kind::integer, nullptr, 0, value});
    }
    json_record& boolean(const char* key, bool value)
    {
        return add({key, std::strlen(key), json_field::kind::boolean, nullptr, 0, value ? 1 : 0});
    }
    // Text from the disk or the command line, as a data object: len bytes
    // at bytes, which may hold any byte.
    json_record& data(const char* key, const char* bytes, std::size_t len)
    {
        return add({key, std::strlen(key), json_field::kind::data, bytes, len, 0});
    }
    json_record& data(const char* key, const char* text) { return data(key, text, std::strlen(text)); }

    const char* type() const { return type_; }
    std::size_t type_len() const { return type_len_; }
    const json_field* fields() const { return fields_; }
    std::size_t field_count() const { return count_; }
    // More than json_fields_max keys were added: json_encode refuses it.
    bool overfull() const { return overfull_; }

private:
    json_record& add(const json_field& field)
    {
        if (count_ == json_fields_max)
            overfull_ = true;
        else
            fields_[count_++] = field;
        return *this;
    }

    const char* type_;
    std::size_t type_len_;
    json_field fields_[json_fields_max];
    std::size_t count_ = 0;
    bool overfull_ = false;
};

enum class json_status {
    written,
    // The line's buffer could not grow to the record: the report says so as
    // it says memory ran out anywhere else.
    out_of_memory,
    // The record had more keys than json_fields_max: a fault of the caller.
    too_many_fields,
};

// The bytes of the last record encoded. The storage is kept from one record
// to the next and only grows, so that a run allocates only when a record is
// longer than every one before it (at most twice its length, or the
// storage's first 256 bytes).
class json_line {
public:
    json_line() = default;
    ~json_line();
    json_line(const json_line&) = delete;
    json_line& operator=(const json_line&) = delete;

    // The record, its line feed included; empty after a failed encode.
    const char* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    friend json_status json_encode(const json_record& record, json_line& line);
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Encodes record into line, replacing what it held: written, or the line
// left empty and why.
json_status json_encode(const json_record& record, json_line& line);

// The name a record gives a POSIX error number: its errno name (ENOENT,
// EACCES, ...) for those the tool meets, else "E" and the number. Built
// where errno numbers are the system's (json_errno.cpp, not on Windows,
// where a record's code is the Windows error number, an integer).
struct errno_name {
    char text[16];
};
errno_name errno_name_of(int code);

// Adds key with the system's error number code as a record carries it: on
// POSIX its errno name, a string kept in name, which must outlive the
// json_encode call (json_errno.cpp); on Windows the error number itself,
// an integer, a Win32 error code or an HRESULT read as unsigned
// (json_error_windows.cpp).
void add_error_code(json_record& record, const char* key, int code, errno_name& name);
