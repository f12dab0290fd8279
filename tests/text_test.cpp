/*
 * Checks ASCII-only case folding and the comparisons built around it: folding in place, equality,
 * suffix and wildcard matching. The expected bytes and 0 or 1 results are spelled out here, and
 * bytes above 0x7f must stay distinct.
 */
#include "text/fold.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(FoldLower, FoldsOnlyAsciiLettersAndReturnsTheEnd)
{
    // The literal is split before 09 because a hex escape takes in every hex digit that follows
    // it.
    char name[] = "AbZ@[`{\xc3\x89\xff" "09";
    char* end = fold_lower(name);
    EXPECT_STREQ(name, "abz@[`{\xc3\x89\xff" "09");
    // sizeof counts the terminator: 13 bytes here, so the end is name + 12.
    EXPECT_EQ(end, name + sizeof name - 1);
    EXPECT_EQ(*end, '\0');
}

TEST(FoldLower, AgreesWithItsDefinitionOnEveryByte)
{
    // Starts at 1 because byte 0 would just be the terminator of an empty string.
    for (int b = 1; b < 256; ++b) {
        char name[2] = {static_cast<char>(b), '\0'};
        fold_lower(name);
        unsigned char expected = b >= 'A' && b <= 'Z' ? b + 0x20 : b;
        EXPECT_EQ(static_cast<unsigned char>(name[0]), expected) << b;
    }
}

// Equality treats both sides alike; in the wildcard table lhs is the pattern and rhs the text.
struct match_case {
    const char* lhs;
    const char* rhs;
    int equal;
};

TEST(EqualsNocase, Table)
{
    // '[' (0x5b) and '{' (0x7b) differ only by 0x20, as letter pairs do, so folding without a
    // range check would equate them.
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
    EXPECT_EQ(ends_with_nocase("Old.lua", ".lua"), 1);
    EXPECT_EQ(ends_with_nocase("OLD.LUA", ".lua"), 1);
    EXPECT_EQ(ends_with_nocase(".lua", ".lua"), 1);
    EXPECT_EQ(ends_with_nocase("lua", ".lua"), 0);
    EXPECT_EQ(ends_with_nocase("Old.luac", ".lua"), 0);
    EXPECT_EQ(ends_with_nocase("Old.lua.bak", ".lua"), 0);
}

TEST(MatchesNocase, Table)
{
    // In "aXbYbZc" the second star has to cover "YbZ" if the first stops at the earliest b.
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

} // namespace
