#include "fs/fs.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <cstdio>
#include <cstdlib>

int is_listed_subdirectory(const WIN32_FIND_DATAA* entry)
{
    return (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (entry->dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) == 0 && entry->cFileName[0] != '.';
}

int is_linked_directory(const WIN32_FIND_DATAA* entry)
{
    if ((entry->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return 0;
    // Symbolic links and junctions are name surrogates: they stand for another
    // place. Wine reports a Unix symbolic link with tag 0. Other reparse points
    // (cloud-file placeholders, for one) are the directory itself.
    DWORD tag = entry->dwReserved0;
    return tag == 0 || (tag & 0x20000000) != 0;
}

int is_walkable_subdirectory(const WIN32_FIND_DATAA* entry)
{
    return is_listed_subdirectory(entry) && !is_linked_directory(entry);
}

int listing_ended_cleanly()
{
    return GetLastError() == ERROR_NO_MORE_FILES;
}

delete_result delete_file(const char* path)
{
    if (!DeleteFileA(path)) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? file_already_gone : file_not_deleted;
    }
#ifdef _WIN32
    // Success is not the last word here: under Wine DeleteFileA succeeds on a
    // file the file system refused to remove, and on Windows a file another
    // process holds open stays, delete-pending. Gone means the name is gone.
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return file_not_deleted;
#endif
    return file_deleted;
}

#ifdef _WIN32
namespace {
UINT console_code_page_at_start = 0;

void restore_console_code_page()
{
    SetConsoleOutputCP(console_code_page_at_start);
}
} // namespace
#endif

void start_console()
{
#ifdef _WIN32
    // Every "\n" of a message is one line-feed byte, as on every platform.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Names arrive in UTF-8 (the manifest sets the code page); show them so.
    if (GetConsoleWindow() != nullptr) {
        console_code_page_at_start = GetConsoleOutputCP();
        if (console_code_page_at_start != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            std::atexit(restore_console_code_page);
    }
#endif
}
