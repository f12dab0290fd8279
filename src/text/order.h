// The order of every listing: on every platform, and in the tests' fake of
// the disk, so that reports of one tree agree line for line.
#pragma once

#include "text/fold.h"

#include <cstddef>
#include <cstring>

// True when the name lhs sorts before rhs: folded names first (ASCII letters
// as fold_byte folds them, every other byte as it stands), and where those are
// equal the raw bytes break the tie ("Old.lua" before "old.lua"). Both are
// NUL-terminated. The first `from` bytes must be known equal after folding
// and free of the terminator (a caller that compared a prefix already);
// 0 compares from the start. Inline: the sort of every listing calls it.
inline bool listing_order(const char* lhs, const char* rhs, std::size_t from = 0)
{
    for (std::size_t i = from;; ++i) {
        unsigned char l = fold_byte(static_cast<unsigned char>(lhs[i]));
        unsigned char r = fold_byte(static_cast<unsigned char>(rhs[i]));
        if (l != r)
            return l < r;
        if (l == '\0')
            break;
    }
    return std::strcmp(lhs, rhs) < 0;
}
