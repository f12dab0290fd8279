// The file-system seam: the few things varsweep asks of a disk, in its own
// verbs. posix_fs.cpp answers them with directory descriptors on Linux and
// macOS, windows_listing.cpp (with windows_recycle.cpp and
// windows_console.cpp) with the Windows calls. Nothing outside this folder
// knows which platform it runs on.
//
// What a call does to the disk depends on its arguments only. A listing is
// read whole when it is opened and holds its directory open for what is done
// to its entries: a child directory is opened, and a file deleted or moved,
// relative to the listing it was found in, never by resolving a path string
// again.
//
// The POSIX implementation keeps two pieces of state of its own, both about
// resources rather than answers, so that callers need not care: a budget of
// open descriptors (a walk deeper than the descriptor limit gives up the
// descriptors of its oldest open ancestors and takes each back, checked to
// be the same directory, when the walk returns to it), and a few closed
// listings kept for reuse, so that a walk does not grow new buffers for
// every directory. Neither changes what a listing holds or what a call
// answers, and a listing closed gives back what it took, so one run leaves
// nothing behind for the next.
//
// What varsweep asks of the process rather than the disk (the console, the
// standard streams, interrupts) is in process.h.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
inline constexpr char path_separator = '\\';
// The longest path the Windows calls take, its terminating NUL included.
inline constexpr std::size_t path_limit = 260;
// The longest name of one file or directory.
inline constexpr std::size_t name_limit = 255;
#else
#include <climits>
inline constexpr char path_separator = '/';
inline constexpr std::size_t path_limit = PATH_MAX;
inline constexpr std::size_t name_limit = NAME_MAX;
#endif

// What a listed entry is. A link is never followed to decide this except to
// say where it leads.
enum class entry_kind : std::uint8_t {
    // A regular file, or anything else that is neither a directory nor a link.
    file,
    // A directory of its own.
    directory,
    // A link (symbolic link, junction) leading to a directory.
    directory_link,
    // A link known to lead to something that is not a directory.
    file_link,
    // A link whose target could not be examined: missing, or not reachable.
    unknown_link,
};

// One entry of an open listing. The name is valid until the listing closes.
struct dir_entry {
    const char* name;
    std::size_t name_len;
    entry_kind kind;
    // The Windows system attribute; never set on other platforms.
    bool system;
    // False when the platform would read the name as something else once it
    // is put in a path (on Windows a name holding '\' or '/', or ending in '.'
    // or a space). Such an entry must never be opened, deleted or moved.
    bool usable;
};

// An open directory and its entries, sorted by name with ASCII letters
// folded, ties by raw bytes (on every platform, so reports agree).
struct listing;

enum class open_status {
    opened,
    // Nothing of that name, or it is not a directory (or, where the caller
    // asked for no links, it is a link).
    not_found,
    // The directory's absolute path would not fit path_limit.
    too_long,
    // It exists but cannot be listed; error says why.
    failed,
    out_of_memory,
};

struct open_result {
    listing* opened; // null unless status is opened
    open_status status;
    int error;       // the system's error code, for error_text
};

// Opens the listing of the directory the run works in: directory, or the
// working directory when directory is null.
open_result open_start(const char* directory);

// Opens the listing of an entry of parent. With follow_links a link to a
// directory is opened as the directory (for the installation's own fixed
// directories); without, a link is not_found, so a walk never leaves the
// tree. With name_ending, only entries whose name ends so (ASCII letters
// without regard to case) are listed.
open_result open_child(listing* parent, const dir_entry& entry, bool follow_links,
                       const char* name_ending = nullptr);

// The next entry, or null after the last one ("." and ".." are never listed).
const dir_entry* next_entry(listing* l);

// Starts the entries over from the first.
void rewind_listing(listing* l);

// After the last entry: 0 when the whole directory was read, else the error
// that cut the listing short (the entries before it were delivered).
int listing_error(const listing* l);

// The absolute path the report prints for the directory, and its length.
const char* listing_path(const listing* l);
std::size_t listing_path_len(const listing* l);

// Who the directory is, so that a walk can tell a directory it meets twice
// (a bind mount, a second link). known is false where the platform cannot
// tell without extra work.
struct dir_identity {
    std::uint64_t volume;
    std::uint64_t file;
    bool known;
};
dir_identity listing_identity(const listing* l);

// Closes a listing; every listing opened from it must be closed first.
void close_listing(listing* l);

enum class remove_status {
    done,
    // The entry was no longer there: nothing was removed by this call.
    already_gone,
    // It is still there; error says why.
    failed,
    // Not moved: a directory had taken its place and went into the trash,
    // and could not be moved back; trash_path names it there, error says
    // why. Its record in the trash is kept, so that it can be restored.
    left_in_trash,
};

struct remove_result {
    remove_status status;
    int error;
    // For left_in_trash: valid until the next call.
    const char* trash_path = nullptr;
};

// Deletes a file or link entry of an open listing, exactly as listed (never
// a differently spelled file, never a link's target), and checks it is gone.
remove_result delete_entry(listing* l, const dir_entry& entry);

// Moves a file or link entry of an open listing to the user's trash, where
// the system's own tools can restore it; never across file systems, never by
// copying, never a directory that took its place. failed with a reason when
// no trash on its file system can take it. Where the listing's directory is
// found elsewhere than its path said (a folder above it was renamed during
// the run), listing_path names the true place afterwards.
remove_result trash_entry(listing* l, const dir_entry& entry);

// 1 when the platform offers a trash varsweep can use; else 0 and *why says
// so in a line for the user.
int trash_available(const char** why);

// The system's words for an error code, without a final period or line end.
const char* error_text(int error);
