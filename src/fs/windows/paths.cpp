// The paths a Windows listing's entries are acted on by (see paths.h).

#include "fs/windows/paths.h"

#include "fs/windows/listing.h"

#include <winternl.h>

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

bool is_not_found(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

DWORD entry_action_path(const listing* l, const dir_entry& entry, char (&buffer)[path_limit])
{
    if (!entry.usable)
        return ERROR_INVALID_NAME;
    if (!entry_work_path(l, entry, buffer))
        return ERROR_FILENAME_EXCED_RANGE;
    return 0;
}

std::uint64_t file_id_of(HANDLE h)
{
    IO_STATUS_BLOCK io{};
    FILE_INTERNAL_INFORMATION internal{};
    if (!NT_SUCCESS(NtQueryInformationFile(h, &io, &internal, sizeof internal, FileInternalInformation)))
        return 0;
    std::uint64_t id = static_cast<std::uint64_t>(internal.IndexNumber.QuadPart);
    return id == ~std::uint64_t{0} ? 0 : id;
}

std::uint64_t listed_file_id(const listing* l, const dir_entry& entry)
{
    std::size_t at = static_cast<std::size_t>(&entry - l->entries.data());
    return at < l->ids.size() ? l->ids[at] : 0;
}

entry_check check_entry(const char* path, std::uint64_t id)
{
    // Opened as the entry itself, a link not followed, a folder opened too:
    // whatever answers to the name now.
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return is_not_found(error) ? entry_check{true, 0} : entry_check{false, error};
    }
    std::uint64_t now = file_id_of(h);
    CloseHandle(h);
    return {id != 0 && now != 0 && now != id, 0};
}
