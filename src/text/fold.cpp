#include "text/fold.h"

#include <cstring>

char* fold_lower(char* name)
{
    for (; *name != '\0'; ++name)
        *name = static_cast<char>(fold_byte(static_cast<unsigned char>(*name)));
    return name;
}

int equals_nocase(const char* lhs, const char* rhs)
{
    for (;; ++lhs, ++rhs) {
        unsigned char l = static_cast<unsigned char>(*lhs);
        unsigned char r = static_cast<unsigned char>(*rhs);
        // Equal bytes need no folding, and most bytes of a match are equal.
        // A NUL only folds to a NUL, so a NUL here ends both strings.
        if (l != r && fold_byte(l) != fold_byte(r))
            return 0;
        if (l == '\0')
            return 1;
    }
}

int matches_nocase(const char* pattern, const char* name)
{
    return matches_nocase_n(pattern, name, std::strlen(name));
}

int matches_nocase_n(const char* pattern, const char* name, std::size_t name_len)
{
    const char* end = name + name_len;
    // Greedy match with one backtrack point: on a mismatch after a '*', let
    // that star swallow one more character and try again. Linear in practice
    // and never recursive, whatever the pattern.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (name != end) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern != '\0' &&
                    fold_byte(static_cast<unsigned char>(*pattern)) == fold_byte(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return 0;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}
