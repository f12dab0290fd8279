#include "fs/fs.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // place. Wine shows a Unix symbolic link to a directory as attributes
    // 0x410 and leaves the tag unwritten, so it reads as the 0 the record was
    // started with. Other reparse points (cloud-file placeholders, for one)
    // are the directory itself.
    constexpr DWORD name_surrogate_bit = 0x20000000;
    DWORD tag = entry->dwReserved0;
    return tag == 0 || (tag & name_surrogate_bit) != 0;
}

int is_walkable_subdirectory(const WIN32_FIND_DATAA* entry)
{
    return is_listed_subdirectory(entry) && !is_linked_directory(entry);
}

int listing_ended_cleanly()
{
    return GetLastError() == ERROR_NO_MORE_FILES;
}

#ifdef _WIN32
namespace {

// 1 when the name path ends in is still listed in its directory, spelled
// exactly so. Something else may answer to the name: the file systems match
// names without regard to case, and on a case-sensitive directory (a Linux
// disk under Wine, for one) "Old.lua" and "OLD.lua" are two files.
int exact_name_still_listed(const char* path)
{
    const char* name = std::strrchr(path, path_separator);
    name = name != nullptr ? name + 1 : path;
    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA(path, &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Any other failure tells nothing; then the file counts as there.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 0 : 1;
    }
    int listed = 0;
    do {
        if (std::strcmp(entry.cFileName, name) == 0)
            listed = 1;
    } while (!listed && FindNextFileA(listing, &entry));
    FindClose(listing);
    return listed;
}

} // namespace
#endif

delete_result delete_file(const char* path)
{
    if (!DeleteFileA(path)) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? file_already_gone : file_not_deleted;
    }
#ifdef _WIN32
    // Success is not the last word here: under Wine DeleteFileA succeeds on a
    // file the file system refused to remove, and on Windows a file another
    // process holds open stays, delete-pending (its attributes then fail with
    // access denied). Gone means the name is not found, or what still
    // answers to it is another file, listed under another spelling. The
    // listing is asked only then: one extra call per deleted file.
    DWORD attributes = GetFileAttributesA(path);
    DWORD error = GetLastError();
    int not_found = attributes == INVALID_FILE_ATTRIBUTES &&
                    (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    if (!not_found && exact_name_still_listed(path))
        return file_not_deleted;
#endif
    return file_deleted;
}

#ifdef _WIN32
namespace {
UINT console_code_page_at_start = 0;

void restore_console_code_page()
{
    // What is still buffered was meant for the UTF-8 console.
    std::fflush(stdout);
    std::fflush(stderr);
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
    // GetConsoleOutputCP is 0 without a console: output to a file or a pipe
    // is bytes, left as they are.
    console_code_page_at_start = GetConsoleOutputCP();
    if (console_code_page_at_start == 0)
        return;
    if (console_code_page_at_start != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restore_console_code_page);
    // The C library writes to a console one character at a time, and Wine's
    // console shows each byte of a split UTF-8 sequence as a replacement
    // character. A buffer sends whole lines, and fewer writes; problem lines
    // flush it first, so the two streams keep their order.
    static char console_buffer[1 << 16];
    std::setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
#endif
}
