#include "text/fold.h"

#include "text/utf8.h"

#include <cstring>

char* fold_lower(char* name)
{
    for (; *name != '\0'; ++name)
        *name = static_cast<char>(fold_byte(static_cast<unsigned char>(*name)));
    return name;
}

bool equals_nocase(const char* lhs, const char* rhs)
{
    for (;; ++lhs, ++rhs) {
        unsigned char l = static_cast<unsigned char>(*lhs);
        unsigned char r = static_cast<unsigned char>(*rhs);
        // Equal bytes need no folding, and most bytes of a match are equal.
        // A NUL only folds to a NUL, so a NUL here ends both strings.
        if (l != r && fold_byte(l) != fold_byte(r))
            return false;
        if (l == '\0')
            return true;
    }
}

bool matches_nocase(const char* pattern, const char* name)
{
    return matches_nocase_n(pattern, name, std::strlen(name));
}

namespace {

// True when the pattern's character at pattern (pattern_len bytes) is the
// name's character at name (name_len bytes): the same bytes, an ASCII
// letter in either case.
bool same_character(const char* pattern, std::size_t pattern_len, const char* name, std::size_t name_len)
{
    if (pattern_len != name_len)
        return false;
    if (name_len == 1)
        return fold_byte(static_cast<unsigned char>(*pattern)) == fold_byte(static_cast<unsigned char>(*name));
    return std::memcmp(pattern, name, name_len) == 0;
}

} // namespace

bool matches_nocase_n(const char* pattern, const char* name, std::size_t name_len)
{
    const char* pattern_end = pattern + std::strlen(pattern);
    const char* end = name + name_len;
    // Greedy match with one backtrack point: on a mismatch after a '*', let
    // that star swallow one more character and try again. Linear in practice
    // and never recursive, whatever the pattern. Both sides step a whole
    // character at a time, so every position is a character's start.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (name != end) {
        std::size_t here = utf8_character_length(name, static_cast<std::size_t>(end - name));
        std::size_t wanted =
            pattern != pattern_end ? utf8_character_length(pattern, static_cast<std::size_t>(pattern_end - pattern)) : 0;
        if (wanted == 1 && *pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (wanted == 1 && *pattern == '?') {
            ++pattern;
            name += here;
        } else if (wanted != 0 && same_character(pattern, wanted, name, here)) {
            pattern += wanted;
            name += here;
        } else if (star != nullptr) {
            pattern = star + 1;
            resume += utf8_character_length(resume, static_cast<std::size_t>(end - resume));
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}
