// The file-system seam: the few things varsweep asks of a disk, in its own
// verbs. Each platform answers them from a folder of its own: posix/ with
// directory descriptors on Linux, macOS and the BSDs (listing.cpp, with the
// descriptor helpers beside it, which the trash shares), windows/ with the
// Windows calls (listing.cpp, with paths.cpp and error.cpp). What every
// platform keeps alike is listing_core.h. Nothing outside this folder and
// the trash (src/trash/, which moves entries of these listings) knows which
// platform it runs on.
//
// What a call does to the disk depends on its arguments only. A listing is
// read whole when it is opened and holds its directory open for what is done
// to its entries: a child directory is opened, and a file deleted or moved,
// relative to the listing it was found in, never by resolving a path string
// again.
//
// The state a back-end keeps is about resources rather than answers, so that
// callers need not care, and belongs to the listings: the POSIX one keeps,
// for each tree of listings a start opens, a budget of open descriptors
// with the count of those the tree's listings hold (a walk deeper than the
// descriptor limit gives up the descriptors of its oldest open ancestors
// and takes each back, checked to be the same directory, when the walk
// returns to it), the budget read from the limit at the tree's first need
// of it, and a few closed listings kept for reuse, so that a walk does not
// grow new buffers for every directory; the Windows one keeps none. None of
// it changes what a listing holds or what a call answers. Every listing
// reaches it through the one it was opened from, and it goes when the last
// listing of the tree is closed: a run owns it by holding its start
// listing, and the next run starts from nothing.
//
// What varsweep asks of the process rather than the disk (the console, the
// standard streams, interrupts) is in process.h.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
inline constexpr char path_separator = '\\';
// Whether the file system tells names apart by letter case: on Windows a
// folder named "Realm" is the one named "REALM".
inline constexpr bool names_differ_by_case = false;
// The longest path the Windows calls take, its terminating NUL included.
inline constexpr std::size_t path_limit = 260;
// The longest name of one file or directory.
inline constexpr std::size_t name_limit = 255;
#else
#include <climits>
inline constexpr char path_separator = '/';
inline constexpr bool names_differ_by_case = true;
inline constexpr std::size_t path_limit = PATH_MAX;
inline constexpr std::size_t name_limit = NAME_MAX;
#endif

// The tool's own reasons a call failed, where no number of the system's
// says it; error_text has words for each.
enum class fs_reason : std::uint8_t {
    // A listing's directory moved away while the walk was below it.
    directory_moved,
    // The system took a file's deletion without an error, and the file is
    // still there (Wine does so where Linux refuses: an immutable file).
    deletion_not_done,
};

// Why a call failed: the system's own number (errno on POSIX; a Win32 error
// code or an HRESULT on Windows), or one of the tool's own reasons, which no
// number of the system's can be mistaken for. The default is no error.
class fs_error {
public:
    constexpr fs_error() = default;
    constexpr fs_error(fs_reason reason) : reason_(reason), own_(true) {}
    // The system's number; 0 is no error.
    static constexpr fs_error system(int code)
    {
        fs_error e;
        e.code_ = code;
        return e;
    }

    // True when something failed.
    constexpr explicit operator bool() const { return own_ || code_ != 0; }
    // The system's number; 0 for none, or for one of the tool's own reasons.
    constexpr int system_code() const { return own_ ? 0 : code_; }
    constexpr bool is_own() const { return own_; }
    // The tool's own reason; only when is_own().
    constexpr fs_reason reason() const { return reason_; }
    friend constexpr bool operator==(const fs_error&, const fs_error&) = default;

private:
    int code_ = 0;
    fs_reason reason_{};
    bool own_ = false;
};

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
    // is put in a path, or cannot use it: on Windows a name holding a
    // character Windows forbids in names or a control character, a reserved
    // device name (CON, NUL.lua), one ending in '.' or a space, and a name
    // that two entries of the directory list under, byte for byte (then
    // only one entry of each kind is listed). Such an entry must never be
    // opened, deleted or moved.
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
    fs_error error;  // for error_text
};

// Opens the listing of the directory the run works in: directory, or the
// working directory when directory is null. The process enters it, so that
// its absolute path is the system's own: a relative directory is resolved
// from where the last call left the process, so a run calls this once and
// takes a second look with open_again, never by the path again. The
// listing starts a tree of its own, which every listing opened from it
// joins.
open_result open_start(const char* directory);

// A listing of the very directory l holds open, read afresh (what it holds
// now), under l's own path: for a second pass over a start directory after
// a wait. Where l's path no longer leads to that directory (it was moved,
// or another took its name), status failed with fs_reason::directory_moved.
// It joins l's tree, and may outlive l.
open_result open_again(const listing* l);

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

// After the last entry: no error when the whole directory was read, else the
// one that cut the listing short (the entries before it were delivered).
fs_error listing_error(const listing* l);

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

// When the directory was made, in nanoseconds, where the platform tells (0
// where it does not). Beside the identity it tells a directory from one made
// later under the same file number, which a file system may hand out again
// at once (ext4 does): a file number alone names a directory only while it
// exists. Asked of the system once per listing; a plain walk never asks.
std::uint64_t listing_birth(const listing* l);

// Closes a listing; every listing opened from it must be closed first.
void close_listing(listing* l);

enum class remove_status {
    done,
    // The entry was no longer there: nothing was removed by this call.
    already_gone,
    // It is still there; error says why.
    failed,
};

struct remove_result {
    remove_status status;
    fs_error error;
};

// Deletes a file or link entry of an open listing, exactly as listed (never
// a differently spelled file, never a link's target), and checks it is gone.
remove_result delete_entry(listing* l, const dir_entry& entry);

// The words for an error, the system's or the tool's own, without a final
// period or line end. Valid until the next call.
const char* error_text(fs_error error);

// The size in bytes of a file or link entry of an open listing (a link's
// own, never its target's), for the overview by add-on; 0 when it cannot be
// had. On POSIX one fstatat relative to the listing's directory, without
// following a link: call it only when the size is wanted, and before the
// entry is removed. On Windows the listing read it already.
std::uint64_t entry_size(listing* l, const dir_entry& entry);
