// The trash: where --trash moves each orphan instead of deleting it, so that
// the system's own tools can restore it. On Linux and the BSDs the
// freedesktop.org trash (freedesktop.h says how), on Windows the Recycle Bin
// (recycle_bin.h); on macOS none is built in.
//
// Its state is one object, a trash_bin, that a run opens when --trash is
// given, hands down by reference and closes at its end: whatever the trash
// looked up or holds open (the home trash's directories, the top-directory
// trash in use, the names met so far; on Windows COM) goes with it. Nothing
// is kept at namespace scope, so a second run in one process starts from
// nothing. Not thread-safe: the tool moves one file at a time.
#pragma once

#include "fs/fs.h"

#include <cstdint>
#include <memory>

// What the trash is told of the user, read once by the run from the process
// (read_trash_inputs) or given by a test. The strings must outlive the
// open_trash call only: the trash keeps copies.
struct trash_inputs {
    // $HOME; null when it is not set.
    const char* home = nullptr;
    // $XDG_DATA_HOME; null when it is not set.
    const char* data_home = nullptr;
    // The effective user id, whose trash directories are used.
    std::uint32_t user = 0;
};

// The process's own: HOME, XDG_DATA_HOME and the effective user id (nothing
// on Windows, where the Recycle Bin needs none of them). The strings point
// into the environment.
trash_inputs read_trash_inputs();

// The trash's own reasons a move failed, where no number of the system's
// says it; trash_error_text has words for each.
enum class trash_reason : std::uint8_t {
    // No trash on the file's own file system can be used.
    none_usable,
    // The file belongs in the home trash, which cannot be made or opened.
    home_unusable,
    // Every name tried for it is taken in the trash.
    names_used_up,
    // The directory open as the listing's cannot be named by a path.
    path_mismatch,
    // The trash was removed while the file was being moved.
    went_away,
    // The file belongs in the home trash, and HOME is not set ...
    home_unset,
    // ... or not an absolute path ...
    home_relative,
    // ... or the home trash's path is too long.
    home_too_long,
    // The file is on another mount of the home trash's file system whose
    // top directory is unknown.
    other_mount,
    // A directory took the entry's place, went into the trash with the
    // move, and could not be moved back.
    stuck,
    // The Recycle Bin would not have taken the file (the shell would have
    // deleted it for good: stopped before that).
    recycle_refused,
    // The shell deleted the file instead of moving it to the Recycle Bin.
    recycle_deleted,
};

// Why a move failed: the file system's error (the system's number, or one
// of fs_reason), or one of the trash's own reasons. The default is none.
class trash_error {
public:
    constexpr trash_error() = default;
    constexpr trash_error(fs_error error) : fs_(error) {}
    constexpr trash_error(trash_reason reason) : reason_(reason), own_(true) {}

    constexpr explicit operator bool() const { return own_ || static_cast<bool>(fs_); }
    // True for one of the trash's own reasons.
    constexpr bool is_own() const { return own_; }
    constexpr trash_reason reason() const { return reason_; }
    // The file system's error; none for one of the trash's own reasons.
    constexpr fs_error fs() const { return own_ ? fs_error() : fs_; }
    friend constexpr bool operator==(const trash_error&, const trash_error&) = default;

private:
    fs_error fs_;
    trash_reason reason_{};
    bool own_ = false;
};

// The words for a trash error, without a final period or line end: the
// trash's own reasons here, the file system's from error_text. Valid until
// the next call.
const char* trash_error_text(trash_error error);

// One run's trash (see above).
struct trash_bin;

// Closes a trash: every descriptor and anything else it holds goes.
void close_trash(trash_bin* bin);

struct trash_closer {
    void operator()(trash_bin* bin) const { close_trash(bin); }
};
using trash_handle = std::unique_ptr<trash_bin, trash_closer>;

// What open_trash came to: a trash, or why there is none.
struct trash_opening {
    trash_handle bin;
    // Without a trash: a line for the user, without a line end.
    char why[256];
};

// Opens the trash a run moves to, told who the user is. Cheap on POSIX
// (every lookup waits for the first move); on Windows it initialises COM,
// which the trash then owns, and checks that the shell's file operation
// takes the flags a move to the Recycle Bin needs. Throws std::bad_alloc.
trash_opening open_trash(const trash_inputs& inputs);

enum class trash_status {
    // Moved to the trash.
    moved,
    // The entry was no longer there: nothing was moved by this call.
    already_gone,
    // It is still where it was; error says why.
    failed,
    // Not moved: a directory had taken its place and went into the trash,
    // and could not be moved back; in_trash names it there, error says why.
    // Its record in the trash is kept, so that it can be restored.
    left_in_trash,
};

struct trash_result {
    trash_status status;
    trash_error error;
    // For moved and left_in_trash, where the trash tells it (the
    // freedesktop.org trash does, the Recycle Bin does not): the path of
    // what the move took in the trash. Valid until the next move.
    const char* in_trash = nullptr;
};

// Moves a file or link entry of an open listing to the trash, where the
// system's own tools can restore it; never across file systems, never by
// copying, never a directory that took its place. failed with a reason when
// no trash on its file system can take it. Where the listing's directory is
// found elsewhere than its path said (a folder above it was renamed during
// the run), listing_path names the true place afterwards.
trash_result trash_entry(trash_bin& bin, listing* l, const dir_entry& entry);

// What trash_entry would do with the entry, for a dry run: every check a
// move makes before its first write (which trash takes the file, and
// whether that trash can be used), and none of its writes: nothing is made
// or changed on disk. moved when the move would go ahead (in_trash null),
// already_gone, or failed with the reason the move would give. What only
// the writes can tell (a full disk, a trash another program changes in
// between) it cannot. Its lookups are its own: the first trash_entry after
// it looks everything up afresh. On Windows the Recycle Bin tells nothing
// before the move, and only the path the move would hand the shell is
// checked.
trash_result check_trash_entry(trash_bin& bin, listing* l, const dir_entry& entry);
