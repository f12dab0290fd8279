// libFuzzer target: the add-on index and the ASCII case helpers, each checked
// against its plain definition.
//
// The input is cut at NUL bytes into names. Those at even places become
// add-on folders; every name is then looked up as a saved-variable file in
// several spellings and compared with a linear scan over the stored names.
// Neighbouring names are also compared and matched as pattern and name.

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

// '*' any run (also none), '?' one byte, anything else itself with ASCII
// letters folded; by dynamic programming over prefixes.
bool matches(const std::string& pattern, const std::string& name)
{
    std::vector<char> row(name.size() + 1, 0);
    row[0] = 1;
    for (char p : pattern) {
        std::vector<char> next(name.size() + 1, 0);
        if (p == '*') {
            char any = 0;
            for (std::size_t j = 0; j <= name.size(); ++j) {
                any = any || row[j];
                next[j] = any;
            }
        } else {
            for (std::size_t j = 1; j <= name.size(); ++j) {
                bool one = p == '?' || folded_byte(static_cast<unsigned char>(p)) ==
                                           folded_byte(static_cast<unsigned char>(name[j - 1]));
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
    check(equals_nocase(a.c_str(), b.c_str()) == (same ? 1 : 0));
    check(equals_nocase(a.c_str(), flipped_case(a).c_str()) == 1);

    bool ends = b.size() <= a.size() && folded(a.substr(a.size() - b.size())) == folded(b);
    check(ends_with_nocase(a.c_str(), b.c_str()) == (ends ? 1 : 0));

    // The reference is quadratic; long pairs add time, not cases.
    if (a.size() <= 64 && b.size() <= 64)
        check(matches_nocase(a.c_str(), b.c_str()) == (matches(a, b) ? 1 : 0));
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

    // The index holds exactly the folded names, in the order of the lookup.
    std::vector<std::string> expected_index;
    for (const std::string& n : stored)
        expected_index.push_back(folded(n));
    std::sort(expected_index.begin(), expected_index.end());
    for (std::size_t i = 0; i < index.size(); ++i)
        check(expected_index[i] == index.name(i));
    for (std::size_t i = 1; i < index.size(); ++i)
        check(compare_names(index.name(i - 1), index.name(i)) <= 0);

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
