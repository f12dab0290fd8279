// The words for the trash's own reasons, on every platform alike; the file
// system's errors keep the seam's words.

#include "trash/trash.h"

namespace {

// Each text is a string literal, so the pointer stays valid for the whole run and nothing is
// allocated, even when memory has run out.
const char* reason_text(trash_reason reason)
{
    switch (reason) {
    case trash_reason::none_usable:
        return "no usable trash on its file system";
    case trash_reason::home_unusable:
        return "the home trash cannot be made or opened";
    case trash_reason::names_used_up:
        return "every name for it is taken in the trash";
    case trash_reason::path_mismatch:
        return "its folder is no longer where its path says";
    // move_to_trash starts over once on this reason, so a move reports it only when its second try
    // ends the same way.
    case trash_reason::went_away:
        return "the trash was removed while in use";
    // Reached only when XDG_DATA_HOME is unset, empty or relative as well; an absolute one is used
    // without looking at HOME.
    case trash_reason::home_unset:
        return "it belongs in the home trash, and HOME is not set";
    case trash_reason::home_relative:
        return "it belongs in the home trash, and HOME is not an absolute path";
    case trash_reason::home_too_long:
        return "it belongs in the home trash, whose path is too long";
    case trash_reason::other_mount:
        return "it is on another mount of its file system (a bind mount), whose top directory the system does "
               "not tell";
    case trash_reason::stuck:
        return "a directory took its place and cannot be moved back from the trash";
    case trash_reason::recycle_refused:
        return "the Recycle Bin cannot take it, and it is not deleted instead";
    case trash_reason::recycle_deleted:
        return "the system deleted it instead of moving it to the Recycle Bin";
    }
    // With no default label above, compilers can warn about an enumerator left out; this line
    // answers for a value outside the enumeration.
    return "Unknown error";
}

} // namespace

const char* trash_error_text(trash_error error)
{
    return error.is_own() ? reason_text(error.reason()) : error_text(error.fs());
}
