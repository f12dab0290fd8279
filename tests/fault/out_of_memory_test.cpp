// Memory running out: the add-on index or a listing that cannot grow
// stops the run there, with every deletion so far reported and none made
// with an index that lacks add-ons.

#include "fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

// More add-ons than the index's first pool holds, and no memory to grow it:
// the run stops before any account is walked instead of sweeping with an
// index that lacks the add-ons that did not fit.
TEST(OutOfMemory, IndexThatCannotGrowStopsTheRunBeforeAnyDeletion)
{
    fixture_tree t;
    std::vector<std::string> addons;
    for (int i = 0; i < 300; ++i)
        addons.push_back("Addon" + std::string(90, 'x') + std::to_string(1000 + i));
    t.host(addons, {sv + addons.back() + ".lua", sv + "Old.lua"});
    std::set<std::string> before = t.files();

    run_result r = run_tool(t.root(), {}, with_shim({"VARSWEEP_REALLOC_LIMIT=20480"}));

    EXPECT_EQ(r.out, report_banner + "\n");
    EXPECT_EQ(r.err, "Out of memory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.files(), before);
}

// Out of memory anywhere in the run: it stops there, with every deletion
// so far reported and nothing more deleted.
TEST(OutOfMemory, ListingThatCannotGrowStopsTheRunAndKeepsItsReport)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small address space";
#endif
    fixture_tree t;
    t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua", "WTF/Account/C/SavedVariables/Old.lua"});
    t.dir("WTF/Account/B/Big");
    int big = open(t.path("WTF/Account/B/Big").c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 40000; ++i)
        close(openat(big, (std::to_string(100000 + i) + std::string(240, 'x')).c_str(), O_CREAT | O_WRONLY, 0644));
    close(big);

    // The least address space in which a run that does not list the big
    // directory works here; a few MiB more cannot hold its listing.
    std::size_t base = 0;
    for (std::size_t mib : {6, 8, 12, 16, 24}) {
        run_result probe = run_tool(t.root(), {"-n", "-a", "A", "-a", "C"},
                                    {{"prlimit", "--as=" + std::to_string(mib << 20), "--"}, {}});
        if (probe.status == 0) {
            base = mib;
            break;
        }
    }
    if (base == 0)
        GTEST_SKIP() << "no small address space to run in found";
    run_result r = run_tool(t.root(), {}, {{"prlimit", "--as=" + std::to_string((base + 2) << 20), "--"}, {}});

    EXPECT_EQ(r.out, report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + t.root() +
                         "/WTF/Account/A/SavedVariables/Old.lua deleted.\n\nProcessing account: B...\n");
    EXPECT_EQ(r.err, "Out of memory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(t.exists("WTF/Account/A/SavedVariables/Old.lua"));
    EXPECT_TRUE(t.exists("WTF/Account/C/SavedVariables/Old.lua"));
}

} // namespace
