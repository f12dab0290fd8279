// Paths as the freedesktop.org trash spells them (see trash_paths.h).

#include "trash/trash_paths.h"

#include <algorithm>

bool spell_top(const char* dir_path, std::size_t len, unsigned levels, top_spelling* spelling)
{
    std::size_t top = len;
    for (unsigned i = 0; i < levels; ++i) {
        while (top > 0 && dir_path[top - 1] != '/')
            --top;
        if (top == 0)
            return false;
        --top;
    }
    // Only "/" itself is left of a path whose top is the root.
    if (top == 0)
        top = 1;
    spelling->top_len = top;
    // Below the root the record's path starts right after its separator;
    // below any other top, after the separator that follows the top.
    spelling->rel_at = levels == 0 ? len : top == 1 ? 1 : top + 1;
    return true;
}

void collapse_separators(std::string& path)
{
    auto repeated = [](char a, char b) { return a == '/' && b == '/'; };
    path.erase(std::unique(path.begin(), path.end(), repeated), path.end());
}
