#include "addons/addon_index.h"
#include "fixture.h"
#include "fs/fs.h"
#include "sweep/installation.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The lookup as the sweep asks it: a file name less its ".lua".
bool find_file(const addon_index& index, const std::string& file)
{
    return index.find_addon(file.c_str(), file.size() >= 4 ? file.size() - 4 : 0);
}

std::string folded(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return s;
}

TEST(AddonIndex, LookupAgreesWithAPlainScan)
{
    // Short names over a small alphabet, with bytes from 0x80 up, so that
    // near neighbours, prefixes and case variants are all common.
    const char alphabet[] = {'a', 'B', 'c', 'Z', '_', '\x7f', '\x80', '\xc3', '\xe9', '\xff'};
    std::mt19937 rng(12345);
    auto random_name = [&](std::size_t max_len) {
        std::string s(rng() % (max_len + 1), 'a');
        for (char& c : s)
            c = alphabet[rng() % sizeof alphabet];
        return s;
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> names;
        int n = static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            std::string name = random_name(4);
            if (!name.empty())
                names.push_back(name);
        }
        addon_index index(names);
        ASSERT_EQ(index.size(), names.size());
        for (int q = 0; q < 500; ++q) {
            std::string key = random_name(5);
            std::string file = key + (q % 2 ? ".lua" : ".LUA");
            bool expected = std::any_of(names.begin(), names.end(),
                                        [&](const std::string& n2) { return folded(n2) == folded(key); });
            EXPECT_EQ(find_file(index, file), expected) << file;
        }
    }
}

TEST(AddonIndex, EmptyIndexFindsNothing)
{
    // Built from no names, and the index before any is built.
    for (const addon_index& index : {addon_index(std::vector<std::string>{}), addon_index()}) {
        EXPECT_EQ(index.size(), 0u);
        EXPECT_FALSE(find_file(index, "x.lua"));
        EXPECT_FALSE(find_file(index, ".lua"));
    }
}

TEST(AddonIndex, PoolGrowsPastItsFirstSize)
{
    // 2,000 names of 100 bytes are ten times the pool's first size.
    std::vector<std::string> names;
    for (int i = 0; i < 2000; ++i)
        names.push_back(std::string(96, 'N') + std::to_string(1000 + i));
    addon_index index(names);
    EXPECT_EQ(index.size(), 2000u);
    for (const std::string& n : names)
        EXPECT_TRUE(find_file(index, n + ".lua")) << n;
    EXPECT_FALSE(find_file(index, std::string(96, 'n') + "3000.lua"));
}

// A moved index takes the names and table along; the one left behind is
// empty and finds nothing.
TEST(AddonIndex, MovedIndexKeepsItsNames)
{
    addon_index first(std::vector<std::string>{"MyMod", "Other"});
    addon_index second(std::move(first));
    EXPECT_TRUE(find_file(second, "mymod.lua"));
    EXPECT_EQ(first.size(), 0u);
    EXPECT_FALSE(find_file(first, "mymod.lua"));
    first = std::move(second);
    EXPECT_TRUE(find_file(first, "OTHER.lua"));
    EXPECT_FALSE(find_file(second, "OTHER.lua"));
}

TEST(AddonIndex, BuildListsOnlyQualifyingFolders)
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
    ASSERT_EQ(locate_fixed_directory(start.opened, "interface", "addons", addons), locate_status::found);
    built_addon_index built = build_addon_index(addons.parent, addons.entry);
    close_fixed_directory(addons);
    close_listing(start.opened);
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_EQ(built.result, addon_index_result::complete);
    const addon_index& index = built.index;
    EXPECT_EQ(index.size(), 4u);
    for (const char* file : {"Dangling.lua", "linked.lua", "MYMOD.lua", "Second.lua"})
        EXPECT_TRUE(find_file(index, file)) << file;
    EXPECT_FALSE(find_file(index, "git.lua"));
    EXPECT_FALSE(find_file(index, ".git.lua"));
    EXPECT_FALSE(find_file(index, "Loose.lua"));
    EXPECT_FALSE(find_file(index, "FileLink.lua"));
}

} // namespace
