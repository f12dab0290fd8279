// The overview by add-on (sizes, counts, order, spellings), the answer to
// the prompt of --interactive, and the list the run after a yes keeps to.

#include "report/overview.h"
#include "run/confirm.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The figure is rounded to one decimal first; one that reaches 1024.0 is
// 1.0 of the next unit, up to GiB.
TEST(SizeText, UnitsAtTheirBoundariesChosenAfterRounding)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        // 1.04980... rounds down, 1.05029... up.
        {1075, "1.0 KiB"},
        {1076, "1.1 KiB"},
        // 1023.949... KiB stays; 1023.950... KiB would read 1024.0.
        {1048524, "1023.9 KiB"},
        {1048525, "1.0 MiB"},
        {1048575, "1.0 MiB"},
        {1048576, "1.0 MiB"},
        {1572864, "1.5 MiB"},
        {1073689395, "1023.9 MiB"},
        {1073689396, "1.0 GiB"},
        {1073741823, "1.0 GiB"},
        {1073741824, "1.0 GiB"},
        // No unit above GiB.
        {1099511627775, "1024.0 GiB"},
        {1099511627776, "1024.0 GiB"},
        {UINT64_MAX, "17179869184.0 GiB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

TEST(ShareText, SingularForOneFileAndOneAccount)
{
    addon_share one;
    one.files = 1;
    one.accounts = 1;
    one.bytes = 10;
    EXPECT_EQ(share_text(one), ": 1 file in 1 account, 10 bytes\n");
    addon_share many;
    many.files = 3;
    many.accounts = 2;
    many.bytes = 2048;
    EXPECT_EQ(share_text(many), ": 3 files in 2 accounts, 2.0 KiB\n");
}

// Each add-on once, under its folded name in the index's byte order (bytes
// from 0x80 after every ASCII one), spelled as its first file was; an
// account counted once however many of its files there are.
TEST(AddonOverview, GathersByFoldedNameInByteOrder)
{
    addon_overview o;
    o.add("OldTracker.lua", 10, 1, 100);
    o.add("Zed.lua", 3, 1, 5);
    o.add("OLDTRACKER.lua.bak", 10, 1, 20);
    o.add("\xc3\x89toile.lua", 7, 2, 1);
    o.add("oldtracker.lua", 10, 3, 1);
    o.add("Old_Tracker.lua", 11, 3, 1);
    std::vector<std::string> order;
    for (const auto& [folded, share] : o.shares())
        order.push_back(folded + "=" + share.spelling + share_text(share));
    EXPECT_EQ(order, (std::vector<std::string>{
                         "old_tracker=Old_Tracker: 1 file in 1 account, 1 byte\n",
                         "oldtracker=OldTracker: 3 files in 2 accounts, 121 bytes\n",
                         "zed=Zed: 1 file in 1 account, 5 bytes\n",
                         "\xc3\x89toile=\xc3\x89toile: 1 file in 1 account, 1 byte\n",
                     }));
    EXPECT_TRUE(addon_overview().empty());
}

TEST(SaysYes, Table)
{
    const struct {
        std::string line;
        bool yes;
    } cases[] = {
        {"y", true},        {"Y", true},       {"yes", true},       {"YES", true},     {"yEs", true},
        {" y", true},       {"yes \t", true},  {"\tYes\r", true},   {"y\r", true},     {"", false},
        {"n", false},       {"no", false},     {"ye", false},       {"yess", false},   {"y y", false},
        {"yes!", false},    {"\r", false},     {"  ", false},       {"oui", false},    {std::string("y\0", 2), false},
        {"\xc3\xbd", false}, {"-y", false},      {"y e s", false},    {" ye\ts", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(says_yes(c.line.data(), c.line.size()), c.yes) << '"' << c.line << '"';
}

} // namespace
