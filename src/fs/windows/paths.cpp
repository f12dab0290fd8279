// The paths a Windows listing's entries are acted on by (see paths.h).

#include "fs/windows/paths.h"

#include "fs/windows/listing.h"

#include <cstring>

namespace {

// The path of an entry of l for the calls, into buffer; false when it does
// not fit.
bool entry_work_path(const listing* l, const dir_entry& entry, char (&buffer)[path_limit])
{
    std::size_t dir_len = l->work.size();
    if (dir_len + 1 + entry.name_len + 1 > sizeof buffer)
        return false;
    std::memcpy(buffer, l->work.data(), dir_len);
    buffer[dir_len] = path_separator;
    std::memcpy(buffer + dir_len + 1, entry.name, entry.name_len + 1);
    return true;
}

} // namespace

bool exact_name_still_listed(const char* path)
{
    const char* name = std::strrchr(path, path_separator);
    name = name != nullptr ? name + 1 : path;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileExA(path, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Any other failure tells nothing; then the file counts as there.
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES;
    }
    bool listed = false;
    do {
        if (std::strcmp(data.cFileName, name) == 0)
            listed = true;
        data = WIN32_FIND_DATAA{};
    } while (!listed && FindNextFileA(find, &data));
    FindClose(find);
    return listed;
}

DWORD entry_action_path(const listing* l, const dir_entry& entry, char (&buffer)[path_limit])
{
    if (!entry.usable)
        return ERROR_INVALID_NAME;
    if (!entry_work_path(l, entry, buffer))
        return ERROR_FILENAME_EXCED_RANGE;
    return 0;
}

bool name_gone(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    DWORD error = GetLastError();
    if (attributes == INVALID_FILE_ATTRIBUTES && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        return true;
    return !exact_name_still_listed(path);
}
