// The Windows listing, attribute, path and delete calls on POSIX systems.
//
// Two costs are kept down on purpose. A listing is read once with readdir,
// whose entries already carry their type, so no entry is stat'ed unless it is
// a link or the file system does not report types. And case-blind resolution
// (a component spelled differently from the disk) lists a directory only when
// the exact spelling failed; what it found is remembered by prefix, so the
// walk below "./wtf/account" opens its directories directly.

#include "fs/posix_api.h"
#include "text/fold.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace {

thread_local DWORD last_error = 0;

DWORD error_from_errno(int err)
{
    switch (err) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A directory prefix whose spelling on disk differs from the one asked for.
struct resolved_prefix {
    std::string asked;
    std::string on_disk;
};

std::vector<resolved_prefix> resolved_prefixes;
std::string working_directory;

// Folded name first, raw bytes to break ties: the order of every listing.
// The caller may skip the first `from` bytes when it knows them equal after
// folding and free of the terminator.
bool listing_order(const char* lhs, const char* rhs, std::size_t from = 0)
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

// path with the longest remembered prefix replaced by its on-disk spelling.
std::string apply_resolved_prefix(std::string_view path)
{
    const resolved_prefix* best = nullptr;
    for (const resolved_prefix& p : resolved_prefixes) {
        if (path.size() < p.asked.size() || path.compare(0, p.asked.size(), p.asked) != 0)
            continue;
        if (path.size() > p.asked.size() && path[p.asked.size()] != '/')
            continue;
        if (best == nullptr || p.asked.size() > best->asked.size())
            best = &p;
    }
    if (best == nullptr)
        return std::string(path);
    std::string result = best->on_disk;
    result.append(path.substr(best->asked.size()));
    return result;
}

void remember_prefix(std::string_view asked, const std::string& on_disk)
{
    for (const resolved_prefix& p : resolved_prefixes) {
        if (p.asked == asked)
            return;
    }
    // A run meets only a handful (the constant prefixes); the cap keeps a
    // strange tree from making every lookup slow.
    if (resolved_prefixes.size() >= 64)
        resolved_prefixes.erase(resolved_prefixes.begin());
    resolved_prefixes.push_back({std::string(asked), on_disk});
}

// The entry of dir whose name equals name without regard to case, first in
// listing order; false when there is none.
bool find_case_blind(const std::string& dir, const std::string& name, std::string& found)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (!equals_nocase(e->d_name, name.c_str()))
            continue;
        if (!any || listing_order(e->d_name, found.c_str()))
            found = e->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

// Resolves every component of path against the disk, case-blind where the
// exact spelling does not exist. False (with errno set) when a component has
// no match at all.
bool resolve_case_blind(std::string_view path, std::string& on_disk)
{
    std::string resolved = apply_resolved_prefix(path);
    std::string built;
    std::size_t pos = 0;
    if (!resolved.empty() && resolved[0] == '/') {
        built = "/";
        pos = 1;
    }
    while (pos <= resolved.size()) {
        std::size_t end = resolved.find('/', pos);
        if (end == std::string::npos)
            end = resolved.size();
        std::string component = resolved.substr(pos, end - pos);
        if (!component.empty()) {
            std::string candidate = built;
            if (!candidate.empty() && candidate.back() != '/')
                candidate += '/';
            std::string spelled = component;
            struct stat st;
            if (component != "." && component != ".." && lstat((candidate + component).c_str(), &st) != 0) {
                if (errno != ENOENT)
                    return false;
                if (!find_case_blind(candidate.empty() ? std::string(".") : candidate, component, spelled)) {
                    errno = ENOENT;
                    return false;
                }
            }
            candidate += spelled;
            built = candidate;
            if (spelled != component)
                remember_prefix(path.substr(0, end), built);
        }
        pos = end + 1;
    }
    on_disk = built;
    return true;
}

bool result_failed(int result) { return result != 0; }
bool result_failed(DIR* result) { return result == nullptr; }

// Runs op on the on-disk spelling of path. The exact (or remembered) spelling
// is tried first; only when that names nothing is the path resolved anew.
template <class Op>
auto on_disk(const char* path, Op op) -> decltype(op(path))
{
    std::string first = apply_resolved_prefix(path);
    auto result = op(first.c_str());
    if (result_failed(result) && (errno == ENOENT || errno == ENOTDIR)) {
        int saved = errno;
        std::string second;
        if (resolve_case_blind(path, second) && second != first)
            return op(second.c_str());
        errno = saved;
    }
    return result;
}

DWORD attributes_of(const struct stat& st)
{
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
}

// One entry of a listing, kept small: the sort moves these around.
struct listed_entry {
    // The first eight bytes of the name, folded, most significant first:
    // decides most comparisons of the sort without touching the names.
    std::uint64_t folded_prefix;
    std::uint32_t name_offset;
    std::uint16_t name_len;
    std::uint8_t kind;
};
static_assert(NAME_MAX <= 0xFFFF);

// Bits of listed_entry::kind.
constexpr std::uint8_t kind_directory = 1; // a directory, or a link to one
constexpr std::uint8_t kind_link = 2;

struct listing {
    std::vector<char> names;
    std::vector<listed_entry> entries;
    std::size_t next = 0;
    DWORD end_error = ERROR_NO_MORE_FILES;
    // The directory as the caller spelled it, and its open stream while this
    // is the newest listing (null once a newer one is opened).
    std::string dir;
    DIR* open_dir = nullptr;
};

// The listing opened last and not yet closed: a sweep deletes files of the
// directory it is listing.
listing* newest_listing = nullptr;

// Closed listings kept for the next one, so that a walk reuses a few
// buffers instead of growing new ones for every directory. Big ones (a
// directory of many thousands of add-ons) are given back instead.
constexpr std::size_t spare_listings_max = 8;
constexpr std::size_t spare_names_max = 64 * 1024;
listing* spare_listings[spare_listings_max];
std::size_t spare_count = 0;

listing* new_listing()
{
    if (spare_count == 0)
        return new listing;
    listing* l = spare_listings[--spare_count];
    l->names.clear();
    l->entries.clear();
    l->next = 0;
    l->end_error = ERROR_NO_MORE_FILES;
    return l;
}

void release_listing(listing* l)
{
    if (spare_count < spare_listings_max && l->names.capacity() <= spare_names_max)
        spare_listings[spare_count++] = l;
    else
        delete l;
}

std::uint64_t folded_prefix_of(const char* name, std::size_t len)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, name, len < sizeof bytes ? len : sizeof bytes);
    std::uint64_t key = 0;
    for (unsigned char b : bytes)
        key = key << 8 | fold_byte(b);
    return key;
}

// How many leading bytes two names with the same folded prefix are known to
// share after folding: all eight, unless one ends within them.
std::size_t prefix_known(std::size_t lhs_len, std::size_t rhs_len)
{
    return lhs_len >= 8 && rhs_len >= 8 ? 8 : 0;
}

// What a listing pattern selects, worked out once per listing instead of once
// per entry: everything ("*"), the names with a fixed ending ("*.lua"), or
// whatever the general wildcard match accepts.
struct name_filter {
    enum { everything, ending, wildcard } kind;
    const char* text;
    std::size_t len;
};

name_filter filter_for(const char* pattern)
{
    if (pattern[0] == '*' && std::strpbrk(pattern + 1, "*?") == nullptr) {
        std::size_t len = std::strlen(pattern + 1);
        return {len == 0 ? name_filter::everything : name_filter::ending, pattern + 1, len};
    }
    return {name_filter::wildcard, pattern, 0};
}

bool passes(const name_filter& f, const char* name, std::size_t len)
{
    switch (f.kind) {
    case name_filter::everything:
        return true;
    case name_filter::ending:
        return len >= f.len && equals_nocase(name + (len - f.len), f.text);
    case name_filter::wildcard:
        break;
    }
    return matches_nocase(f.text, name);
}

constexpr std::size_t fill_min = 32;
static_assert(sizeof(WIN32_FIND_DATAA::cFileName) >= fill_min);

void fill(const listing& l, const listed_entry& e, WIN32_FIND_DATAA* find_data)
{
    DWORD attributes = (e.kind & kind_link) != 0 ? FILE_ATTRIBUTE_REPARSE_POINT : 0;
    if ((e.kind & kind_directory) != 0)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    find_data->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_ARCHIVE;
    find_data->dwReserved0 = (e.kind & kind_link) != 0 ? IO_REPARSE_TAG_SYMLINK : 0;
    // At least fill_min bytes (the pool is padded for it): the caller's first
    // look at the name is a strlen, which loads a wide word at once, and a
    // load that spans several narrow stores has to wait for them to drain.
    std::size_t bytes = std::size_t{e.name_len} + 1;
    if (bytes < fill_min)
        bytes = fill_min;
    std::memcpy(find_data->cFileName, l.names.data() + e.name_offset, bytes);
}

// What one listed entry is, from its dirent type where the file system gives
// one: kind_directory and kind_link bits.
std::uint8_t classify(int dir_fd, const dirent* e)
{
    unsigned char type = e->d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return 0;
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR)
        return kind_directory;
    if (type == DT_LNK) {
        if (fstatat(dir_fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
            return kind_link | kind_directory;
        return kind_link;
    }
    return 0;
}

// When path is the directory of the newest open listing, spelled as its
// caller spelled it, followed by one name: that name. Null otherwise.
const char* name_in_newest_listing(const char* path)
{
    if (newest_listing == nullptr)
        return nullptr;
    const std::string& dir = newest_listing->dir;
    if (std::strncmp(path, dir.c_str(), dir.size()) != 0 || path[dir.size()] != '/')
        return nullptr;
    const char* name = path + dir.size() + 1;
    return name[0] != '\0' && std::strchr(name, '/') == nullptr ? name : nullptr;
}

// 1 when the listing holds an entry spelled exactly name.
bool lists_exactly(const listing& l, const char* name)
{
    std::size_t len = std::strlen(name);
    std::uint64_t prefix = folded_prefix_of(name, len);
    const char* names = l.names.data();
    auto at = std::lower_bound(l.entries.begin(), l.entries.end(), name,
                               [names, prefix, len](const listed_entry& e, const char* n) {
                                   if (e.folded_prefix != prefix)
                                       return e.folded_prefix < prefix;
                                   return listing_order(names + e.name_offset, n, prefix_known(e.name_len, len));
                               });
    return at != l.entries.end() && std::strcmp(names + at->name_offset, name) == 0;
}

} // namespace

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* find_data)
{
    const char* slash = std::strrchr(pattern, '/');
    std::string dir = slash == nullptr ? std::string(".") : std::string(pattern, slash == pattern ? 1 : slash - pattern);
    const char* name_pattern = slash == nullptr ? pattern : slash + 1;

    DIR* d = on_disk(dir.c_str(), [](const char* p) { return opendir(p); });
    if (d == nullptr) {
        SetLastError(error_from_errno(errno));
        return INVALID_HANDLE_VALUE;
    }
    listing* l = new_listing();
    l->dir = dir;
    l->open_dir = d;
    name_filter filter = filter_for(name_pattern);
    int dir_fd = dirfd(d);
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (e == nullptr) {
            if (errno != 0)
                l->end_error = ERROR_READ_FAULT;
            break;
        }
        std::size_t len = std::strlen(e->d_name);
        if (!passes(filter, e->d_name, len))
            continue;
        // Offsets are 32 bits; no real directory comes near 4 GiB of names.
        if (l->names.size() > UINT32_MAX - sizeof e->d_name - fill_min) {
            l->end_error = ERROR_NOT_ENOUGH_MEMORY;
            break;
        }
        listed_entry entry{folded_prefix_of(e->d_name, len), static_cast<std::uint32_t>(l->names.size()),
                           static_cast<std::uint16_t>(len), classify(dir_fd, e)};
        l->names.insert(l->names.end(), e->d_name, e->d_name + len + 1);
        l->entries.push_back(entry);
    }

    l->names.insert(l->names.end(), fill_min, '\0');
    const char* names = l->names.data();
    std::sort(l->entries.begin(), l->entries.end(), [names](const listed_entry& a, const listed_entry& b) {
        if (a.folded_prefix != b.folded_prefix)
            return a.folded_prefix < b.folded_prefix;
        return listing_order(names + a.name_offset, names + b.name_offset, prefix_known(a.name_len, b.name_len));
    });
    if (l->entries.empty()) {
        SetLastError(l->end_error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : l->end_error);
        closedir(d);
        release_listing(l);
        return INVALID_HANDLE_VALUE;
    }
    fill(*l, l->entries[0], find_data);
    l->next = 1;
    // Only the newest listing keeps its directory open (deletions go through
    // it); the others hold their entries in memory and need no descriptor.
    // A walk as deep as a path is long then needs two descriptors, not one
    // per level, and never runs out of them.
    if (newest_listing != nullptr && newest_listing->open_dir != nullptr) {
        closedir(newest_listing->open_dir);
        newest_listing->open_dir = nullptr;
    }
    newest_listing = l;
    return l;
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* find_data)
{
    auto* l = static_cast<listing*>(handle);
    if (l->next >= l->entries.size()) {
        SetLastError(l->end_error);
        return 0;
    }
    fill(*l, l->entries[l->next++], find_data);
    return 1;
}

BOOL FindClose(HANDLE handle)
{
    auto* l = static_cast<listing*>(handle);
    if (newest_listing == l)
        newest_listing = nullptr;
    if (l->open_dir != nullptr)
        closedir(l->open_dir);
    release_listing(l);
    return 1;
}

DWORD GetFileAttributesA(const char* path)
{
    struct stat st;
    if (on_disk(path, [&st](const char* p) { return lstat(p, &st); }) != 0) {
        SetLastError(error_from_errno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!S_ISLNK(st.st_mode))
        return attributes_of(st);
    DWORD attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    if (on_disk(path, [&st](const char* p) { return stat(p, &st); }) == 0 && S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return attributes;
}

DWORD GetFullPathNameA(const char* path, DWORD buffer_size, char* buffer, char** file_part)
{
    if (working_directory.empty() && path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            SetLastError(error_from_errno(errno));
            return 0;
        }
        working_directory = cwd;
    }

    // The spelling on disk where the path exists; as given where it does not
    // (like its Windows original, this call does not require existence).
    std::string spelled = apply_resolved_prefix(path);
    // An entry of the directory being listed (a saved-variables directory
    // the walk has just met) exists as spelled: the disk need not be asked.
    const char* listed = name_in_newest_listing(path);
    bool exists = listed != nullptr && lists_exactly(*newest_listing, listed);
    struct stat st;
    if (!exists && lstat(spelled.c_str(), &st) != 0 && errno == ENOENT) {
        std::string resolved;
        if (resolve_case_blind(path, resolved))
            spelled = resolved;
    }

    std::string full = spelled[0] == '/' ? std::string() : working_directory;
    std::size_t pos = 0;
    while (pos <= spelled.size()) {
        std::size_t end = spelled.find('/', pos);
        if (end == std::string::npos)
            end = spelled.size();
        std::string_view component(spelled.data() + pos, end - pos);
        if (component == "..") {
            std::size_t cut = full.rfind('/');
            full.erase(cut == std::string::npos ? 0 : cut);
        } else if (!component.empty() && component != ".") {
            if (full.empty() || full.back() != '/')
                full += '/';
            full.append(component);
        }
        pos = end + 1;
    }
    if (full.empty())
        full.assign(1, '/');

    if (full.size() + 1 > buffer_size)
        return static_cast<DWORD>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    if (file_part != nullptr) {
        char* last = std::strrchr(buffer, '/');
        *file_part = last != nullptr && last[1] != '\0' ? last + 1 : nullptr;
    }
    return static_cast<DWORD>(full.size());
}

BOOL DeleteFileA(const char* path)
{
    // A file of the directory being listed is removed relative to that
    // directory's descriptor: the kernel does not walk the whole path again,
    // and the file removed is the one listed, even if a directory above it was
    // renamed in the meantime.
    const char* listed = name_in_newest_listing(path);
    int result;
    if (listed != nullptr) {
        result = unlinkat(dirfd(newest_listing->open_dir), listed, 0);
    } else {
        std::string p = apply_resolved_prefix(path);
        result = unlink(p.c_str());
    }
    if (result != 0) {
        SetLastError(error_from_errno(errno));
        return 0;
    }
    return 1;
}

DWORD GetLastError()
{
    return last_error;
}

void SetLastError(DWORD error)
{
    last_error = error;
}

void forget_resolved_paths()
{
    resolved_prefixes.clear();
    working_directory.clear();
}
