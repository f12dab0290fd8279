// The words for the tool's own reasons a call failed (fs.h's fs_reason), the
// same on every platform; each platform's error_text answers with them.
#pragma once

#include "fs/fs.h"

inline const char* own_error_text(fs_reason reason)
{
    switch (reason) {
    case fs_reason::directory_moved:
        return "Directory moved during the run";
    case fs_reason::deletion_not_done:
        return "The system reported the file deleted, but it is still there";
    }
    return "Unknown error";
}
