// The system's words for an error on Windows (see error.h).

#include "fs/windows/error.h"

#include "fs/own_error.h"

#include <cstdio>

const char* error_text(fs_error error)
{
    // Valid until the next call: error_text keeps strerror's contract.
    static char text[512];
    if (error.is_own())
        return own_error_text(error.reason());
    DWORD code = static_cast<DWORD>(error.system_code());
    // One line: the message's own line breaks become spaces.
    DWORD len = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                               nullptr, code, 0, text, sizeof text, nullptr);
    while (len > 0 && (text[len - 1] == '\r' || text[len - 1] == '\n' || text[len - 1] == ' '))
        --len;
    if (len > 0 && text[len - 1] == '.')
        --len;
    if (len == 0) {
        std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(code));
        return text;
    }
    text[len] = '\0';
    return text;
}
