// The pure pieces of the freedesktop.org trash on their own: the info
// record's text (escaping, joining, date), the names tried in the trash
// (shortening inside characters, numbering, the numbers a run remembers)
// and the paths it spells (a top directory's, the trash's own).
// The moves themselves, judged by trash-cli, are trash_test.cpp.

#include "trash/info_record.h"
#include "trash/trash_names.h"
#include "trash/trash_paths.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

// The record's text for dir and name, dated "DATE"; "(too long)" when it
// does not fit capacity.
std::string record(const std::string& dir, const std::string& name, std::size_t capacity = info_capacity)
{
    std::string text(info_capacity, '\0');
    std::size_t len = 0;
    if (!compose_info(dir.c_str(), name.c_str(), "DATE", text.data(), capacity, &len))
        return "(too long)";
    text.resize(len);
    return text;
}

struct record_case {
    const char* label;
    std::string dir;
    std::string name;
    // The Path line's value.
    std::string path;
};

void PrintTo(const record_case& c, std::ostream* os) { *os << c.label; }

const record_case record_cases[] = {
    {"AbsoluteDirectoryAndName", "/home/u/WTF", "Old.lua", "/home/u/WTF/Old.lua"},
    {"RootDirectoryGetsNoSecondSeparator", "/", "Old.lua", "/Old.lua"},
    {"EmptyRelativeDirectoryIsTheNameAlone", "", "Old.lua", "Old.lua"},
    {"RelativeDirectoryBelowTheTop", "Game/WTF", "Old.lua", "Game/WTF/Old.lua"},
    {"SpacesAndPercent", "/a b", "100%.lua", "/a%20b/100%25.lua"},
    {"Utf8BytesEachEscaped", "/", "Caf\xc3\xa9.lua", "/Caf%C3%A9.lua"},
    {"ReservedCharactersAreEscaped", "/", "a+b=c&d#e?f;g:h@i,j$.lua", "/a%2Bb%3Dc%26d%23e%3Ff%3Bg%3Ah%40i%2Cj%24.lua"},
    {"UnreservedMarksAreKept", "/", "m-_.!~*'().lua", "/m-_.!~*'().lua"},
    {"ControlBytesCannotBreakTheRecord", "/", "tab\there\nline.lua", "/tab%09here%0Aline.lua"},
    {"HighBytesInUpperCaseHex", "/", "\xff\x80.lua", "/%FF%80.lua"},
};

class InfoRecord : public ::testing::TestWithParam<record_case> {};

TEST_P(InfoRecord, IsTheHeadThePathEscapedAndTheDate)
{
    const record_case& c = GetParam();
    EXPECT_EQ(record(c.dir, c.name), "[Trash Info]\nPath=" + c.path + "\nDeletionDate=DATE\n");
}

INSTANTIATE_TEST_SUITE_P(Texts, InfoRecord, ::testing::ValuesIn(record_cases),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(InfoRecordFit, TheLongestPathFullyEscapedFitsAndASmallerBufferIsRefused)
{
    const std::string dir = "/" + std::string(PATH_MAX - 2, '%');
    const std::string name(NAME_MAX, '%');
    std::string whole = record(dir, name);
    ASSERT_NE(whole, "(too long)");
    EXPECT_EQ(record(dir, name, whole.size()), whole);
    EXPECT_EQ(record(dir, name, whole.size() - 1), "(too long)");
}

TEST(InfoRecordDate, IsLocalTimeToTheSecond)
{
    struct tm when = {};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 1;
    when.tm_mday = 29;
    when.tm_hour = 7;
    when.tm_min = 5;
    when.tm_sec = 9;
    char date[info_date_len + 1];
    ASSERT_TRUE(info_date(when, date));
    EXPECT_STREQ(date, "2024-02-29T07:05:09");
}

TEST(InfoRecordEscaping, KeepsExactlyTheUnreservedBytesAndTheSeparator)
{
    std::string kept;
    for (int c = 0; c < 256; ++c) {
        if (kept_unescaped(static_cast<unsigned char>(c)))
            kept += static_cast<char>(c);
    }
    EXPECT_EQ(kept, "!'()*-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~");
}

struct name_case {
    const char* label;
    std::string name;
    unsigned number;
    std::string in_files;
};

void PrintTo(const name_case& c, std::ostream* os) { *os << c.label; }

const std::string long_stem(longest_kept_name - 2, 'x');

const name_case name_cases[] = {
    {"FirstIsTheNameItself", "Old.lua", 1, "Old.lua"},
    {"ThenNumbered", "Old.lua", 2, "Old.lua.2"},
    {"UpToTheLastNumber", "Old.lua", last_name_number, "Old.lua.999999"},
    {"ANameThatFitsIsKept", std::string(longest_kept_name, 'x'), 1, std::string(longest_kept_name, 'x')},
    {"ALongerOneIsCut", std::string(longest_kept_name + 5, 'x'), 1, std::string(longest_kept_name, 'x')},
    // A two-byte character across the cut is left out whole.
    {"NeverInsideACharacter", long_stem + "a\xc3\xa9" "0123456789.lua", 1, long_stem + "a"},
    {"ACharacterEndingAtTheCutStays", long_stem + "\xc3\xa9" "0123456789.lua", 1, long_stem + "\xc3\xa9"},
    {"NumberedAfterTheCut", long_stem + "a\xc3\xa9" "0123456789.lua", 3, long_stem + "a.3"},
    {"OnlyContinuationBytesAreCutWhereTheyMustBe", std::string(NAME_MAX, '\x80'), 1,
     std::string(longest_kept_name, '\x80')},
    // The cut falls after the three continuation bytes a first byte may
    // have: what stands before it is kept whole, the stray byte after it
    // goes.
    {"AStrayContinuationByteAfterAWholeFormIsCutAlone", std::string(longest_kept_name - 4, 'x') + "\xf0\x80\x80\x80\x80", 1,
     std::string(longest_kept_name - 4, 'x') + "\xf0\x80\x80\x80"},
};

class TrashName : public ::testing::TestWithParam<name_case> {};

TEST_P(TrashName, IsShortenedAndNumberedWithItsInfoFileBeside)
{
    const name_case& c = GetParam();
    char in_files[NAME_MAX + 1];
    char in_info[NAME_MAX + 1];
    candidate_names(c.name.c_str(), c.number, in_files, in_info);
    EXPECT_EQ(std::string(in_files), c.in_files);
    EXPECT_EQ(std::string(in_info), c.in_files + ".trashinfo");
    EXPECT_LE(std::strlen(in_info), static_cast<std::size_t>(NAME_MAX));
}

INSTANTIATE_TEST_SUITE_P(Names, TrashName, ::testing::ValuesIn(name_cases),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(TrashNameNumbers, ARunRemembersTheNextNumberOfEachName)
{
    name_numbers numbers;
    EXPECT_EQ(first_number_for(numbers, "Old.lua"), 1u);
    remember_number(numbers, "Old.lua", 4);
    remember_number(numbers, "New.lua", 2);
    EXPECT_EQ(first_number_for(numbers, "Old.lua"), 4u);
    EXPECT_EQ(first_number_for(numbers, "New.lua"), 2u);
    EXPECT_EQ(first_number_for(numbers, "old.lua"), 1u);
    remember_number(numbers, "Old.lua", 9);
    EXPECT_EQ(first_number_for(numbers, "Old.lua"), 9u);
}

struct top_case {
    const char* label;
    std::string dir;
    unsigned levels;
    // The top's path and the part below it the record holds; top empty when
    // the path is refused.
    std::string top;
    std::string below;
};

void PrintTo(const top_case& c, std::ostream* os) { *os << c.label; }

const top_case top_cases[] = {
    // A home on a file system of its own and the installation under /opt:
    // the root file system's trash records "opt/App".
    {"BelowTheRootMount", "/opt/App", 2, "/", "opt/App"},
    {"OneLevelBelowTheRootMount", "/App", 1, "/", "App"},
    {"BelowAMountOfItsOwn", "/mnt/disk/Game/WTF", 2, "/mnt/disk", "Game/WTF"},
    {"TheTopItselfRecordsNothing", "/mnt/disk", 0, "/mnt/disk", ""},
    {"TheRootItselfRecordsNothing", "/", 0, "/", ""},
    {"MoreLevelsThanThePathHasIsRefused", "/opt/App", 3, "", ""},
};

class TopSpelling : public ::testing::TestWithParam<top_case> {};

TEST_P(TopSpelling, SplitsThePathWhereTheTopEnds)
{
    const top_case& c = GetParam();
    top_spelling spelling{};
    bool spelled = spell_top(c.dir.data(), c.dir.size(), c.levels, &spelling);
    ASSERT_EQ(spelled, !c.top.empty());
    if (!spelled)
        return;
    ASSERT_LE(spelling.rel_at, c.dir.size());
    EXPECT_EQ(c.dir.substr(0, spelling.top_len), c.top);
    EXPECT_EQ(c.dir.substr(spelling.rel_at), c.below);
}

INSTANTIATE_TEST_SUITE_P(Paths, TopSpelling, ::testing::ValuesIn(top_cases),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(TrashPathSpelling, RepeatedSeparatorsAreSaidOnceAndNothingElseResolved)
{
    for (auto [given, said] : {std::pair<std::string, std::string>{"/root//x/.local/share/Trash/files",
                                                                   "/root/x/.local/share/Trash/files"},
                               {"//home///me//Trash/files", "/home/me/Trash/files"},
                               {"/a/./b/../c/", "/a/./b/../c/"},
                               {"", ""}}) {
        collapse_separators(given);
        EXPECT_EQ(given, said);
    }
}

} // namespace
