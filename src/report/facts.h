// The facts the sweep and the run hand the report: what happened, never
// how it is worded. The report counts them and words them in the form its
// settings ask for (report_format): the lines for people, in human.cpp.
// Each names what it is about by the listing it was found in, so that the
// words may spell a path however they need; paths and names are the
// disk's or the command line's bytes, NUL-terminated.
#pragma once

#include "fs/fs.h"
#include "trash/trash.h"

#include <cstdint>
#include <optional>
#include <string_view>

// A path the report names: an entry of a listing's directory (dir and
// name), or that directory itself (name null); where no listing holds it,
// the path as text (the directory the command line named, as given).
struct report_path {
    const listing* dir = nullptr;
    const char* name = nullptr;
    const char* text = nullptr;
};

// Why something failed: the words for it, without a final period or line
// end (error_text, or the trash's own), and the system's number where
// there is one (errno on POSIX; a Win32 error code or an HRESULT on
// Windows), 0 for a reason of the tool's own or none.
struct report_reason {
    const char* text = nullptr;
    int code = 0;
};

// The words and number of a failed call: valid until the next error_text
// or trash_error_text.
report_reason reason_of(fs_error error);
report_reason reason_of(trash_error error);

// What became of one saved-variables file of an orphan (its add-on is not
// installed).
enum class file_outcome {
    // Deleted.
    removed,
    // A dry run: it would be deleted.
    would_remove,
    // Moved to the trash.
    trashed,
    // A dry run with --trash: it would be moved to the trash.
    would_trash,
    // Spared by a keep pattern.
    kept,
    // It is still where it was; reason says why.
    failed,
    // Not moved: a directory had taken its place and went into the trash
    // with the move, and could not be moved back (trash_path names it
    // there, reason says why).
    left_in_trash,
    // It was gone before it could be removed (the host may be running):
    // nothing was removed here, and nothing is said.
    already_gone,
};

// The file is still where it was (failed, left_in_trash): the human report
// tells it as a problem line, which -q keeps.
inline bool stays_put(file_outcome outcome)
{
    return outcome == file_outcome::failed || outcome == file_outcome::left_in_trash;
}

struct file_fact {
    // The file: its entry in the saved-variables directory's listing. The
    // listing's path is read when the fact is reported, after the move,
    // since the trash may have found the directory elsewhere.
    report_path path{};
    // The name of the account folder (the top level, below the account
    // data directory) it was found in.
    const char* account = nullptr;
    // The add-on name it stands for: its name less ".lua" (".lua.bak").
    std::string_view addon{};
    // Its size in bytes, where it was asked for (--by-addon).
    std::optional<std::uint64_t> size{};
    // Where the trash holds what the move took, where the trash tells it.
    const char* trash_path = nullptr;
    file_outcome outcome = file_outcome::removed;
    // For failed and left_in_trash.
    report_reason reason{};
};

// What an account pattern that matched no account folder did match: folders
// the run never takes for accounts, which the line names so that the user
// sees why a folder right there is not one.
enum class account_miss {
    nothing,
    // Links to folders only: the walk does not follow them.
    linked_folders,
    // Folders whose name begins with "." only: they are not the host's.
    dot_folders,
    linked_and_dot_folders,
};

// Every kind of problem besides a file that could not be removed (a
// file_fact): each is a line on standard error and makes the exit status 1.
enum class problem_kind {
    // The installation (path.text as the command line named it, or the
    // start listing for the pass after the prompt) cannot be entered.
    cannot_enter,
    // The installation's path (path.dir, the start listing the dry run of
    // --interactive walked) no longer leads to that directory.
    installation_moved,
    // A directory the dry run of --interactive went through to files it
    // listed (path: the account data directory's parent, or one below)
    // is not the one at its path after the prompt: its files were left.
    directory_replaced,
    addons_missing,
    accounts_missing,
    // More than one directory answers; candidates names them.
    addons_ambiguous,
    accounts_ambiguous,
    addons_unreadable,
    // The add-ons directory holds no add-on: nothing is deleted.
    no_addons_installed,
    // The account data directory failed part way: the accounts after it
    // were skipped.
    accounts_unreadable,
    // An account pattern (pattern) matched no account folder; miss says
    // what it did match.
    no_account_match,
    // A directory (path) could not be listed, or not to its end.
    directory_unreadable,
    // A directory or a file (path) whose path does not fit the platform's
    // limit: skipped.
    directory_too_long,
    file_too_long,
    // A directory or a file (path) whose name the platform would read as
    // another: skipped.
    directory_name_unusable,
    file_name_unusable,
    out_of_memory,
};

struct problem_fact {
    problem_kind kind;
    report_path path{};
    const char* pattern = nullptr;
    account_miss miss = account_miss::nothing;
    // For the ambiguous kinds: the relative paths that answer, joined with
    // ", ".
    const char* candidates = nullptr;
    report_reason reason{};
};

// What the run did, counted where it is reported: the numbers behind the
// summary, kept by the report as the facts come, and read by both its forms.
struct run_tally {
    // Orphans removed, by what became of them: deleted, moved to the trash,
    // or in a dry run that would be.
    int deleted = 0;
    int would_delete = 0;
    int trashed = 0;
    int would_trash = 0;
    // Orphans spared by a keep rule.
    int kept = 0;
    // Problem lines that name a file: it stays where it was.
    int files_not_removed = 0;
    // Problem lines that name a directory: nothing below it was looked at.
    int directories_skipped = 0;
};

// Every orphan removed (or, in a dry run, that would be), whichever way: a
// pass removes all its orphans one way.
inline int removed_count(const run_tally& tally)
{
    return tally.deleted + tally.would_delete + tally.trashed + tally.would_trash;
}

// The answer to the question of --interactive, once it is read.
struct answer_fact {
    // It said yes.
    bool yes;
    // The answer's line ended with a line feed (a terminal then echoed it);
    // false when the input ended or failed first, or nothing was read.
    bool line_ended;
    // A line was read, with or without its line feed; false when the input
    // ended before any byte, a read failed or a stop signal came first:
    // then there was no answer, and yes is false.
    bool line_read;
};
