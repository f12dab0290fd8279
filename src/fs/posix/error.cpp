// The words for an error on Linux, macOS and the BSDs (fs.h's error_text):
// the C library's for the system's numbers, the tool's own for its reasons.

#include "fs/fs.h"
#include "fs/own_error.h"

#include <cstring>

const char* error_text(fs_error error)
{
    if (!error.is_own())
        return std::strerror(error.system_code());
    return own_error_text(error.reason());
}
