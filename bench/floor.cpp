// The floor: the least work an orphan sweep can do on Linux, the yardstick
// for varsweep's benchmarks. Not shipped, and not a second implementation:
// it handles the trees the benchmark builds, not every tree a user has.
//
// Same job as varsweep on the same tree: find the add-ons and account folders
// without regard to case, index the add-on names folded and sorted, walk
// every account, and in every "savedvariables" directory unlink each ".lua"
// file whose add-on is not installed, printing its absolute path. The fewest
// system calls that takes: one directory descriptor per directory opened
// with openat relative to its parent, raw getdents64 read to the end, entry
// types from the listing (no stat), unlinkat relative to the directory, one
// getcwd, and buffered output. Listings are not sorted: the order changes
// what is printed when, not what is deleted.

// The banner it prints is the tool's, of the version the tool is.
#include "../src/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

struct linux_dirent64 {
    unsigned long long d_ino;
    long long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1]; // NUL-terminated, as long as d_reclen allows
};

constexpr unsigned char type_dir = 4;
constexpr unsigned char type_link = 10;
constexpr unsigned char type_unknown = 0;

unsigned char fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

bool equals_folded(const char* name, const char* lower)
{
    for (; *name != '\0' && *lower != '\0'; ++name, ++lower) {
        if (fold(static_cast<unsigned char>(*name)) != static_cast<unsigned char>(*lower))
            return false;
    }
    return *name == '\0' && *lower == '\0';
}

std::vector<char> pool;
std::vector<const char*> addons;
int deleted = 0;
char path[4096];

// One listing buffer per depth of the walk, kept for the whole run.
std::vector<std::vector<char>> buffers;

// Reads the whole listing of fd into the buffer of this depth (fd stays
// open). Returns the bytes read, or -1 when the listing failed.
long read_listing(int fd, std::size_t depth)
{
    if (buffers.size() <= depth)
        buffers.resize(depth + 1);
    std::vector<char>& buf = buffers[depth];
    if (buf.size() < 32768)
        buf.resize(32768);
    std::size_t used = 0;
    for (;;) {
        if (buf.size() - used < 4096)
            buf.resize(buf.size() * 2);
        long n = syscall(SYS_getdents64, fd, buf.data() + used, buf.size() - used);
        if (n < 0)
            return -1;
        if (n == 0)
            return static_cast<long>(used);
        used += static_cast<std::size_t>(n);
    }
}

template <class Fn>
void for_each_entry(std::size_t depth, long len, Fn fn)
{
    const char* at = buffers[depth].data();
    for (long off = 0; off < len;) {
        const auto* e = reinterpret_cast<const linux_dirent64*>(at + off);
        off += e->d_reclen;
        fn(e);
    }
}

// The type from the listing; a stat only where the file system gives none,
// or, with follow, for a link (a linked add-on folder is installed).
bool is_dir_entry(int dir_fd, const linux_dirent64* e, bool follow)
{
    if (e->d_type == type_dir)
        return true;
    if (e->d_type != type_unknown && !(follow && e->d_type == type_link))
        return false;
    struct stat st;
    return fstatat(dir_fd, e->d_name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

constexpr int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens the subdirectory of dir_fd named lower in any letter case, listing
// dir_fd to find its spelling, which is appended to path. -1 when none.
int open_case_blind(int dir_fd, const char* lower, std::size_t& path_len)
{
    int fd = openat(dir_fd, ".", dir_flags);
    if (fd < 0)
        return -1;
    long len = read_listing(fd, 0);
    close(fd);
    const char* found = nullptr;
    if (len > 0) {
        for_each_entry(0, len, [&](const linux_dirent64* e) {
            if (found == nullptr && equals_folded(e->d_name, lower))
                found = e->d_name;
        });
    }
    if (found == nullptr)
        return -1;
    std::size_t n = std::strlen(found);
    if (path_len + 1 + n + 1 > sizeof path)
        return -1;
    path[path_len] = '/';
    std::memcpy(path + path_len + 1, found, n + 1);
    path_len += 1 + n;
    return openat(dir_fd, found, dir_flags);
}

// Binary search that stops at the first equal name.
bool installed(const char* key)
{
    std::size_t low = 0;
    std::size_t high = addons.size();
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        int order = std::strcmp(key, addons[mid]);
        if (order == 0)
            return true;
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return false;
}

// path holds the directory's absolute path, path_len characters.
void sweep(int fd, std::size_t path_len, std::size_t depth)
{
    long len = read_listing(fd, depth);
    path[path_len] = '/';
    for_each_entry(depth, len, [&](const linux_dirent64* e) {
        if (e->d_type == type_dir)
            return;
        std::size_t n = std::strlen(e->d_name);
        if (n < 4 || !equals_folded(e->d_name + n - 4, ".lua"))
            return;
        char key[256];
        if (n - 4 >= sizeof key || path_len + 1 + n + 1 > sizeof path)
            return;
        for (std::size_t i = 0; i < n - 4; ++i)
            key[i] = static_cast<char>(fold(static_cast<unsigned char>(e->d_name[i])));
        key[n - 4] = '\0';
        if (installed(key) || unlinkat(fd, e->d_name, 0) != 0)
            return;
        std::memcpy(path + path_len + 1, e->d_name, n + 1);
        std::printf("%s deleted.\n", path);
        ++deleted;
    });
}

void walk_at(int parent_fd, const char* name, std::size_t path_len, std::size_t depth);

void walk(int fd, std::size_t path_len, std::size_t depth)
{
    long len = read_listing(fd, depth);
    for_each_entry(depth, len, [&](const linux_dirent64* e) {
        if (e->d_name[0] != '.' && is_dir_entry(fd, e, false))
            walk_at(fd, e->d_name, path_len, depth + 1);
    });
}

// Opens name below parent_fd (links are not followed) and walks or sweeps it.
void walk_at(int parent_fd, const char* name, std::size_t path_len, std::size_t depth)
{
    std::size_t n = std::strlen(name);
    if (path_len + 1 + n + 1 > sizeof path)
        return;
    int fd = openat(parent_fd, name, dir_flags | O_NOFOLLOW);
    if (fd < 0)
        return;
    path[path_len] = '/';
    std::memcpy(path + path_len + 1, name, n + 1);
    if (equals_folded(name, "savedvariables"))
        sweep(fd, path_len + 1 + n, depth);
    else
        walk(fd, path_len + 1 + n, depth);
    close(fd);
}

} // namespace

int main()
{
    if (getcwd(path, sizeof path) == nullptr)
        return 1;
    std::size_t root_len = std::strlen(path);
    if (root_len == 1)
        root_len = 0; // "/": no doubled separator

    std::size_t addons_len = root_len;
    int interface_fd = open_case_blind(AT_FDCWD, "interface", addons_len);
    int addons_fd = interface_fd < 0 ? -1 : open_case_blind(interface_fd, "addons", addons_len);
    std::size_t accounts_len = root_len;
    int wtf_fd = open_case_blind(AT_FDCWD, "wtf", accounts_len);
    int accounts_fd = wtf_fd < 0 ? -1 : open_case_blind(wtf_fd, "account", accounts_len);
    if (addons_fd < 0 || accounts_fd < 0) {
        std::fputs("floor: no installation here\n", stderr);
        return 1;
    }
    close(interface_fd);
    close(wtf_fd);
    std::fputs("Varsweep v" VARSWEEP_VERSION_TEXT "\n\nLoading addons...  ", stdout);

    long len = read_listing(addons_fd, 0);
    if (len < 0)
        return 1;
    std::vector<std::size_t> offsets;
    pool.reserve(static_cast<std::size_t>(len));
    for_each_entry(0, len, [&](const linux_dirent64* e) {
        if (e->d_name[0] == '.' || !is_dir_entry(addons_fd, e, true))
            return;
        offsets.push_back(pool.size());
        for (const char* c = e->d_name; *c != '\0'; ++c)
            pool.push_back(static_cast<char>(fold(static_cast<unsigned char>(*c))));
        pool.push_back('\0');
    });
    close(addons_fd);
    for (std::size_t off : offsets)
        addons.push_back(pool.data() + off);
    std::sort(addons.begin(), addons.end(), [](const char* l, const char* r) { return std::strcmp(l, r) < 0; });
    std::printf("%zu addons found.\nSearching for accounts...\n", addons.size());

    // Accounts are read at depth 0; the walk below them uses deeper buffers.
    len = read_listing(accounts_fd, 0);
    for_each_entry(0, len, [&](const linux_dirent64* e) {
        if (e->d_name[0] == '.' || !is_dir_entry(accounts_fd, e, false))
            return;
        std::printf("\nProcessing account: %s...\n", e->d_name);
        walk_at(accounts_fd, e->d_name, accounts_len, 1);
    });
    close(accounts_fd);
    std::printf("%d files deleted.\n", deleted);
    return 0;
}
