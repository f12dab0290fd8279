// The names Windows can put in a path (see names.h).

#include "fs/windows/names.h"

#include "text/fold.h"

#include <windows.h>

#include <cstring>

namespace {

// The characters Windows refuses in a name, besides the controls.
constexpr char forbidden[] = "<>:\"/\\|?*";

// The device names that take no digit.
constexpr const char* plain_devices[] = {"con", "prn", "aux", "nul"};

// The digits a COM or LPT device name may end in: 1 to 9, and the
// superscripts 1, 2 and 3 in UTF-8.
bool is_port_digit(const char* digit, std::size_t len)
{
    if (len == 1)
        return digit[0] >= '1' && digit[0] <= '9';
    return len == 2 && digit[0] == '\xc2' && (digit[1] == '\xb9' || digit[1] == '\xb2' || digit[1] == '\xb3');
}

// True when base (len bytes, the name before its first '.', its trailing
// spaces taken off: Windows reads "CON .lua" as CON too) is a device name.
bool is_device(const char* base, std::size_t len)
{
    if (len < 3)
        return false;
    char head[4] = {};
    for (std::size_t i = 0; i < 3; ++i)
        head[i] = static_cast<char>(fold_byte(static_cast<unsigned char>(base[i])));
    if (len == 3) {
        for (const char* device : plain_devices) {
            if (std::strcmp(head, device) == 0)
                return true;
        }
        return false;
    }
    return (std::strcmp(head, "com") == 0 || std::strcmp(head, "lpt") == 0) && is_port_digit(base + 3, len - 3);
}

} // namespace

bool windows_usable_name(const char* name, std::size_t len)
{
    if (len == 0 || name[len - 1] == '.' || name[len - 1] == ' ')
        return false;
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || std::strchr(forbidden, c) != nullptr)
            return false;
    }
    const char* dot = static_cast<const char*>(std::memchr(name, '.', len));
    std::size_t base = dot != nullptr ? static_cast<std::size_t>(dot - name) : len;
    while (base > 0 && name[base - 1] == ' ')
        --base;
    return !is_device(name, base);
}

std::size_t append_name(std::vector<char>& names, const wchar_t* wide, int wide_len, unsigned page, bool* exact)
{
    // No best fit: it would write a character the code page lacks as a
    // look-alike (an "a" for an "a" with a macron), another file's name.
    DWORD strict = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    DWORD lossy = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* asked = page == CP_UTF8 ? nullptr : &defaulted;
    int len = WideCharToMultiByte(page, strict, wide, wide_len, nullptr, 0, nullptr, asked);
    *exact = len > 0 && !defaulted;
    DWORD flags = *exact ? strict : lossy;
    if (!*exact)
        len = WideCharToMultiByte(page, flags, wide, wide_len, nullptr, 0, nullptr, nullptr);
    if (len <= 0)
        return 0;
    std::size_t at = names.size();
    names.resize(at + static_cast<std::size_t>(len));
    WideCharToMultiByte(page, flags, wide, wide_len, names.data() + at, len, nullptr, nullptr);
    return static_cast<std::size_t>(len);
}
