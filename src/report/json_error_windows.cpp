// The error codes of the machine-readable report on Windows: the Windows
// error number itself, where the POSIX builds give an errno name
// (json_errno.cpp).
#include "report/json.h"

#include <cstdint>

void add_error_code(json_record& record, const char* key, int code, errno_name&)
{
    // An HRESULT has its top bit set: read as unsigned, as Windows prints it.
    record.integer(key, static_cast<std::uint32_t>(code));
}
