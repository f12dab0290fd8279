// Names Windows cannot use, met on a Linux disk under Wine: a name two
// entries of one folder list under (names that are not UTF-8 read as
// U+FFFD), one holding a character Windows forbids in names or a control
// character, a reserved device name with or without an extension, a folder
// ending in '.' or a space. None is ever deleted: each is named once in
// "Name not usable, skipped: PATH", by a dry run exactly as by the real
// run, no file that was listed is reported as failed, and the run goes on
// with the rest. Look-alikes that Windows does use (CONSOLE.lua, com10.lua,
// a pair differing only in letter case) are deleted as any other orphan.
// Each row is one case of the shared shape (../support/run_case.h), its
// streams those of the real run; the dry run's are the same with the
// deletions said as would be.

#include "e2e_cases.h"
#include "fixture.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";
const std::string head = report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n";
// U+FFFD in UTF-8: what Wine lists a byte that is not UTF-8 as.
const std::string replacement = "\xEF\xBF\xBD";

run_result run_under_wine(const fixture_tree& tree, const std::vector<std::string>& args)
{
    return run_tool(tree.root(), args, {{"timeout", "-k", "5", "120", VARSWEEP_WINE}, {}});
}

// An expectation in its Windows form: "{root}" the tree's root on drive Z:,
// every '/' a backslash.
std::string windows_form(std::string expected, const fixture_tree& tree)
{
    std::string root = "Z:" + tree.root();
    std::replace(root.begin(), root.end(), '/', '\\');
    std::replace(expected.begin(), expected.end(), '/', '\\');
    return with_root(expected, root);
}

// The real run's report as a dry run says it: each deletion, and their
// count, as would be; the count of files that could not be is the same.
std::string as_dry_run(const std::string& out)
{
    const std::string done = " deleted.\n";
    const std::string not_done = " could not be deleted.\n";
    std::string dry;
    std::size_t from = 0;
    for (std::size_t at = out.find(done); at != std::string::npos; at = out.find(done, at + done.size())) {
        bool could_not = at + done.size() >= not_done.size() &&
                         out.compare(at + done.size() - not_done.size(), not_done.size(), not_done) == 0;
        dry += out.substr(from, at - from) + (could_not ? done : " would be deleted.\n");
        from = at + done.size();
    }
    return dry + out.substr(from);
}

std::string skipped(const std::string& rel)
{
    return "Name not usable, skipped: {root}/" + rel + "\n";
}

// One orphan whose name Windows cannot use, beside one it can: the first
// is named and stays, the second goes.
run_case unusable_file(const char* name, const std::string& file)
{
    return {name,
            {{"Installed"}, {sv + file, sv + "Gone.lua"}},
            {},
            no_fault{},
            head + "{root}/" + sv + "Gone.lua deleted.\n1 files deleted.\n1 files could not be deleted.\n",
            skipped(sv + file),
            1};
}

// A folder on the walk whose name Windows cannot use: named, skipped with
// all it holds, the rest of the account swept.
run_case unusable_folder(const char* name, const std::string& folder)
{
    const std::string account = "WTF/Account/A/";
    return {name,
            {{"Installed"}, {account + folder + "/SavedVariables/Old.lua", sv + "Gone.lua"}},
            {},
            no_fault{},
            head + "{root}/" + sv + "Gone.lua deleted.\n1 files deleted.\n1 directories skipped.\n",
            skipped(account + folder),
            1};
}

std::vector<run_case> make_windows_name_cases()
{
    std::vector<run_case> cases = {
        // Bad\xff.lua and Bad\xfe.lua both list as Bad\uFFFD.lua: a path of
        // that name reaches one of them, which one is not known.
        {"TwoNamesListedAsOneAreSkippedAndNamedOnce",
         {{"Installed"}, {sv + "Bad\xff.lua", sv + "Bad\xfe.lua", sv + "Gone.lua"}},
         {},
         no_fault{},
         head + "{root}/" + sv + "Gone.lua deleted.\n1 files deleted.\n1 files could not be deleted.\n",
         skipped(sv + "Bad" + replacement + ".lua"),
         1},
        // A folder that lists as they do is the add-on they belong to.
        {"TwoNamesListedAsAnInstalledAddonStay",
         {{"Bad\xff"}, {sv + "Bad\xff.lua", sv + "Bad\xfe.lua", sv + "Gone.lua"}},
         {},
         no_fault{},
         head + "{root}/" + sv + "Gone.lua deleted.\n1 files deleted.\n",
         "",
         0},
        // Add-on folders with names Windows cannot use still count: their
        // files stay without a word.
        {"AddonFoldersWithNamesWindowsCannotUseStayInstalled",
         {{"CON", "a<b", "Q?"}, {sv + "CON.lua", sv + "a<b.lua", sv + "Q?.lua", sv + "Gone.lua"}},
         {},
         no_fault{},
         report_banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n{root}/" + sv +
             "Gone.lua deleted.\n1 files deleted.\n",
         "",
         0},
        {"TwoFoldersListedAsOneAreSkippedAndNamedOnce",
         {{"Installed"},
          {"WTF/Account/A/Bad\xff/SavedVariables/Old.lua", "WTF/Account/A/Bad\xfe/SavedVariables/Old.lua",
           sv + "Gone.lua"}},
         {},
         no_fault{},
         head + "{root}/" + sv + "Gone.lua deleted.\n1 files deleted.\n1 directories skipped.\n",
         skipped("WTF/Account/A/Bad" + replacement),
         1},
        {"AccountFolderWithADeviceNameIsSkipped",
         {{"Installed"}, {"WTF/Account/AUX/SavedVariables/Old.lua", sv + "Gone.lua"}},
         {},
         no_fault{},
         head + "{root}/" + sv + "Gone.lua deleted.\n1 files deleted.\n1 directories skipped.\n",
         skipped("WTF/Account/AUX"),
         1},
        // Names Windows uses as they are: deleted as any other orphan.
        {"NamesDifferingOnlyInLetterCaseAreBothDeleted",
         {{"Installed"}, {sv + "Old.lua", sv + "OLD.lua"}},
         {},
         no_fault{},
         head + "{root}/" + sv + "OLD.lua deleted.\n{root}/" + sv + "Old.lua deleted.\n2 files deleted.\n",
         "",
         0},
        {"NamesThatOnlyLookLikeDevicesAreDeleted",
         {{"Installed"},
          {sv + "CONSOLE.lua", sv + "com10.lua", sv + "nullify.lua", sv + "LPT.lua", sv + "del\x7f.lua"}},
         {},
         no_fault{},
         head + "{root}/" + sv + "com10.lua deleted.\n{root}/" + sv + "CONSOLE.lua deleted.\n{root}/" + sv +
             "del\x7f.lua deleted.\n{root}/" + sv + "LPT.lua deleted.\n{root}/" + sv +
             "nullify.lua deleted.\n5 files deleted.\n",
         "",
         0},
        // Each character Windows forbids that a Linux name can hold ('/'
        // it cannot); ':' on Windows names a stream of another file.
        unusable_file("LessThan", "a<b.lua"),
        unusable_file("GreaterThan", "a>b.lua"),
        unusable_file("Colon", "co:lon.lua"),
        unusable_file("DoubleQuote", "quo\"te.lua"),
        unusable_file("Backslash", "back\\slash.lua"),
        unusable_file("VerticalBar", "pi|pe.lua"),
        unusable_file("QuestionMark", "q?.lua"),
        unusable_file("Asterisk", "st*r.lua"),
        unusable_file("ControlCharacter", "ctl\x01.lua"),
        unusable_file("LastControlCharacter", "unit\x1f.lua"),
        // Reserved device names, in any letter case, with one extension or
        // more, a space before the dot, a superscript digit.
        unusable_file("Con", "CON.lua"),
        unusable_file("NulInLowerCase", "nul.lua"),
        unusable_file("Com1", "com1.lua"),
        unusable_file("Prn", "Prn.lua"),
        unusable_file("Lpt9", "LPT9.lua"),
        unusable_file("DeviceWithTwoExtensions", "con.old.lua"),
        unusable_file("DeviceWithASpaceBeforeTheDot", "NUL .lua"),
        unusable_file("ComWithASuperscriptDigit", "COM\xc2\xb9.lua"),
        unusable_folder("TrailingDot", "Mod."),
        unusable_folder("TrailingSpace", "Mod "),
        unusable_folder("ForbiddenCharacterInAFolder", "Per|Char"),
    };
    return cases;
}

const std::vector<run_case>& windows_name_cases()
{
    static const std::vector<run_case> cases = make_windows_name_cases();
    return cases;
}

class WineNames : public ::testing::TestWithParam<run_case> {};

TEST_P(WineNames, DryAndRealRunSkipAndNameAlikeAndTouchNothingUnusable)
{
    const run_case& c = GetParam();
    for (bool dry : {true, false}) {
        SCOPED_TRACE(dry ? "dry run" : "real run");
        fixture_tree tree;
        run_options unused;
        make_on_disk(c, tree, unused);
        ASSERT_FALSE(HasFatalFailure());
        run_expectation e = expected_on(c, platform::windows);
        std::set<std::string> left = expected_left(c, e, tree.files());
        std::vector<std::string> args = c.args;
        if (dry) {
            e.out = as_dry_run(e.out);
            left = tree.files();
            args.insert(args.begin(), "-n");
        }

        run_result r = run_under_wine(tree, args);

        EXPECT_EQ(r.out, windows_form(e.out, tree));
        EXPECT_EQ(r.err, windows_form(e.err, tree));
        EXPECT_EQ(r.err.find("Cannot delete"), std::string::npos) << "a file listed is reported as failed";
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(tree.files(), left);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WineNames, ::testing::ValuesIn(windows_name_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The form a listed name takes for the "A" calls, and whether it is the
// name itself, as a table: a Windows program of its own, built beside
// varsweep.exe, run under Wine, for the names and code pages no Linux disk
// under Wine gives (an unpaired surrogate, a legacy code page).
TEST(WineNameForm, ConversionTable)
{
    std::filesystem::path exe = std::filesystem::path(tool_binary()).parent_path() / "varsweep_names_test.exe";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    fixture_tree t;
    run_result r = run_tool(t.root(), {}, {{"timeout", "-k", "5", "120", VARSWEEP_WINE, exe.string()}, {}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("0 of ", 0), 0u) << r.out;
}

} // namespace
