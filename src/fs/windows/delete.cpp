// Deleting an entry of a Windows listing (fs.h's delete_entry).
//
// Not a plain DeleteFileA of the path: that deletes whatever answers to the
// name when it is called, and its result alone does not say the file went.
// Instead the file is opened (DELETE access, a link opened as itself),
// checked to be the entry that was listed by its file ID, marked for
// deletion through that handle and closed, which deletes it; then its path
// is asked whether that same file (by its ID) is still there. So the check
// is about the entry deleted, never about another file that answers to the
// same spelling, and a file the system reported deleted but kept (Wine does
// so for a file the Linux file system refuses to remove) is told as such.

#include "fs/fs.h"
#include "fs/windows/error.h"
#include "fs/windows/paths.h"

#include <windows.h>

#include <cstdint>

namespace {

bool is_not_found(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

remove_result refused(DWORD error)
{
    return {remove_status::failed, windows_error(error)};
}

} // namespace

remove_result delete_entry(listing* l, const dir_entry& entry)
{
    char path[path_limit];
    if (DWORD refused_name = entry_action_path(l, entry, path))
        return refused(refused_name);
    // The sharing DeleteFileA opens with. Without backup semantics a folder
    // put in the file's place is refused with access denied, as DeleteFileA
    // refuses it.
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, sharing, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (is_not_found(error))
            return {remove_status::already_gone, windows_error(error)};
        return refused(error);
    }
    // Another file under the listed name (the listed one gone, and another
    // spelled so in other letter case, or written there since) was not
    // listed: it is left, and the listed one is gone.
    std::uint64_t listed = listed_file_id(l, entry);
    std::uint64_t opened = file_id_of(file);
    if (listed != 0 && opened != 0 && opened != listed) {
        CloseHandle(file);
        return {remove_status::already_gone, windows_error(ERROR_FILE_NOT_FOUND)};
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        return refused(error);
    }
    // The file goes as its last handle closes: this one, unless another
    // program holds it open too (on Windows it then stays, delete-pending,
    // until that one closes it).
    CloseHandle(file);
    entry_check after = check_entry(path, opened != 0 ? opened : listed);
    if (after.gone)
        return {remove_status::done, {}};
    if (after.error != 0)
        return refused(after.error);
    return {remove_status::failed, fs_reason::deletion_not_done};
}
