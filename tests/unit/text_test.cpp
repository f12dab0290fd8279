#include "text/fold.h"
#include "text/terminal_form.h"
#include "text/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(FoldLower, FoldsOnlyAsciiLettersAndReturnsTheEnd)
{
    char name[] = "AbZ@[`{\xc3\x89\xff" "09";
    char* end = fold_lower(name);
    EXPECT_STREQ(name, "abz@[`{\xc3\x89\xff" "09");
    EXPECT_EQ(end, name + sizeof name - 1);
    EXPECT_EQ(*end, '\0');
}

TEST(FoldLower, AgreesWithItsDefinitionOnEveryByte)
{
    for (int b = 1; b < 256; ++b) {
        char name[2] = {static_cast<char>(b), '\0'};
        fold_lower(name);
        unsigned char expected = b >= 'A' && b <= 'Z' ? b + 0x20 : b;
        EXPECT_EQ(static_cast<unsigned char>(name[0]), expected) << b;
    }
}

struct match_case {
    const char* lhs;
    const char* rhs;
    bool equal;
};

TEST(EqualsNocase, Table)
{
    const match_case cases[] = {
        {"SavedVariables", "savedvariables", 1}, {"SAVEDVARIABLES", "savedvariables", 1},
        {"SavedVariables2", "savedvariables", 0}, {"savedvariable", "savedvariables", 0},
        {"", "", 1},                               {"a", "", 0},
        {"\xc3\x89", "\xc3\xa9", 0},               {"[", "{", 0},
        {"@", "`", 0},
    };
    for (const match_case& c : cases) {
        EXPECT_EQ(equals_nocase(c.lhs, c.rhs), c.equal) << c.lhs << " / " << c.rhs;
        EXPECT_EQ(equals_nocase(c.rhs, c.lhs), c.equal) << c.rhs << " / " << c.lhs;
    }
}

TEST(EndsWithNocase, Table)
{
    EXPECT_TRUE(ends_with_nocase("Old.lua", ".lua"));
    EXPECT_TRUE(ends_with_nocase("OLD.LUA", ".lua"));
    EXPECT_TRUE(ends_with_nocase(".lua", ".lua"));
    EXPECT_FALSE(ends_with_nocase("lua", ".lua"));
    EXPECT_FALSE(ends_with_nocase("Old.luac", ".lua"));
    EXPECT_FALSE(ends_with_nocase("Old.lua.bak", ".lua"));
}

TEST(MatchesNocase, Table)
{
    const match_case cases[] = {
        {"*", "", 1},           {"*", ".", 1},          {"*.lua", "x.lua", 1},    {"*.lua", "X.LUA", 1},
        {"*.lua", ".lua", 1},   {"*.lua", "x.luac", 0}, {"*.lua", "x.lua.bak", 0}, {"*.lua", "lua", 0},
        {"Base_*", "BASE_x", 1}, {"Base_*", "Base_", 1}, {"Base_*", "Bas", 0},     {"Old", "old", 1},
        {"Old", "Older", 0},    {"?ld", "Old", 1},      {"?ld", "ld", 0},         {"a*b*c", "aXbYbZc", 1},
        {"a*b*c", "aXbYbZ", 0}, {"**", "abc", 1},       {"*a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 0},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(matches_nocase(c.lhs, c.rhs), c.equal) << c.lhs << " / " << c.rhs;
}

// A character is a valid UTF-8 sequence (RFC 3629) or a byte that is part
// of none: '?' takes one whole, '*' steps over whole ones, and a letter
// beyond ASCII matches only itself.
TEST(MatchesNocase, CharactersAreWholeUtf8Sequences)
{
    const match_case cases[] = {
        {"Caf?", "Caf\xc3\xa9", 1},              // U+00E9, two bytes
        {"Caf??", "Caf\xc3\xa9", 0},             // never half a character
        {"J?rg", "J\xc3\xb6rg", 1},
        {"?", "\xe2\x82\xac", 1},                // U+20AC, three bytes
        {"?", "\xf0\x9f\x98\x80", 1},            // U+1F600, four bytes
        {"??", "\xf0\x9f\x98\x80", 0},
        {"*??", "\xd0\x96\xd1\x83", 1},          // two characters
        {"*???", "\xd0\x96\xd1\x83", 0},
        {"*?", "x\xe2\x82\xac", 1},
        {"x*\xac", "x\xe2\x82\xac", 0},          // '*' cannot stop inside a sequence
        {"caf\xc3\xa9", "CAF\xc3\xa9", 1},       // ASCII letters case-blind
        {"caf\xc3\xa9", "caf\xc3\x89", 0},       // others exact
        // Bytes that are part of no valid sequence are one character each.
        {"??", "\xc3\x28", 1},                   // lead byte without its continuation
        {"?", "\xc3", 1},                        // cut short at the end
        {"???", "\xe2\x82", 0},                  // a cut sequence is two characters
        {"??", "\xe2\x82", 1},
        {"??", "\xc0\xaf", 1},                   // overlong '/'
        {"?", "\xc0\xaf", 0},
        {"???", "\xed\xa0\x80", 1},              // a surrogate
        {"????", "\xf4\x90\x80\x80", 1},         // above U+10FFFF
        {"?", "\xf4\x8f\xbf\xbf", 1},            // U+10FFFF
        {"?", "\x80", 1},
        {"\xc3", "\xc3\xa9", 0},                 // a pattern cannot name half a character
        {"\xc3?", "\xc3\xa9", 0},
        {"*\xa9", "\xc3\xa9", 0},
    };
    for (const match_case& c : cases)
        EXPECT_EQ(matches_nocase(c.lhs, c.rhs), c.equal) << c.lhs << " / " << c.rhs;
}

TEST(Utf8SequenceLength, Table)
{
    struct length_case {
        const char* text;
        std::size_t len;
        std::size_t expected;
    };
    const length_case cases[] = {
        {"a", 1, 1},                  {"\x7f", 1, 1},              {"\xc2\x80", 2, 2},
        {"\xdf\xbf", 2, 2},           {"\xc1\xbf", 2, 0},          {"\xc2", 1, 0},
        {"\xc2\x41", 2, 0},           {"\xe0\xa0\x80", 3, 3},      {"\xe0\x9f\xbf", 3, 0},
        {"\xed\x9f\xbf", 3, 3},       {"\xed\xa0\x80", 3, 0},      {"\xef\xbf\xbf", 3, 3},
        {"\xe1\x80", 2, 0},           {"\xf0\x90\x80\x80", 4, 4},  {"\xf0\x8f\xbf\xbf", 4, 0},
        {"\xf4\x8f\xbf\xbf", 4, 4},   {"\xf4\x90\x80\x80", 4, 0},  {"\xf5\x80\x80\x80", 4, 0},
        {"\x80", 1, 0},               {"\xbf", 1, 0},              {"\xff", 1, 0},
        {"\xf0\x90\x80", 3, 0},       {"\xe2\x82\xac", 2, 0},
    };
    for (const length_case& c : cases)
        EXPECT_EQ(utf8_sequence_length(c.text, c.len), c.expected) << c.text;
}

// The terminal form of names, with backslashes escaped (POSIX) and not
// (Windows, where a backslash separates a path's parts): every byte a
// terminal would act on, or that is part of no valid UTF-8 sequence, is
// \xHH; every other character is as it is; and what is shown reads back to
// one name only.
TEST(TerminalForm, Table)
{
    struct shown_case {
        std::string name;
        const char* posix;
        const char* windows;
    };
    const shown_case cases[] = {
        {"Plain.lua", "Plain.lua", "Plain.lua"},
        {"", "", ""},
        // Valid characters beyond ASCII, of two, three and four bytes, and
        // the highest code point.
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
        // Controls: C0, DEL, C1 as UTF-8 (its first and last), a line feed.
        {"a\x01" "b\x1f" "c\x7f" "d\xc2\x80" "e\xc2\x9f" "f\n", "a\\x01b\\x1Fc\\x7Fd\\xC2\\x80e\\xC2\\x9Ff\\x0A",
         "a\\x01b\\x1Fc\\x7Fd\\xC2\\x80e\\xC2\\x9Ff\\x0A"},
        // Just past the C1 controls: U+00A0 is shown.
        {"\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        // Bytes of no valid sequence: lone continuation bytes and bytes
        // that never begin one, in and out of the C1 range.
        {"Bad\xff\xfe.lua", "Bad\\xFF\\xFE.lua", "Bad\\xFF\\xFE.lua"},
        {"\x80\x9f\xa0\xbf\xc0\xc1\xf5\xf8", "\\x80\\x9F\\xA0\\xBF\\xC0\\xC1\\xF5\\xF8",
         "\\x80\\x9F\\xA0\\xBF\\xC0\\xC1\\xF5\\xF8"},
        // A surrogate's encoding, overlong forms, above U+10FFFF: each byte
        // escaped, none taken for the start of a character.
        {"Sur\xed\xa0\x80.lua", "Sur\\xED\\xA0\\x80.lua", "Sur\\xED\\xA0\\x80.lua"},
        {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", "\\xC0\\xAF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF",
         "\\xC0\\xAF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
        // A sequence cut short, in the middle and at the end: the bytes
        // after the cut are characters of their own.
        {"Cut\xe2\x82.lua", "Cut\\xE2\\x82.lua", "Cut\\xE2\\x82.lua"},
        {"\xe2\x82\xac\xe2\x82", "\xe2\x82\xac\\xE2\\x82", "\xe2\x82\xac\\xE2\\x82"},
        {"\xf0\x9f\x98", "\\xF0\\x9F\\x98", "\\xF0\\x9F\\x98"},
        // A lead byte, then a valid character: the character is kept.
        {"\xe2\xc3\xa9", "\\xE2\xc3\xa9", "\\xE2\xc3\xa9"},
        // A backslash, on its own and as the text of an escape.
        {"Back\\slash.lua", "Back\\\\slash.lua", "Back\\slash.lua"},
        {"Lit\\x0A.lua", "Lit\\\\x0A.lua", "Lit\\x0A.lua"},
        {"LF\n.lua", "LF\\x0A.lua", "LF\\x0A.lua"},
        {"\\\\", "\\\\\\\\", "\\\\"},
    };
    for (const shown_case& c : cases) {
        for (bool posix : {true, false}) {
            std::string shown;
            put_terminal_form(c.name.data(), c.name.size(), posix,
                              [&](const char* data, std::size_t len) { shown.append(data, len); });
            EXPECT_EQ(shown, posix ? c.posix : c.windows) << c.name << (posix ? " (POSIX)" : " (Windows)");
        }
    }
}

} // namespace
