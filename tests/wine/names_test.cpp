// The Windows build's form of a listed name as a table of cases: the name a
// directory gives in UTF-16, in the form the "A" calls take, and whether
// that form is the name itself. Names a Linux disk under Wine cannot give
// (an unpaired surrogate) and code pages other than the manifest's UTF-8
// are seen here, the conversion asked directly. Built for Windows with the
// tool and run under Wine by the Wine suite, which fails when this program
// does not exit 0. Each failing case is named on standard output.

#include "fs/windows/names.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned utf8_page = 65001;
constexpr unsigned western_page = 1252;

struct name_case {
    const char* name;
    std::wstring wide;
    unsigned page;
    std::string narrow;
    bool exact;
};

const name_case name_cases[] = {
    {"a plain name", L"Old.lua", utf8_page, "Old.lua", true},
    {"a name beyond ASCII, in UTF-8", L"Caf\u00e9.lua", utf8_page, "Caf\xc3\xa9.lua", true},
    {"a character beyond the BMP, a surrogate pair", L"\U0001F600.lua", utf8_page, "\xf0\x9f\x98\x80.lua", true},
    {"an unpaired high surrogate: U+FFFD stands in, and the name is not its own",
     std::wstring(L"Bad") + wchar_t(0xd800) + L".lua", utf8_page, "Bad\xef\xbf\xbd.lua", false},
    {"an unpaired low surrogate", std::wstring(L"Bad") + wchar_t(0xdc00) + L".lua", utf8_page,
     "Bad\xef\xbf\xbd.lua", false},
    {"U+FFFD itself is a character like any other", L"Bad\ufffd.lua", utf8_page, "Bad\xef\xbf\xbd.lua", true},
    {"a legacy code page that holds the character", L"Caf\u00e9.lua", western_page, "Caf\xe9.lua", true},
    {"a legacy code page that lacks it: no look-alike, and not its own",
     L"\u0101b.lua", western_page, "?b.lua", false},
};

} // namespace

int main()
{
    int failed = 0;
    for (const name_case& c : name_cases) {
        std::vector<char> names = {'x'};
        bool exact = !c.exact;
        std::size_t len = append_name(names, c.wide.data(), static_cast<int>(c.wide.size()), c.page, &exact);
        std::string narrow(names.begin() + 1, names.end());
        if (len != narrow.size() || narrow != c.narrow || exact != c.exact || names[0] != 'x') {
            std::printf("FAILED: %s: %zu bytes, %s\n", c.name, len, exact ? "exact" : "not exact");
            ++failed;
        }
    }
    std::printf("%d of %d name cases failed\n", failed, static_cast<int>(sizeof name_cases / sizeof name_cases[0]));
    return failed == 0 ? 0 : 1;
}
