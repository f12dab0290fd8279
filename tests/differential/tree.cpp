// The trees of the differential test on disk: made one directory at a time,
// read back the same way, and shown to a reader.

#include "tree.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace differential {

namespace {

std::string escaped(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A component of a deep branch's chain: one byte, many times.
bool is_filler(const std::string& component)
{
    return component.size() >= 16 && std::isalpha(static_cast<unsigned char>(component[0])) &&
           component.find_first_not_of(component[0]) == std::string::npos;
}

// A directory of a deep branch's chain whose child in the chain comes
// next: making the child makes it, so it is left out of the listing.
bool is_inner_chain_directory(const node& n, const node* next)
{
    std::string name = n.path.substr(n.path.rfind('/') + 1);
    return n.kind == node::dir && next != nullptr && next->kind == node::dir && is_filler(name) &&
           next->path == n.path + "/" + std::string(next->path.size() - n.path.size() - 1, name[0]);
}

} // namespace

// A path as a reader can take it in: escaped, each run of chain components
// of one filler byte (the first one long) shown as "{N dirs of c, B bytes}".
std::string shown(const std::string& path)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size();) {
        std::size_t j = i;
        std::size_t bytes = 0;
        if (is_filler(parts[i])) {
            // The chain's last components may be short.
            while (j < parts.size() && !parts[j].empty() &&
                   parts[j].find_first_not_of(parts[i][0]) == std::string::npos)
                bytes += parts[j++].size() + 1;
        }
        if (i > 0)
            out += "/";
        if (j > i) {
            out += "{" + std::to_string(j - i) + " dirs of " + escaped(parts[i].substr(0, 1)) + ", " +
                   std::to_string(bytes - 1) + " bytes}";
            i = j;
        } else {
            out += escaped(parts[i++]);
        }
    }
    return out;
}

// A text of several lines shown as one, each line as shown() shows it.
std::string shown_text(const std::string& text)
{
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        out += shown(text.substr(start, end - start)) + (end < text.size() ? "\\x0a" : "");
        start = end + 1;
    }
    return out;
}

// The nodes, one a line; paths relative to the fixture's root, a long
// one followed by its length.
std::string describe(const std::vector<node>& nodes)
{
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const node& n = nodes[i];
        if (is_inner_chain_directory(n, i + 1 < nodes.size() ? &nodes[i + 1] : nullptr))
            continue;
        out += n.kind == node::dir ? "  dir  " : n.kind == node::file ? "  file " : "  link ";
        out += shown(n.path);
        if (n.kind == node::link)
            out += " -> " + shown(n.target);
        if (n.kind == node::file)
            out += "  [" + std::to_string(n.size) + " bytes]";
        if (n.path.size() > 1000)
            out += "  (" + std::to_string(n.path.size()) + " bytes)";
        out += "\n";
    }
    return out;
}

std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return s;
}

bool leads_to_directory(const entry& e)
{
    return e.directory || (e.link && e.target_known && e.target_directory);
}

// A link whose target cannot be examined (gone, a loop): it may stand for an
// add-on on a drive not mounted.
bool is_link_to_nothing_known(const entry& e)
{
    return e.link && !e.target_known;
}

// ---------------------------------------------------------------------------
// The disk, one directory at a time: the deep branches are longer than any
// path the system takes in one piece.

namespace {

// Opens the directory rel (components separated by '/') below the
// directory at, following links as a path would; creates the missing ones
// with create. -1 when it cannot.
int open_below(int at, const std::string& rel, bool create)
{
    // Not inherited by a run another thread starts meanwhile.
    int fd = fcntl(at, F_DUPFD_CLOEXEC, 0);
    for (std::size_t start = 0; fd >= 0 && start < rel.size();) {
        std::size_t end = std::min(rel.find('/', start), rel.size());
        std::string component = rel.substr(start, end - start);
        start = end + 1;
        if (component.empty())
            continue;
        if (create && mkdirat(fd, component.c_str(), 0755) != 0 && errno != EEXIST) {
            close(fd);
            return -1;
        }
        int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

// Opens the directory at an absolute path of any length; -1 when it cannot.
int open_directory(const std::string& path)
{
    int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    int fd = open_below(root, path, false);
    close(root);
    return fd;
}


// Listings come sorted by name with ASCII letters folded, ties by raw bytes
// (std::string compares its bytes as unsigned).
bool listed_before(const std::string& a, const std::string& b)
{
    std::string fa = folded(a);
    std::string fb = folded(b);
    return fa != fb ? fa < fb : a < b;
}

// The entries of the open directory fd, which this closes, sorted.
std::vector<entry> read_entries(int fd)
{
    std::vector<entry> entries;
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0)
            close(fd);
        return entries;
    }
    while (const dirent* de = readdir(d)) {
        entry e;
        e.name = de->d_name;
        if (e.name == "." || e.name == "..")
            continue;
        struct stat st;
        if (fstatat(dirfd(d), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            e.directory = S_ISDIR(st.st_mode);
            e.link = S_ISLNK(st.st_mode);
            e.size = static_cast<std::uint64_t>(st.st_size);
            e.mode = static_cast<unsigned>(st.st_mode & 07777);
            if (e.link && fstatat(dirfd(d), de->d_name, &st, 0) == 0) {
                e.target_known = true;
                e.target_directory = S_ISDIR(st.st_mode);
            }
        }
        entries.push_back(e);
    }
    closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const entry& a, const entry& b) { return listed_before(a.name, b.name); });
    return entries;
}

// A descriptor of its own for the open directory fd, read from its start
// (a duplicate would share, and move, fd's position).
int reopened(int fd)
{
    return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

std::vector<entry> listing(const std::string& dir)
{
    return read_entries(open_directory(dir));
}

namespace {

// Every entry below the open directory fd that is not a directory, links
// included (not followed), as paths relative to it.
void collect_files(int fd, const std::string& rel, std::set<std::string>& found)
{
    for (const entry& e : read_entries(reopened(fd))) {
        std::string p = rel.empty() ? e.name : rel + "/" + e.name;
        if (!e.directory) {
            found.insert(p);
            continue;
        }
        int sub = openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            collect_files(sub, p, found);
            close(sub);
        }
    }
}

} // namespace

std::set<std::string> files_below(int fd)
{
    std::set<std::string> found;
    collect_files(fd, "", found);
    return found;
}



namespace {

// The start of the content of the file name of the open directory fd, size
// bytes long: all of it up to 64 KiB, else its first 4 KiB (a large file is
// mostly a hole). "(unreadable: REASON)" when it cannot be read.
std::string head_of(int fd, const std::string& name, std::uint64_t size)
{
    constexpr std::uint64_t whole_up_to = 64 * 1024;
    constexpr std::size_t first_of_larger = 4096;
    int f = openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0)
        return std::string("(unreadable: ") + std::strerror(errno) + ")";
    std::string head(size <= whole_up_to ? static_cast<std::size_t>(size) : first_of_larger, '\0');
    std::size_t done = 0;
    for (ssize_t n; done < head.size() && (n = read(f, head.data() + done, head.size() - done)) > 0;)
        done += static_cast<std::size_t>(n);
    close(f);
    head.resize(done);
    return head;
}

// Every entry below the open directory fd, as the entries left; rel is the
// path of fd below the root.
void collect_left(int fd, const std::string& rel, std::vector<left_entry>& found)
{
    for (const entry& e : read_entries(reopened(fd))) {
        std::string p = rel.empty() ? e.name : rel + "/" + e.name;
        if (e.link) {
            std::string target(path_max, '\0');
            ssize_t n = readlinkat(fd, e.name.c_str(), target.data(), target.size());
            target.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
            found.push_back({{node::link, p, target, 0}, 0, ""});
        } else if (!e.directory) {
            found.push_back({{node::file, p, "", e.size}, e.mode, head_of(fd, e.name, e.size)});
        } else {
            found.push_back({{node::dir, p, "", 0}, e.mode, ""});
            int sub = openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                collect_left(sub, p, found);
                close(sub);
            }
        }
    }
}

} // namespace

std::vector<left_entry> entries_left(int fd)
{
    std::vector<left_entry> found;
    collect_left(fd, "", found);
    return found;
}

namespace {

// Content as a reader takes it in: escaped, a run of eight or more of one
// byte (a file's hole) as "{N x B}".
std::string content_shown(const std::string& content)
{
    std::string out;
    for (std::size_t i = 0; i < content.size();) {
        std::size_t end = content.find_first_not_of(content[i], i);
        end = end == std::string::npos ? content.size() : end;
        if (end - i >= 8)
            out += "{" + std::to_string(end - i) + " x " + escaped(content.substr(i, 1)) + "}";
        else
            out += escaped(content.substr(i, end - i));
        i = end;
    }
    return out;
}

} // namespace

std::string describe(const left_entry& e, std::size_t from)
{
    std::string line = describe(std::vector<node>{e.n});
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (e.n.kind != node::link) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "  mode %04o", e.mode);
        line += mode;
    }
    if (e.n.kind == node::file) {
        constexpr std::size_t shown_bytes = 160;
        std::size_t start = from > shown_bytes / 4 ? from - shown_bytes / 4 : 0;
        start = std::min(start, e.head.size());
        line += std::string("  ") + (start > 0 ? "...\"" : "\"") + content_shown(e.head.substr(start, shown_bytes)) +
                (e.head.size() > start + shown_bytes ? "\"..." : "\"");
    }
    return line + "\n";
}

namespace {

// Empties the open directory fd, however deep.
void remove_contents(int fd)
{
    for (const entry& e : read_entries(reopened(fd))) {
        if (e.directory) {
            int sub = openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                remove_contents(sub);
                close(sub);
            }
        }
        unlinkat(fd, e.name.c_str(), e.directory ? AT_REMOVEDIR : 0);
    }
}

// Makes the nodes below the open directory root, in their order; a line
// for each that could not be made.
std::vector<std::string> make(int root, const std::vector<node>& nodes)
{
    std::vector<std::string> failures;
    for (const node& n : nodes) {
        std::size_t slash = n.path.rfind('/');
        std::string parent = slash == std::string::npos ? "" : n.path.substr(0, slash);
        std::string name = slash == std::string::npos ? n.path : n.path.substr(slash + 1);
        int dir = open_below(root, parent, true);
        bool made = false;
        if (dir >= 0) {
            switch (n.kind) {
            case node::dir:
                made = mkdirat(dir, name.c_str(), 0755) == 0 || errno == EEXIST;
                break;
            case node::file: {
                // The content's start, then a hole up to the file's size: a
                // large file costs no writing.
                int f = openat(dir, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
                const char content[] = "-- saved\n";
                std::size_t head = std::min<std::uint64_t>(n.size, sizeof content - 1);
                made = f >= 0 && write(f, content, head) == static_cast<ssize_t>(head) &&
                       ftruncate(f, static_cast<off_t>(n.size)) == 0;
                if (f >= 0)
                    close(f);
                break;
            }
            case node::link:
                made = symlinkat(n.target.c_str(), dir, name.c_str()) == 0;
                break;
            }
            close(dir);
        }
        if (!made)
            failures.push_back("cannot make " + shown(n.path) + ": " + std::strerror(errno));
    }
    return failures;
}

} // namespace

made_tree::made_tree(const std::vector<node>& nodes)
    : fd(open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), failures(make(fd, nodes))
{
}

made_tree::~made_tree()
{
    remove_contents(fd);
    close(fd);
}

std::size_t fixture_root_length()
{
    static const std::size_t length = fixture_tree().root().size();
    return length;
}

} // namespace differential
