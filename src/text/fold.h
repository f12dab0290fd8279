// ASCII case folding and case-blind matching of names.
//
// Only the bytes 'A' to 'Z' are folded; every other byte, including all bytes
// from 0x80 up, is compared as it stands. The host's file names are in the
// system code page, so nothing beyond ASCII can be folded safely.
#pragma once

#include <cstring>

// Folds name in place and returns the position of its terminating NUL.
char* fold_lower(char* name);

// True when lhs and rhs have the same length and are equal after folding.
bool equals_nocase(const char* lhs, const char* rhs);

// True when name ends in suffix, ASCII letters compared without regard to case.
// Inline, so that a constant suffix costs no length count (the sweep asks
// this of every file).
inline bool ends_with_nocase(const char* name, const char* suffix)
{
    std::size_t name_len = std::strlen(name);
    std::size_t suffix_len = std::strlen(suffix);
    if (suffix_len > name_len)
        return false;
    return equals_nocase(name + (name_len - suffix_len), suffix);
}

// True when pattern matches the whole of name, ASCII letters without regard to
// case; '*' matches any run of characters (also none), '?' exactly one, and
// every other character only itself. A character is a valid UTF-8 sequence
// or a byte that is part of none (text/utf8.h), in pattern and name alike:
// '?' matches "\xc3\xa9" whole, and no wildcard ever splits a sequence.
bool matches_nocase(const char* pattern, const char* name);

// The same for the first name_len bytes of name (an add-on name inside a
// file name, say), which need not end there.
bool matches_nocase_n(const char* pattern, const char* name, std::size_t name_len);

// Folds one byte.
constexpr unsigned char fold_byte(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}
