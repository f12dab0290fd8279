#include "text/fold.h"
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

} // namespace
