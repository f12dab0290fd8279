// The trees of the differential test: the entries a generated tree is made
// of, making one on disk, and reading one back. The deep branches are longer
// than any path the system takes in one piece, so the disk is reached one
// directory at a time, relative to the descriptor of the one before.
#pragma once

#include "fixture.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace differential {

// The longest path the system takes, its terminating NUL included.
constexpr std::size_t path_max = PATH_MAX;

// One entry of a generated tree, relative to the fixture's root.
struct node {
    enum kind_t { dir, file, link } kind;
    std::string path;
    // For links: the target as written into the link (always relative, so a
    // tree can be made again anywhere).
    std::string target;
    // For files: the size in bytes.
    std::uint64_t size = 0;

    bool operator==(const node&) const = default;
};

// A path as a reader can take it in: escaped, each run of chain components
// of one filler byte (the first one long) shown as "{N dirs of c, B bytes}".
std::string shown(const std::string& path);

// A text of several lines shown as one, each line as shown() shows it.
std::string shown_text(const std::string& text);

// The nodes, one a line; paths relative to the fixture's root, a long
// one followed by its length.
std::string describe(const std::vector<node>& nodes);

// ASCII letters folded to lower case, every other byte as it is.
std::string folded(std::string s);

// One entry of a directory, as lstat and stat see it.
struct entry {
    std::string name;
    // A directory of its own, not a link to one.
    bool directory = false;
    bool link = false;
    // For a link: whether where it leads could be examined, and whether
    // that is a directory.
    bool target_known = false;
    bool target_directory = false;
    // The size lstat gives (of a link: its own).
    std::uint64_t size = 0;
    // The permission bits lstat gives.
    unsigned mode = 0;
};

bool leads_to_directory(const entry& e);

// A link whose target cannot be examined (gone, a loop): it may stand for an
// add-on on a drive not mounted.
bool is_link_to_nothing_known(const entry& e);

// The entries of the directory at an absolute path of any length, sorted as
// the tool lists them; none when it cannot be listed.
std::vector<entry> listing(const std::string& dir);

// Every entry below the open directory fd that is not a directory, links
// included (not followed), as paths relative to it.
std::set<std::string> files_below(int fd);

// One entry a run left, as the comparison of two builds sees it: the node
// that would make it again, its permission bits (none for a link, whose
// bits mean nothing), and for a file the start of its content: all of it up
// to 64 KiB, the first 4 KiB of a larger one.
struct left_entry {
    node n;
    unsigned mode = 0;
    std::string head;

    bool operator==(const left_entry&) const = default;
};

// Every entry below the open directory fd: directories, files with their
// sizes, links with their targets as written; each directory's entries in
// listing order, a directory's before what is in it.
std::vector<left_entry> entries_left(int fd);

// The entry as one line: kind, path, what a node says of it, its bits and
// 160 bytes of its content, from a little before byte from.
std::string describe(const left_entry& e, std::size_t from = 0);

// A generated tree on disk in a fixture of its own. It goes with everything
// in it, deep branches included, which no call taking a whole path reaches.
struct made_tree {
    fixture_tree t;
    int fd;
    // One line for each node that could not be made, with the system's
    // reason; empty when the whole tree stands.
    std::vector<std::string> failures;

    explicit made_tree(const std::vector<node>& nodes);
    ~made_tree();
    made_tree(const made_tree&) = delete;
    made_tree& operator=(const made_tree&) = delete;
};

// The length of a fixture's absolute path, which the deep branches are
// measured against; every fixture's is the same.
std::size_t fixture_root_length();

} // namespace differential
