// The errno names of the machine-readable report, for the platforms whose
// system error numbers are errno's (not Windows: its records carry the
// Windows error number itself).
#include "report/json.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct known_error {
    int code;
    const char* name;
};

// The errors the tool's calls can meet. A table rather than a switch: where
// a system gives two of these one number, the first is its name.
constexpr known_error known_errors[] = {
    {ENOENT, "ENOENT"},
    {EACCES, "EACCES"},
    {EPERM, "EPERM"},
    {EROFS, "EROFS"},
    {EBUSY, "EBUSY"},
    {ENAMETOOLONG, "ENAMETOOLONG"},
    {EIO, "EIO"},
    {ENOSPC, "ENOSPC"},
    {EPIPE, "EPIPE"},
    {ENOTDIR, "ENOTDIR"},
    {EISDIR, "EISDIR"},
    {ELOOP, "ELOOP"},
    {EXDEV, "EXDEV"},
    {EMFILE, "EMFILE"},
    {ENFILE, "ENFILE"},
    {ENOMEM, "ENOMEM"},
    {EINTR, "EINTR"},
    {EAGAIN, "EAGAIN"},
    {ENOTEMPTY, "ENOTEMPTY"},
    {EEXIST, "EEXIST"},
    {EINVAL, "EINVAL"},
    {ETXTBSY, "ETXTBSY"},
    {EOPNOTSUPP, "EOPNOTSUPP"},
};

} // namespace

errno_name errno_name_of(int code)
{
    errno_name name{};
    for (const known_error& known : known_errors) {
        if (known.code == code) {
            std::memcpy(name.text, known.name, std::strlen(known.name) + 1);
            return name;
        }
    }
    // "E" and an int's at most 11 characters fit the 16 of the name.
    std::snprintf(name.text, sizeof name.text, "E%d", code);
    return name;
}

void add_error_code(json_record& record, const char* key, int code, errno_name& name)
{
    name = errno_name_of(code);
    record.string(key, name.text);
}
