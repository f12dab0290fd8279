// Faults the tool meets in the field, injected with LD_PRELOAD so that they
// happen even when the tests run as root.
//
// VARSWEEP_FAIL_LISTING=NAME:K
//   A directory opened with opendir whose last path component is NAME
//   (ASCII letter case ignored) returns K entries other than "." and "..",
//   then readdir fails with EIO: a listing that breaks part way, or at once
//   with K = 0.
// VARSWEEP_VANISH=NAME
//   unlink (or unlinkat) of a path whose last component is exactly NAME first
//   removes the file, as the host rewriting its files would, and then does the
//   unlink it was asked for, which finds nothing.
// VARSWEEP_REALLOC_LIMIT=N
//   realloc asked for more than N bytes fails with ENOMEM: memory that
//   cannot be had when the add-on index grows.
//
// Kept free of the C++ runtime and of sanitizers: it is loaded into a tool
// that may be built either way.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using opendir_fn = DIR* (*)(const char*);
using closedir_fn = int (*)(DIR*);
using readdir_fn = dirent* (*)(DIR*);
using readdir64_fn = dirent64* (*)(DIR*);
using unlink_fn = int (*)(const char*);
using unlinkat_fn = int (*)(int, const char*, int);
using realloc_fn = void* (*)(void*, std::size_t);

template <class Fn>
Fn next_definition(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The listings being broken; a tool holds one per level of its walk.
struct failing_listing {
    DIR* dir;
    long left;
};
failing_listing failing[64];

const char* last_component(const char* path)
{
    std::size_t len = std::strlen(path);
    while (len > 1 && path[len - 1] == '/')
        --len;
    std::size_t start = len;
    while (start > 0 && path[start - 1] != '/')
        --start;
    static char component[256];
    std::size_t n = len - start < sizeof component - 1 ? len - start : sizeof component - 1;
    std::memcpy(component, path + start, n);
    component[n] = '\0';
    return component;
}

bool same_nocase(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 0x20);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 0x20);
        if (x != y)
            return false;
    }
    return true;
}

// The entry budget for a listing of path, or -1 when it is not to fail.
long budget_for(const char* path)
{
    const char* failing = std::getenv("VARSWEEP_FAIL_LISTING");
    if (failing == nullptr)
        return -1;
    const char* colon = std::strrchr(failing, ':');
    if (colon == nullptr)
        return -1;
    const char* name = last_component(path);
    std::size_t len = static_cast<std::size_t>(colon - failing);
    if (std::strlen(name) != len || !same_nocase(name, failing, len))
        return -1;
    return std::strtol(colon + 1, nullptr, 10);
}

failing_listing* find_failing(DIR* dir)
{
    for (failing_listing& f : failing) {
        if (f.dir == dir && dir != nullptr)
            return &f;
    }
    return nullptr;
}

bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Shared by readdir and readdir64: passes entries through until the
// listing's budget is spent, then fails.
template <class Entry>
Entry* read_through(DIR* dir, Entry* (*next)(DIR*))
{
    failing_listing* f = find_failing(dir);
    if (f == nullptr)
        return next(dir);
    // With the budget spent even the end of the listing is an error.
    Entry* e = next(dir);
    if (e != nullptr && is_dot_or_dot_dot(e->d_name))
        return e;
    if (f->left > 0) {
        if (e != nullptr)
            --f->left;
        return e;
    }
    errno = EIO;
    return nullptr;
}

} // namespace

extern "C" {

DIR* opendir(const char* path)
{
    static opendir_fn next = next_definition<opendir_fn>("opendir");
    DIR* dir = next(path);
    long budget = dir != nullptr ? budget_for(path) : -1;
    if (budget >= 0) {
        for (failing_listing& f : failing) {
            if (f.dir == nullptr) {
                f = {dir, budget};
                break;
            }
        }
    }
    return dir;
}

int closedir(DIR* dir)
{
    static closedir_fn next = next_definition<closedir_fn>("closedir");
    if (failing_listing* f = find_failing(dir))
        f->dir = nullptr;
    return next(dir);
}

dirent* readdir(DIR* dir)
{
    static readdir_fn next = next_definition<readdir_fn>("readdir");
    return read_through(dir, next);
}

dirent64* readdir64(DIR* dir)
{
    static readdir64_fn next = next_definition<readdir64_fn>("readdir64");
    return read_through(dir, next);
}

int unlink(const char* path)
{
    static unlink_fn next = next_definition<unlink_fn>("unlink");
    const char* vanish = std::getenv("VARSWEEP_VANISH");
    if (vanish != nullptr && std::strcmp(last_component(path), vanish) == 0)
        next(path);
    return next(path);
}

// The tool removes a file of the directory it is listing relative to that
// directory.
int unlinkat(int dir_fd, const char* path, int flags)
{
    static unlinkat_fn next = next_definition<unlinkat_fn>("unlinkat");
    const char* vanish = std::getenv("VARSWEEP_VANISH");
    if (vanish != nullptr && std::strcmp(last_component(path), vanish) == 0)
        next(dir_fd, path, flags);
    return next(dir_fd, path, flags);
}

void* realloc(void* ptr, std::size_t size)
{
    static realloc_fn next = next_definition<realloc_fn>("realloc");
    const char* limit = std::getenv("VARSWEEP_REALLOC_LIMIT");
    if (limit != nullptr && size > static_cast<std::size_t>(std::strtoul(limit, nullptr, 10))) {
        errno = ENOMEM;
        return nullptr;
    }
    return next(ptr, size);
}

} // extern "C"
