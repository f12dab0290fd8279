// libFuzzer target: the add-on index and the ASCII case helpers, each checked
// against its plain definition.
//
// The input is cut at NUL bytes into names. Those at even places become
// add-on folders; every name is then looked up as a saved-variable file in
// several spellings and compared with a linear scan over the stored names.
// Neighbouring names are also compared and matched as pattern and name,
// a character being a whole UTF-8 sequence or a byte of none.

#include "addons/addon_index.h"
#include "text/fold.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A listed name is at most this long, so no add-on folder name is longer.
constexpr std::size_t longest_name = NAME_MAX;

unsigned char folded_byte(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

std::string folded(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(folded_byte(static_cast<unsigned char>(c)));
    return s;
}

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The characters of s: the longest prefix at each place that decodes
// (by value) to a code point in its shortest form, up to U+10FFFF and no
// surrogate; else one byte.
std::vector<std::string> characters(const std::string& s)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        for (std::size_t n = 2; n <= 4 && i + n <= s.size(); ++n) {
            unsigned char lead = static_cast<unsigned char>(s[i]);
            const unsigned char lead_mask[] = {0, 0, 0xE0, 0xF0, 0xF8};
            const unsigned char lead_bits[] = {0, 0, 0xC0, 0xE0, 0xF0};
            if ((lead & lead_mask[n]) != lead_bits[n])
                continue;
            std::uint32_t cp = lead & static_cast<unsigned char>(~lead_mask[n]);
            bool ok = true;
            for (std::size_t k = 1; k < n && ok; ++k) {
                unsigned char c = static_cast<unsigned char>(s[i + k]);
                ok = (c & 0xC0) == 0x80;
                cp = cp << 6 | (c & 0x3F);
            }
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (ok && cp >= least[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF))
                len = n;
        }
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

// '*' any run of characters (also none), '?' one, any other character
// itself with ASCII letters folded; by dynamic programming over prefixes.
bool matches(const std::string& pattern_text, const std::string& name_text)
{
    std::vector<std::string> pattern = characters(pattern_text);
    std::vector<std::string> name = characters(name_text);
    std::vector<char> row(name.size() + 1, 0);
    row[0] = 1;
    for (const std::string& p : pattern) {
        std::vector<char> next(name.size() + 1, 0);
        if (p == "*") {
            char any = 0;
            for (std::size_t j = 0; j <= name.size(); ++j) {
                any = any || row[j];
                next[j] = any;
            }
        } else {
            for (std::size_t j = 1; j <= name.size(); ++j) {
                const std::string& n = name[j - 1];
                bool one = p == "?" || (p.size() == 1 && n.size() == 1
                                            ? folded_byte(static_cast<unsigned char>(p[0])) ==
                                                  folded_byte(static_cast<unsigned char>(n[0]))
                                            : p == n);
                next[j] = row[j - 1] && one;
            }
        }
        row = std::move(next);
    }
    return row[name.size()] != 0;
}

std::string flipped_case(std::string s)
{
    for (char& c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    }
    return s;
}

void check_helpers(const std::string& a, const std::string& b)
{
    std::vector<char> buf(a.begin(), a.end());
    buf.push_back('\0');
    char* end = fold_lower(buf.data());
    check(end == buf.data() + a.size() && *end == '\0');
    check(std::string(buf.data(), a.size()) == folded(a));

    bool same = a.size() == b.size() && folded(a) == folded(b);
    check(equals_nocase(a.c_str(), b.c_str()) == same);
    check(equals_nocase(a.c_str(), flipped_case(a).c_str()));

    bool ends = b.size() <= a.size() && folded(a.substr(a.size() - b.size())) == folded(b);
    check(ends_with_nocase(a.c_str(), b.c_str()) == ends);

    // The reference is quadratic; long pairs add time, not cases.
    if (a.size() <= 64 && b.size() <= 64)
        check(matches_nocase(a.c_str(), b.c_str()) == matches(a, b));
}

void check_lookup(const addon_index& index, const std::vector<std::string>& stored, const std::string& file)
{
    std::string key = folded(file.size() >= 4 ? file.substr(0, file.size() - 4) : std::string());
    bool expected = std::any_of(stored.begin(), stored.end(), [&](const std::string& n) { return folded(n) == key; });
    check(index.find_addon(file.c_str(), file.size() >= 4 ? file.size() - 4 : 0) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> names;
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || text[i] == '\0') {
            names.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }

    std::vector<std::string> stored;
    for (std::size_t i = 0; i < names.size(); i += 2) {
        if (!names[i].empty() && names[i].size() <= longest_name)
            stored.push_back(names[i]);
    }
    const addon_index index(stored);
    check(index.size() == stored.size());

    for (const std::string& n : names) {
        check_lookup(index, stored, n);
        check_lookup(index, stored, n + ".lua");
        check_lookup(index, stored, flipped_case(n) + ".LUA");
        if (!n.empty())
            check_lookup(index, stored, n.substr(0, n.size() - 1) + ".lua");
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        check_helpers(names[i], names[(i + 1) % names.size()]);
    return 0;
}
