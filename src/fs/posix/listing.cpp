// The seam's listings on Linux, macOS and the BSDs: directory descriptors
// all the way. The process's side of the seam (the streams, the signals) is
// process.cpp, the words for an error error.cpp.
//
// Every directory below the start is opened relative to the descriptor of
// the listing it was found in, and a walked one without following a link
// (O_NOFOLLOW | O_DIRECTORY): a directory swapped for a link while the run is
// under way is refused, not followed out of the tree. A file is deleted
// relative to the descriptor of its listing, so no path string is resolved
// again between listing an entry and acting on it.
//
// A listing holds its descriptor while it is open. A walk deeper than the
// descriptor limit gives up the descriptors of its oldest open ancestors and
// takes each back, when the walk returns to it, by opening ".." from the
// child and checking that it is the same directory (device and inode) as
// before. A directory is never opened again by its path.
//
// The descriptor count and budget, and the closed listings kept for reuse,
// belong to the tree of listings a start opens (listing_tree): every
// listing reaches them through the one it was opened from, and they go
// with the last listing of the tree, so that a run owns them by holding
// its start listing and the next run starts from nothing.
//
// A listing costs openat, fstat (its identity), two getdents64 and close;
// no entry is stat'ed unless it is a link or the file system reports no
// types.

#include "fs/fs.h"

#include "fs/listing_core.h"
#include "fs/posix/listing_fd.h"
#include "fs/posix/shims.h"
#include "text/fold.h"
#include "text/order.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One entry as the sort sees it, kept small: the sort moves these around.
struct sort_entry {
    // The first eight bytes of the name, folded, most significant first:
    // decides most comparisons without touching the names.
    std::uint64_t folded_prefix;
    std::uint32_t name_offset;
    std::uint32_t name_len;
    entry_kind kind;
};

struct listing_tree;

} // namespace

// The identity in the core is the directory's device and inode.
struct listing : listing_core {
    // What the listings of its tree share; never null once opened.
    listing_tree* tree = nullptr;
    int fd = -1;
    // Set when the descriptor was given up and could not be taken back: the
    // directory moved while the run was below it.
    bool lost = false;
    listing* parent = nullptr;
    std::vector<sort_entry> entries;
    dir_entry current{};
    // listing_birth's answer, asked of the system once per listing: the
    // prompt's list asks it for every file of the directory.
    mutable std::optional<std::uint64_t> birth;
};

const listing_core& core_of(const listing* l)
{
    return *l;
}

listing_core& core_of(listing* l)
{
    return *l;
}

namespace {

constexpr std::size_t prefix_bytes = sizeof(std::uint64_t);
// Names are stored with 32-bit offsets; no directory comes near that.
constexpr std::size_t names_max = UINT32_MAX;
// Descriptors kept for what is not a listing: the standard streams, the
// trash's directories and files, the sanitizers' and the C library's own.
constexpr rlim_t descriptors_reserved = 8;
constexpr std::size_t listings_min = 2;
constexpr std::size_t getdents_buffer_size = 32 * 1024;

// Closed listings kept for the next ones, so that a walk reuses a few
// buffers instead of growing new ones for every directory. Big ones (a
// directory of many thousands of add-ons) are given back instead.
constexpr std::size_t spare_listings_max = 8;
constexpr std::size_t spare_names_max = 64 * 1024;

// What the listings of one tree share: the start listing makes it, every
// listing opened from one of the tree's (open_child, open_again) joins it,
// and the last of them to close takes it away.
struct listing_tree {
    // The tree's listings not yet closed, the spare ones not counted.
    std::size_t listings = 0;
    // The descriptors the tree's listings hold.
    std::size_t open_descriptors = 0;
    // Read from the limit at the tree's first need of it; 0 until then.
    std::size_t descriptor_budget = 0;
    listing* spare_listings[spare_listings_max] = {};
    std::size_t spare_count = 0;
};

// A listing of tree with nothing in it; throws std::bad_alloc.
listing* new_listing(listing_tree& tree)
{
    listing* l = nullptr;
    if (tree.spare_count == 0) {
        l = new listing;
    } else {
        l = tree.spare_listings[--tree.spare_count];
        l->fd = -1;
        l->lost = false;
        l->parent = nullptr;
        l->path.clear();
        l->names.clear();
        l->entries.clear();
        l->next = 0;
        l->error = {};
        l->identity = {};
        l->birth.reset();
    }
    l->tree = &tree;
    ++tree.listings;
    return l;
}

// The first listing of a tree of its own; throws std::bad_alloc.
listing* new_start_listing()
{
    auto* tree = new listing_tree;
    try {
        return new_listing(*tree);
    } catch (const std::bad_alloc&) {
        delete tree;
        throw;
    }
}

// Closes the tree with its last listing: the spare ones go with it.
void end_tree(listing_tree* tree)
{
    while (tree->spare_count > 0)
        delete tree->spare_listings[--tree->spare_count];
    delete tree;
}

void release_listing(listing* l)
{
    listing_tree* tree = l->tree;
    if (tree->spare_count < spare_listings_max && l->names.capacity() <= spare_names_max)
        tree->spare_listings[tree->spare_count++] = l;
    else
        delete l;
    if (--tree->listings == 0)
        end_tree(tree);
}

std::size_t listing_budget(listing_tree& tree)
{
    if (tree.descriptor_budget == 0) {
        rlimit limit{};
        tree.descriptor_budget = 1024;
        if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            tree.descriptor_budget = limit.rlim_cur > descriptors_reserved + listings_min
                                         ? static_cast<std::size_t>(limit.rlim_cur - descriptors_reserved)
                                         : listings_min;
    }
    return tree.descriptor_budget;
}

std::uint64_t folded_prefix_of(const char* name, std::size_t len)
{
    unsigned char bytes[prefix_bytes] = {};
    std::memcpy(bytes, name, std::min(len, prefix_bytes));
    std::uint64_t key = 0;
    for (unsigned char b : bytes)
        key = key << 8 | fold_byte(b);
    return key;
}

void sort_entries(listing& l)
{
    const char* names = l.names.data();
    std::sort(l.entries.begin(), l.entries.end(), [names](const sort_entry& a, const sort_entry& b) {
        if (a.folded_prefix != b.folded_prefix)
            return a.folded_prefix < b.folded_prefix;
        std::size_t known = a.name_len >= prefix_bytes && b.name_len >= prefix_bytes ? prefix_bytes : 0;
        return listing_order(names + a.name_offset, names + b.name_offset, known);
    });
}

entry_kind kind_of_link(int dir_fd, const char* name)
{
    struct stat st;
    if (fstatat(dir_fd, name, &st, 0) != 0)
        return entry_kind::unknown_link;
    return S_ISDIR(st.st_mode) ? entry_kind::directory_link : entry_kind::file_link;
}

// What an entry is, from the type the file system reported, or from lstat
// where it reports none (DT_UNKNOWN): never by following a link, except to
// say where a link leads.
entry_kind classify(int dir_fd, const char* name, unsigned char type)
{
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return entry_kind::file;
        type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_DIR)
        return entry_kind::directory;
    if (type == DT_LNK)
        return kind_of_link(dir_fd, name);
    return entry_kind::file;
}

// Adds one listed name, unless the ending filters it out. Throws
// std::bad_alloc when memory runs out.
void add_entry(listing& l, const char* name, unsigned char type, const char* ending, std::size_t ending_len)
{
    if (is_dot_or_dot_dot(name))
        return;
    std::size_t len = std::strlen(name);
    if (ending != nullptr && (len < ending_len || !equals_nocase(name + (len - ending_len), ending)))
        return;
    if (l.names.size() + len + 1 > names_max)
        throw std::bad_alloc();
    sort_entry e{folded_prefix_of(name, len), static_cast<std::uint32_t>(l.names.size()),
                 static_cast<std::uint32_t>(len), classify(l.fd, name, type)};
    l.entries.push_back(e);
    l.names.insert(l.names.end(), name, name + len + 1);
}

// VARSWEEP_PORTABLE_LISTING (a configure option) takes the readdir listing on
// Linux too, so that the one macOS and the BSDs run is tested here.
#if defined(__linux__) && !defined(VARSWEEP_PORTABLE_LISTING)
// getdents64 straight into a buffer: what readdir does, without the fstat
// and fcntl of fdopendir and a second copy of every name.
void read_entries(listing& l, const char* ending)
{
    alignas(dirent64) char buffer[getdents_buffer_size];
    std::size_t ending_len = ending != nullptr ? std::strlen(ending) : 0;
    for (;;) {
        ssize_t got = getdents64(l.fd, buffer, sizeof buffer);
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            l.error = fs_error::system(errno);
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            add_entry(l, d->d_name, d->d_type, ending, ending_len);
            at += d->d_reclen;
        }
    }
}
#else
// The portable listing: fdopendir on a duplicate of the listing's descriptor
// (closedir closes that one), then readdir.
void read_entries(listing& l, const char* ending)
{
    std::size_t ending_len = ending != nullptr ? std::strlen(ending) : 0;
    int fd = dup(l.fd);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        l.error = fs_error::system(errno);
        if (fd >= 0)
            close(fd);
        return;
    }
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (e == nullptr) {
            l.error = fs_error::system(errno);
            break;
        }
        try {
            add_entry(l, e->d_name, e->d_type, ending, ending_len);
        } catch (...) {
            closedir(d);
            throw;
        }
    }
    closedir(d);
}
#endif

void close_descriptor(listing& l)
{
    if (l.fd >= 0) {
        close(l.fd);
        l.fd = -1;
        --l.tree->open_descriptors;
    }
}

// Frees a descriptor for a new listing below parent when the budget is spent:
// the oldest open ancestor gives its own up. It is taken back when the walk
// returns to it.
void make_room(listing* parent)
{
    if (parent->tree->open_descriptors < listing_budget(*parent->tree))
        return;
    listing* oldest = nullptr;
    for (listing* a = parent->parent; a != nullptr; a = a->parent) {
        if (a->fd >= 0)
            oldest = a;
    }
    if (oldest != nullptr)
        close_descriptor(*oldest);
}

bool same_directory(const struct stat& st, const dir_identity& identity)
{
    return static_cast<std::uint64_t>(st.st_dev) == identity.volume &&
           static_cast<std::uint64_t>(st.st_ino) == identity.file;
}

// Takes back the descriptor of child's parent through "..", if it was given
// up: only when ".." is still the very directory that was listed.
void take_back_parent(listing& child)
{
    listing* parent = child.parent;
    if (parent == nullptr || parent->fd >= 0 || parent->lost)
        return;
    int fd = child.fd >= 0 ? openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && same_directory(st, parent->identity)) {
        parent->fd = fd;
        ++parent->tree->open_descriptors;
        return;
    }
    if (fd >= 0)
        close(fd);
    parent->lost = true;
}

// Fills a listing whose descriptor is open: identity, entries, order.
open_result finish_open(listing* l, const char* ending)
{
    ++l->tree->open_descriptors;
    struct stat st;
    if (fstat(l->fd, &st) != 0) {
        int error = errno;
        close_listing(l);
        return failure(open_status::failed, fs_error::system(error));
    }
    l->identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
    try {
        read_entries(*l, ending);
        sort_entries(*l);
    } catch (const std::bad_alloc&) {
        close_listing(l);
        return failure(open_status::out_of_memory, fs_error::system(ENOMEM));
    }
    return {l, open_status::opened, {}};
}

// Gone since it was listed is nothing to report (the host may be running);
// anything else, a directory swapped for a link (ELOOP) among them, is.
open_status status_of_open_error(int error)
{
    return error == ENOENT ? open_status::not_found : open_status::failed;
}

// True when the path of l still leads to the directory l holds open (the
// descriptor keeps its inode from being handed to another, so device and
// inode tell). Else *error says why: directory_moved when the path leads to
// another directory or to nothing, the system's reason when it cannot be
// told.
bool path_leads_to(const listing& l, fs_error* error)
{
    struct stat st;
    if (stat(l.path.c_str(), &st) != 0) {
        *error = errno == ENOENT || errno == ENOTDIR ? fs_error(fs_reason::directory_moved) : fs_error::system(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || !same_directory(st, l.identity)) {
        *error = fs_reason::directory_moved;
        return false;
    }
    return true;
}

} // namespace

open_result open_start(const char* directory)
{
    // The working directory moves to the start so that its absolute path is
    // the system's own (getcwd), links resolved, as when started there.
    if (directory != nullptr && chdir(directory) != 0)
        return failure(open_status::failed, fs_error::system(errno));
    listing* l = nullptr;
    try {
        l = new_start_listing();
        char* cwd = getcwd(nullptr, 0);
        if (cwd == nullptr) {
            int error = errno;
            release_listing(l);
            return failure(open_status::failed, fs_error::system(error));
        }
        l->path = cwd;
        std::free(cwd);
    } catch (const std::bad_alloc&) {
        if (l != nullptr)
            release_listing(l);
        return failure(open_status::out_of_memory, fs_error::system(ENOMEM));
    }
    l->fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (l->fd < 0) {
        int error = errno;
        release_listing(l);
        return failure(status_of_open_error(error), fs_error::system(error));
    }
    return finish_open(l, nullptr);
}

open_result open_again(const listing* l)
{
    if (l->fd < 0)
        return failure(open_status::failed, fs_reason::directory_moved);
    fs_error error;
    if (!path_leads_to(*l, &error))
        return failure(open_status::failed, error);
    listing* again = nullptr;
    try {
        again = new_listing(*l->tree);
        again->path = l->path;
    } catch (const std::bad_alloc&) {
        if (again != nullptr)
            release_listing(again);
        return failure(open_status::out_of_memory, fs_error::system(ENOMEM));
    }
    // Through the descriptor held, never by the path: the directory shown.
    again->fd = openat(l->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (again->fd < 0) {
        int open_error = errno;
        release_listing(again);
        return failure(open_status::failed, fs_error::system(open_error));
    }
    return finish_open(again, nullptr);
}

open_result open_child(listing* parent, const dir_entry& entry, bool follow_links, const char* name_ending)
{
    if (!follow_links && entry.kind != entry_kind::directory)
        return failure(open_status::not_found, fs_error::system(ENOTDIR));
    if (parent->fd < 0)
        return failure(open_status::failed, fs_reason::directory_moved);
    make_room(parent);
    listing* l = nullptr;
    try {
        l = new_listing(*parent->tree);
        l->path.reserve(parent->path.size() + 1 + entry.name_len);
        l->path = parent->path;
        if (l->path.empty() || l->path.back() != '/')
            l->path += '/';
        l->path.append(entry.name, entry.name_len);
    } catch (const std::bad_alloc&) {
        if (l != nullptr)
            release_listing(l);
        return failure(open_status::out_of_memory, fs_error::system(ENOMEM));
    }
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    l->fd = openat(parent->fd, entry.name, flags);
    if (l->fd < 0) {
        int error = errno;
        release_listing(l);
        return failure(status_of_open_error(error), fs_error::system(error));
    }
    l->parent = parent;
    return finish_open(l, name_ending);
}

const dir_entry* next_entry(listing* l)
{
    if (l->next >= l->entries.size())
        return nullptr;
    const sort_entry& e = l->entries[l->next++];
    l->current = {l->names.data() + e.name_offset, e.name_len, e.kind, false, true};
    return &l->current;
}

void close_listing(listing* l)
{
    take_back_parent(*l);
    close_descriptor(*l);
    release_listing(l);
}

remove_result delete_entry(listing* l, const dir_entry& entry)
{
    if (l->fd < 0)
        return {remove_status::failed, fs_reason::directory_moved};
    if (unlinkat(l->fd, entry.name, 0) == 0)
        return {remove_status::done, {}};
    if (errno == ENOENT)
        return {remove_status::already_gone, {}};
    return {remove_status::failed, fs_error::system(errno)};
}

int listing_fd(const listing* l)
{
    return l->fd;
}

void listing_found_at(listing* l, const char* path)
{
    try {
        l->path = path;
    } catch (const std::bad_alloc&) {
    }
}

std::uint64_t entry_size(listing* l, const dir_entry& entry)
{
    struct stat st;
    if (l->fd < 0 || fstatat(l->fd, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t listing_birth(const listing* l)
{
    if (l->birth)
        return *l->birth;
    std::uint64_t birth = l->fd >= 0 ? birth_time_of(l->fd) : 0;
    // A descriptor given up for the moment may be back for the next file.
    if (l->fd >= 0)
        l->birth = birth;
    return birth;
}
