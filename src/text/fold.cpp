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
    for (; *lhs != '\0' && *rhs != '\0'; ++lhs, ++rhs) {
        if (fold_byte(static_cast<unsigned char>(*lhs)) != fold_byte(static_cast<unsigned char>(*rhs)))
            return 0;
    }
    return *lhs == '\0' && *rhs == '\0';
}

int ends_with_nocase(const char* name, const char* suffix)
{
    std::size_t name_len = std::strlen(name);
    std::size_t suffix_len = std::strlen(suffix);
    if (suffix_len > name_len)
        return 0;
    return equals_nocase(name + (name_len - suffix_len), suffix);
}

int matches_nocase(const char* pattern, const char* name)
{
    // Greedy match with one backtrack point: on a mismatch after a '*', let
    // that star swallow one more character and try again. Linear in practice
    // and never recursive, whatever the pattern.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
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
