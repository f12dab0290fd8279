// The Recycle Bin on Windows: --trash through the shell's own file
// operation (IFileOperation), so that Explorer's "Restore" puts a file back.
//
// The object that performs the operation is made by a factory passed in:
// trash_entry and trash_available pass system_file_operation, the test of
// the decision (tests/wine/recycle_test.cpp) a fake that answers as the
// shell can, which Wine's own cannot (it implements none of the operations).
#pragma once

#include "fs/fs.h"

#include <windows.h>

#include <shobjidl.h>

// Makes a file-operation object into *out, or says why not.
using file_operation_factory = HRESULT (*)(IFileOperation** out);

// The system's object: CoCreateInstance of CLSID_FileOperation.
HRESULT system_file_operation(IFileOperation** out);

// trash_entry with the object make makes. Moved to the Recycle Bin is done;
// gone before the move is already_gone; everything else is failed and the
// file is kept, with the reason: the Recycle Bin would not take it (then the
// shell would have deleted it for good: stopped before that), the item is a
// folder (a file replaced by one since it was listed), the shell deleted it
// instead of moving it, or the shell's own error.
remove_result recycle_entry(listing* l, const dir_entry& entry, file_operation_factory make);

// trash_available with the object make makes: true when it takes the flags
// a move to the Recycle Bin needs, else false and *why a line for the user.
bool recycle_bin_usable(file_operation_factory make, const char** why);

// The words for this side's own reasons, null for any other.
const char* recycle_error_text(fs_reason reason);
