// varsweep: deletes the saved-variable files of add-ons that are no longer
// installed, and nothing else.
//
// Run in the host application's installation directory, or given it as its
// one argument. It checks for the add-ons and account directories, indexes the
// installed add-ons, walks every account and deletes each orphaned ".lua" file
// in its saved-variables directories, reporting every file it really deleted.
// A dry run reports the same files and deletes none.

#include "addons/addon_index.h"
#include "run/command_line.h"
#include "fs/fs.h"
#include "run/report.h"
#include "sweep/sweep.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr native_path addons_dir = native(".\\interface\\addons");
constexpr native_path accounts_dir = native(".\\wtf\\account");
constexpr native_path accounts_pattern = native(".\\wtf\\account\\*");

constexpr char version_line[] = "Varsweep v1.1\n";
constexpr char banner[] = "Varsweep v1.1\n\nLoading addons...  ";

// 1 when path names a directory (or a link to one).
int is_directory(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// 1 when everything written to standard output got there. A report that
// could not be written is not a report: the run then fails.
int output_written()
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// 1 when the run may go on to the accounts: only with every installed add-on
// in the index, since a missing one would make its files look orphaned.
int load_addons()
{
    switch (build_addon_index()) {
    case addon_index_complete:
        std::printf("%d addons found.\n", addon_count);
        return 1;
    case addon_index_unopened:
        std::fputs("No addons found.\n", stdout);
        std::printf("%d addons found.\n", addon_count);
        report_problem("Cannot read addons directory\n");
        return 0;
    case addon_index_incomplete:
        std::printf("%d addons found.\n", addon_count);
        report_problem("Cannot read addons directory\n");
        return 0;
    case addon_index_out_of_memory:
        std::fputs("\n", stdout);
        report_problem("Out of memory\n");
        return 0;
    }
    return 0;
}

void sweep_accounts()
{
    std::fputs("Searching for accounts...\n", stdout);
    WIN32_FIND_DATAA entry{};
    HANDLE listing = FindFirstFileA(accounts_pattern.text, &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        std::fputs("No accounts found.\n", stdout);
        return;
    }
    constexpr std::size_t prefix_len = sizeof accounts_dir.text - 1;
    char account_path[MAX_PATH];
    std::memcpy(account_path, accounts_dir.text, prefix_len);
    account_path[prefix_len] = path_separator;
    do {
        if (!is_walkable_subdirectory(&entry))
            continue;
        std::size_t name_len = std::strlen(entry.cFileName);
        if (prefix_len + 1 + name_len + 1 > sizeof account_path) {
            report_too_long(accounts_dir.text, entry.cFileName);
            continue;
        }
        std::memcpy(account_path + prefix_len + 1, entry.cFileName, name_len + 1);
        std::printf("\nProcessing account: %s...\n", entry.cFileName);
        walk_account_tree(account_path);
    } while (FindNextFileA(listing, &entry));
    // Accounts after a failed read were never looked at; say so.
    if (!listing_ended_cleanly())
        report_problem("Cannot read account data directory\n");
    FindClose(listing);
}

} // namespace

int main(int argc, char** argv)
{
    start_console();
    const char* directory = nullptr;
    switch (read_command_line(argc, argv, &directory)) {
    case command_run:
        break;
    case command_help:
        print_help();
        return output_written() ? 0 : 1;
    case command_version:
        std::fputs(version_line, stdout);
        return output_written() ? 0 : 1;
    case command_refused:
        return 2;
    case command_failed:
        return 1;
    }
    // Before any other file-system call: every path of the run is relative
    // to the directory it works in.
    if (directory != nullptr && !enter_directory(directory)) {
        std::fprintf(stderr, "Cannot open directory %s\n", directory);
        return 1;
    }
    if (!is_directory(addons_dir.text)) {
        std::fputs("Cannot find addons directory\n", stderr);
        return 1;
    }
    if (!is_directory(accounts_dir.text)) {
        std::fputs("Cannot find account data directory\n", stderr);
        return 1;
    }
    std::fputs(banner, stdout);
    if (!load_addons())
        return 1;
    sweep_accounts();
    if (dry_run)
        std::printf("%d files would be deleted.\n", deleted_count);
    else
        std::printf("%d files deleted.\n", deleted_count);
    if (!output_written())
        return 1;
    return error_count == 0 ? 0 : 1;
}
