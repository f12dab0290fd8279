// Errors on Windows: a Win32 error code or an HRESULT, as the seam hands
// them up in an fs_error; error_text (fs.h) gives the system's words for
// them (error.cpp).
#pragma once

#include "fs/fs.h"

#include <windows.h>

// A Win32 error code or an HRESULT, as the seam hands errors up.
inline fs_error windows_error(DWORD code)
{
    return fs_error::system(static_cast<int>(code));
}
