// The Recycle Bin on Windows: --trash through the shell's own file
// operation (IFileOperation), so that Explorer's "Restore" puts a file back.
//
// The run's trash_bin (trash.h) owns COM from open_trash to close_trash and
// keeps the maker of the object that performs the operation:
// open_trash passes system_file_operation, the test of the decision
// (tests/wine/recycle_test.cpp) a fake that answers as the shell can, which
// Wine's own cannot (it implements none of the operations).
#pragma once

#include "trash/trash.h"

#include <windows.h>

#include <shobjidl.h>

// Makes a file-operation object into *out, or says why not.
using file_operation_factory = HRESULT (*)(IFileOperation** out);

// open_trash with the object make makes: COM initialised and a trash when
// the object takes the flags a move to the Recycle Bin needs, else no trash
// (and COM as it was) and why, a line for the user. trash_entry on that
// trash moves with the objects make makes: moved to the Recycle Bin is
// moved; gone before the move is already_gone; everything else is failed
// and the file is kept, with the reason: the Recycle Bin would not take it
// (then the shell would have deleted it for good: stopped before that), the
// item is a folder (a file replaced by one since it was listed), the shell
// deleted it instead of moving it, or the shell's own error.
trash_opening open_recycle_bin(file_operation_factory make);
