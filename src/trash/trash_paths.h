// Paths as the freedesktop.org trash spells them: where a top directory's
// path ends inside a directory's path, where the part the info record holds
// starts, and a trash's own path as the report names it. Pure: nothing here
// touches the disk.
#pragma once

#include <cstddef>
#include <string>

// Where the top directory levels levels above the directory spelled
// dir_path (len bytes, absolute, no "." or ".." components) is spelled in
// it: the length of the top's path ("/" counts 1), and where the part below
// the top starts (len when the directory is the top, so that nothing is
// left). False when the path has fewer components than levels.
struct top_spelling {
    std::size_t top_len;
    std::size_t rel_at;
};
bool spell_top(const char* dir_path, std::size_t len, unsigned levels, top_spelling* spelling);

// path with every run of separators made one, nothing else resolved: the
// trash's path as the report names it when HOME or XDG_DATA_HOME repeats
// one ("/home//me").
void collapse_separators(std::string& path);
