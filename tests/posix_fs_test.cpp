// The POSIX stand-ins for the Windows calls: case-blind resolution, listing
// order and attributes, links, full paths and deletion.

#include "fixture.h"
#include "fs/fs.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test inside its own fixture tree, as the tool runs inside the
// installation directory.
class PosixFs : public ::testing::Test {
protected:
    // An ASSERT that fails here ends SetUp and skips the test body, so no test creates or deletes
    // by relative path from the wrong directory.
    void SetUp() override
    {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(tree_.root().c_str()), 0);
        forget_resolved_paths();
    }
    void TearDown() override
    {
        // Leaves the tree while the fixture object, and with it tree_, still exists: gtest
        // destroys the object only after TearDown.
        ASSERT_EQ(chdir(previous_), 0);
        forget_resolved_paths();
    }

    struct listed {
        std::string name;
        DWORD attributes;
    };

    // Gives an empty vector when the search cannot start, and then leaves *end_error as the caller
    // set it.
    std::vector<listed> list(const char* pattern, DWORD* end_error = nullptr)
    {
        std::vector<listed> entries;
        WIN32_FIND_DATAA entry;
        HANDLE h = FindFirstFileA(pattern, &entry);
        if (h == INVALID_HANDLE_VALUE)
            return entries;
        // FindFirstFileA has already filled entry with the first match, so it is stored before
        // FindNextFileA overwrites it.
        do
            entries.push_back({entry.cFileName, entry.dwFileAttributes});
        while (FindNextFileA(h, &entry));
        // Read before FindClose, which may set the last error itself.
        if (end_error != nullptr)
            *end_error = GetLastError();
        FindClose(h);
        return entries;
    }

    // Keeps the listing's order, and "." and ".." where they match, so comparing the result checks
    // the order as well as the set of names.
    std::vector<std::string> names(const char* pattern)
    {
        std::vector<std::string> out;
        for (const listed& e : list(pattern))
            out.push_back(e.name);
        return out;
    }

    // GetFullPathNameA gives 0 on failure, the length without the terminator on success, and the
    // size needed when the buffer is too small. The first and last both become "<failed>", which
    // equals no absolute path.
    std::string full_path(const char* path)
    {
        char buffer[MAX_PATH];
        DWORD len = GetFullPathNameA(path, MAX_PATH, buffer, nullptr);
        return len > 0 && len < static_cast<DWORD>(MAX_PATH) ? std::string(buffer, len) : std::string("<failed>");
    }

    fixture_tree tree_;
    char previous_[4096];
};

TEST_F(PosixFs, ResolvesPathsWithoutRegardToLetterCase)
{
    tree_.dir("WTF/Account/A1/SavedVariables");
    EXPECT_NE(GetFileAttributesA("./wtf/account") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(names("./wtf/account/*"), (std::vector<std::string>{".", "..", "A1"}));
    EXPECT_EQ(names("./wtf/account/A1/*"), (std::vector<std::string>{".", "..", "SavedVariables"}));
    EXPECT_EQ(full_path("./wtf/account/a1/savedvariables"), tree_.root() + "/WTF/Account/A1/SavedVariables");
    EXPECT_EQ(GetFileAttributesA("./wtf/nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PosixFs, ExactSpellingWinsThenFirstInListingOrder)
{
    // Each spelling holds a differently named child, so the listing shows which directory was
    // chosen. The file system must tell letter case apart.
    tree_.dir("Data/x");
    tree_.dir("data/y");
    tree_.dir("DATA/z");
    EXPECT_EQ(names("./data/*"), (std::vector<std::string>{".", "..", "y"}));
    EXPECT_EQ(names("./Data/*"), (std::vector<std::string>{".", "..", "x"}));
    // "DATA" sorts before "Data" by raw bytes once folded names tie.
    EXPECT_EQ(names("./dAtA/*"), (std::vector<std::string>{".", "..", "z"}));
}

TEST_F(PosixFs, ListsSortedWithLettersFoldedTiesByBytes)
{
    for (const char* n : {"b", "B", "a", "C", "_x", "\xc3\xa9", "Z9", "z1"})
        tree_.file(std::string("d/") + n);
    // Folding is to lower case: "_" (0x5f) comes before "a" (0x61), where folding to upper case
    // would put it after the letters. "B" and "b" tie and go by bytes, 0x42 before 0x62; 0xc3
    // comes last because bytes compare as unsigned.
    EXPECT_EQ(names("d/*"), (std::vector<std::string>{".", "..", "_x", "a", "B", "b", "C", "z1", "Z9", "\xc3\xa9"}));

    // Long names that agree in their first eight bytes after folding, differ
    // there only in case, or end within them.
    std::vector<std::string> long_names = {"SavedVariablesB", "savedvariablesa", "SAVEDVARIABLES", "savedvariables",
                                           "SavedVar",        "savedvar",        "savedva",        "SavedVariables_",
                                           "savedvaR",        "SAVEDVAr1",       "savedvar\xc3\xa9", "SAVEDVARIABLESA"};
    for (const std::string& n : long_names)
        tree_.file("long/" + n);
    std::vector<std::string> expected = long_names;
    // Folds ASCII letters only, so the bytes of "\xc3\xa9" stay as they are in any locale.
    auto fold = [](std::string n) {
        for (char& c : n)
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
        return n;
    };
    // std::string compares bytes as unsigned, as the listing does.
    std::sort(expected.begin(), expected.end(), [&fold](const std::string& l, const std::string& r) {
        // "SAVEDVARIABLESA" and "savedvariablesa" fold alike, so the raw bytes decide: 0x53 before
        // 0x73.
        return fold(l) != fold(r) ? fold(l) < fold(r) : l < r;
    });
    expected.insert(expected.begin(), {".", ".."});
    EXPECT_EQ(names("long/*"), expected);
}

TEST_F(PosixFs, LuaPatternMatchesTheEndingOnly)
{
    for (const char* n : {"a.lua", "B.LUA", ".lua", "c.luac", "d.lua.bak", "lua", "e.Lua"})
        tree_.file(std::string("d/") + n);
    // ".lua" matches with nothing before the ending, while "c.luac" and "d.lua.bak" hold the text
    // but do not end with it.
    EXPECT_EQ(names("d/*.lua"), (std::vector<std::string>{".lua", "a.lua", "B.LUA", "e.Lua"}));
    tree_.dir("empty");
    WIN32_FIND_DATAA entry;
    // Not even "." and ".." match *.lua, so the search fails at once instead of opening an empty
    // listing.
    EXPECT_EQ(FindFirstFileA("empty/*.lua", &entry), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA("missing/*", &entry), INVALID_HANDLE_VALUE);
}

TEST_F(PosixFs, AttributesAndLinks)
{
    tree_.dir("d/sub");
    tree_.file("d/file");
    // Link targets are relative to the link's own directory, so "sub" means d/sub.
    tree_.link("sub", "d/dirlink");
    tree_.link("file", "d/filelink");
    tree_.link("nowhere", "d/dangling");
    DWORD end_error = 0;
    std::vector<listed> entries = list("d/*", &end_error);
    EXPECT_EQ(end_error, ERROR_NO_MORE_FILES);
    // The five entries made above, with "." and "..".
    ASSERT_EQ(entries.size(), 7u);
    auto attributes = [&](const std::string& name) {
        for (const listed& e : entries)
            if (e.name == name)
                return e.attributes;
        // A missing name gives a value with every bit set, which fails each check below, the
        // masked one for "file" included.
        return INVALID_FILE_ATTRIBUTES;
    };
    EXPECT_EQ(attributes("sub"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attributes("file") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(attributes("dirlink"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(attributes("filelink"), FILE_ATTRIBUTE_REPARSE_POINT);
    // A dangling link looks the same as a link to a file: only a target that is a directory adds
    // the directory bit.
    EXPECT_EQ(attributes("dangling"), FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesA("d/dirlink"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesA("d/sub"), FILE_ATTRIBUTE_DIRECTORY);

    WIN32_FIND_DATAA entry{};
    entry.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    entry.dwReserved0 = IO_REPARSE_TAG_SYMLINK;
    std::strcpy(entry.cFileName, "dirlink");
    // A link to a directory counts as a listed subdirectory but not as one to walk into.
    EXPECT_EQ(is_listed_subdirectory(&entry), 1);
    EXPECT_EQ(is_walkable_subdirectory(&entry), 0);
}

TEST_F(PosixFs, FullPathDropsDotsAndKeepsDiskSpelling)
{
    tree_.dir("Interface/AddOns");
    EXPECT_EQ(full_path("./interface/./addons"), tree_.root() + "/Interface/AddOns");
    EXPECT_EQ(full_path("./Interface/AddOns/../AddOns"), tree_.root() + "/Interface/AddOns");
    // Parts that do not exist keep the spelling they were given.
    EXPECT_EQ(full_path("./not/there"), tree_.root() + "/not/there");
    char small[8];
    // The size needed counts the terminator: "/Interface" is 10 characters, plus 1.
    EXPECT_EQ(GetFullPathNameA("./Interface", sizeof small, small, nullptr), tree_.root().size() + 11);
}

TEST_F(PosixFs, DeleteRemovesFilesAndLinksNeverDirectories)
{
    // Also with the directory's listing open, as in a sweep: the file is then
    // removed relative to the open directory, and the rules are the same.
    for (const char* dir : {"plain", "listed"}) {
        SCOPED_TRACE(dir);
        std::string d = dir;
        tree_.file(d + "/file");
        tree_.file(d + "/target");
        tree_.link("target", d + "/link");
        // The name ends like a Lua file, so only its being a directory can keep it from deletion.
        tree_.dir(d + "/dir.lua");
        WIN32_FIND_DATAA entry;
        // Held open across all the deletions below; the "plain" round runs them with no listing.
        HANDLE listing = d == "listed" ? FindFirstFileA((d + "/*").c_str(), &entry) : INVALID_HANDLE_VALUE;
        EXPECT_EQ(delete_file((d + "/file").c_str()), file_deleted);
        EXPECT_FALSE(tree_.exists(d + "/file"));
        EXPECT_EQ(delete_file((d + "/link").c_str()), file_deleted);
        EXPECT_TRUE(tree_.exists(d + "/target"));
        EXPECT_EQ(delete_file((d + "/dir.lua").c_str()), file_not_deleted);
        EXPECT_TRUE(tree_.exists(d + "/dir.lua"));
        EXPECT_EQ(delete_file((d + "/gone").c_str()), file_already_gone);
        // A deletion never picks a differently spelled file.
        EXPECT_EQ(delete_file((d + "/TARGET").c_str()), file_already_gone);
        EXPECT_TRUE(tree_.exists(d + "/target"));
        if (listing != INVALID_HANDLE_VALUE)
            FindClose(listing);
    }
}

TEST_F(PosixFs, FullPathOfAnEntryOfTheOpenListing)
{
    tree_.dir("WTF/Account/A/SavedVariables");
    WIN32_FIND_DATAA entry;
    HANDLE listing = FindFirstFileA("./wtf/account/A/*", &entry);
    ASSERT_NE(listing, INVALID_HANDLE_VALUE);
    const std::string expected = tree_.root() + "/WTF/Account/A/SavedVariables";
    EXPECT_EQ(full_path("./wtf/account/A/SavedVariables"), expected);
    EXPECT_EQ(full_path("./wtf/account/A/savedvariables"), expected);
    // The open directory's part takes its disk spelling, the missing last name stays as typed.
    EXPECT_EQ(full_path("./wtf/account/A/Missing"), tree_.root() + "/WTF/Account/A/Missing");
    FindClose(listing);
    // Asked with the listing closed and in a spelling not used before, so neither the open
    // directory nor an earlier answer for the same string can supply it.
    EXPECT_EQ(full_path("./wtf/account/A/SAVEDVARIABLES"), expected);
}

} // namespace
