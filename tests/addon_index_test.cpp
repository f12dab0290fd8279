/*
 * Tests the add-on index by storing names, sorting them and asking for them through find_file. The
 * first three tests fill the index by hand with store_addon_name, or leave it empty, and call
 * sort_addon_index before any lookup. The last one lets build_addon_index fill it from a real
 * directory tree. The index is global, so the tests share it and it must be emptied between them.
 */
#include "addons/addon_index.h"
#include "fixture.h"
#include "fs/fs.h"
#include "sweep/installation.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The lookup as the sweep asks it: a file name less its ".lua".
int find_file(const std::string& file)
{
    // The length alone tells the lookup where the name ends: "MYMOD.lua" is passed whole with
    // length 5. A file name under four bytes gives 0, as the unsigned subtraction would wrap.
    return find_addon(file.c_str(), file.size() >= 4 ? file.size() - 4 : 0);
}

// Folds ASCII letters only, 'B' (0x42) to 'b' (0x62), whatever the locale; bytes from 0x80 up stay
// as they are.
std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return s;
}

class AddonIndex : public ::testing::Test {
protected:
    void SetUp() override { clear_addon_index(); }
    void TearDown() override { clear_addon_index(); }
};

TEST_F(AddonIndex, LookupAgreesWithAPlainScan)
{
    // Short names over a small alphabet, with bytes from 0x80 up, so that
    // near neighbours, prefixes and case variants are all common.
    const char alphabet[] = {'a', 'B', 'c', 'Z', '_', '\x7f', '\x80', '\xc3', '\xe9', '\xff'};
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(12345);
    auto random_name = [&](std::size_t max_len) {
        std::string s(rng() % (max_len + 1), 'a');
        for (char& c : s)
            c = alphabet[rng() % sizeof alphabet];
        return s;
    };
    for (int round = 0; round < 20; ++round) {
        // SetUp runs once for the test, not once a round, so each round empties the index itself.
        clear_addon_index();
        std::vector<std::string> names;
        int n = static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            std::string name = random_name(4);
            if (name.empty())
                continue;
            names.push_back(name);
            ASSERT_EQ(store_addon_name(name.c_str()), 1);
        }
        ASSERT_EQ(sort_addon_index(), 1);
        // Repeated names are common here and stay in the vector, so the index must count
        // duplicates too.
        ASSERT_EQ(addon_count, static_cast<int>(names.size()));
        // strcmp compares bytes as unsigned, so names starting at 0x80 or above come after the
        // ASCII ones.
        ASSERT_TRUE(std::is_sorted(addon_names, addon_names + addon_count,
                                   [](const char* a, const char* b) { return std::strcmp(a, b) < 0; }));
        for (int q = 0; q < 500; ++q) {
            // Up to five bytes, one more than any stored name; an empty key must not be found.
            std::string key = random_name(5);
            std::string file = key + (q % 2 ? ".lua" : ".LUA");
            bool expected = std::any_of(names.begin(), names.end(),
                                        [&](const std::string& n2) { return folded(n2) == folded(key); });
            EXPECT_EQ(find_file(file), expected ? 1 : 0) << file;
        }
    }
}

TEST_F(AddonIndex, EmptyIndexFindsNothing)
{
    ASSERT_EQ(sort_addon_index(), 1);
    EXPECT_EQ(find_file("x.lua"), 0);
    EXPECT_EQ(find_file(".lua"), 0);
}

TEST_F(AddonIndex, PoolGrowsPastItsFirstSize)
{
    // 2,000 names of 100 bytes are ten times the pool's first size.
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i) {
        // The names share their first 96 bytes, so only the last four digits, 1000 to 2999, tell
        // them apart.
        names.push_back(std::string(96, 'N') + std::to_string(1000 + i));
        ASSERT_EQ(store_addon_name(names.back().c_str()), 1);
    }
    ASSERT_EQ(sort_addon_index(), 1);
    EXPECT_EQ(addon_count, 2000);
    for (const std::string& n : names)
        EXPECT_EQ(find_file(n + ".lua"), 1) << n;
    // The prefix matches once folded, so this miss rests on 3000 being one past the last number
    // stored.
    EXPECT_EQ(find_file(std::string(96, 'n') + "3000.lua"), 0);
}

TEST_F(AddonIndex, BuildListsOnlyQualifyingFolders)
{
    fixture_tree t;
    t.dir("Interface/AddOns/MyMod");
    t.dir("Interface/AddOns/Second");
    t.dir("Interface/AddOns/.git");
    t.file("Interface/AddOns/Loose.lua");
    t.dir("Elsewhere");
    t.link("../../Elsewhere", "Interface/AddOns/Linked");
    // A link whose target cannot be examined is an add-on on a drive not
    // mounted: kept. A link known to lead to a file is not an add-on.
    t.link("../../Unmounted/Drive", "Interface/AddOns/Dangling");
    t.file("Elsewhere/file");
    t.link("../../Elsewhere/file", "Interface/AddOns/FileLink");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    open_result start = open_start(t.root().c_str());
    ASSERT_EQ(start.status, open_status::opened);
    fixed_directory addons;
    // Asked for in lower case although the tree spells it "Interface/AddOns", so the match must
    // ignore case.
    ASSERT_EQ(locate_fixed_directory(start.opened, "interface", "addons", addons), locate_status::found);
    addon_index_result result = build_addon_index(addons.parent, addons.entry);
    close_fixed_directory(addons);
    close_listing(start.opened);
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_EQ(result, addon_index_complete);
    // Seven entries were made; the dot folder, the loose file and the link to a file are left out.
    ASSERT_EQ(addon_count, 4);
    EXPECT_STREQ(addon_names[0], "dangling");
    EXPECT_STREQ(addon_names[1], "linked");
    EXPECT_STREQ(addon_names[2], "mymod");
    EXPECT_STREQ(addon_names[3], "second");
    EXPECT_EQ(find_file("MYMOD.lua"), 1);
    EXPECT_EQ(find_file("git.lua"), 0);
    EXPECT_EQ(find_file(".git.lua"), 0);
    EXPECT_EQ(find_file("Loose.lua"), 0);
    EXPECT_EQ(find_file("FileLink.lua"), 0);
}

} // namespace
