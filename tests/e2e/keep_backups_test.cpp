// End-to-end runs of the keep rules and of the backup sweep: which orphans a
// pattern spares, that it spares nothing more, and which ".lua.bak" files go.

#include "fixture.h"
#include "report_lines.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

// The trailing slash belongs to the value, since file names are appended to it directly.
const std::string sv = "WTF/Account/A1/SavedVariables/";

// A bare name lies in the saved-variables directory sv; a path with a "/" is
// relative to the installation.
std::string placed(const std::string& name)
{
    // A nested path must therefore be written in full from the installation's root: "Old.lua.bak"
    // lands in sv, but "Dir.lua.bak/In.lua.bak" becomes a directory beside WTF.
    return name.find('/') == std::string::npos ? sv + name : name;
}

// Turns a row's short names into the full relative paths that the report's sets are compared with.
std::set<std::string> placed(const std::set<std::string>& names)
{
    std::set<std::string> paths;
    for (const std::string& n : names)
        paths.insert(placed(n));
    return paths;
}

// One row of the table. A file that stands in neither kept nor deleted is a claim too: the sets
// are compared whole, so no line of the dry run may report it either way.
struct sweep_case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // The test adds one more add-on of its own, so an empty list still gives an installation with
    // one add-on.
    std::vector<std::string> addons;
    std::vector<std::string> files;
    std::vector<std::string> options;
    // What the dry run reports "kept", and what it and the real run delete.
    std::set<std::string> kept;
    // Its size is also the count expected in the summary line.
    std::set<std::string> deleted;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name when a test fails,
// so it has to stay in the namespace of sweep_case.
void PrintTo(const sweep_case& c, std::ostream* os) { *os << c.name; }

// Near misses stand beside the matches. With "Base_*", "base_.lua" is kept because the star also
// matches nothing, while "Base.lua" goes for want of the underscore. With "caf?", the bytes c3 28
// form no valid sequence and count as two characters, so that name is one too long and is deleted.
const sweep_case sweep_cases[] = {
    {"StarKeepsWholeNamesInAnyLetterCase",
     {},
     {"Base_Options.lua", "BASE_x.lua", "base_.lua", "Bas.lua", "XBase_y.lua", "Base.lua"},
     {"--keep", "Base_*"},
     {"Base_Options.lua", "BASE_x.lua", "base_.lua"},
     {"Bas.lua", "XBase_y.lua", "Base.lua"}},
    {"PatternLetterCaseDoesNotMatter",
     {},
     {"Base_Options.lua", "BASE_x.lua", "Bas.lua"},
     {"-k", "bASE_*"},
     {"Base_Options.lua", "BASE_x.lua"},
     {"Bas.lua"}},
    {"QuestionMarkIsExactlyOneCharacter",
     {},
     {"Mod.lua", "Mod1.lua", "MODx.lua", "Mod12.lua"},
     {"-k", "mod?"},
     {"Mod1.lua", "MODx.lua"},
     {"Mod.lua", "Mod12.lua"}},
    {"PlainPatternDoesNotMatchALongerName",
     {},
     {"Old.lua", "OLD.LUA", "Older.lua", "Old2.lua", "XOld.lua", "Old.lua.lua"},
     {"-k", "Old"},
     {"Old.lua", "OLD.LUA"},
     {"Older.lua", "Old2.lua", "XOld.lua", "Old.lua.lua"}},
    {"PatternIsMatchedAgainstTheNameLessLua",
     {},
     {"Old.lua", "A.lua.lua", "B.lua.LUA"},
     {"-k", "*.lua"},
     {"A.lua.lua", "B.lua.LUA"},
     {"Old.lua"}},
    {"FileNameAsPatternKeepsAnotherFile",
     {},
     {"Old.lua", "Old.lua.lua"},
     {"-k", "Old.lua"},
     {"Old.lua.lua"},
     {"Old.lua"}},
    {"OnlyStarAndQuestionMarkAreSpecial",
     {},
     {"Mod[1].lua", "Mod1.lua", "a.b.lua", "aXb.lua", "x%s.lua", "x.lua"},
     {"-k", "Mod[1]", "-k", "a.b", "-k", "x%s"},
     {"Mod[1].lua", "a.b.lua", "x%s.lua"},
     {"Mod1.lua", "aXb.lua", "x.lua"}},
    {"EveryFormOfTheOptionAddsAPattern",
     {},
     {"Alpha.lua", "Bx.lua", "C.lua", "Bxy.lua", "D.lua"},
     {"-k", "A*", "--keep", "B?", "--keep=C"},
     {"Alpha.lua", "Bx.lua", "C.lua"},
     {"Bxy.lua", "D.lua"}},
    {"PatternMayBeginWithADashAfterEquals",
     {},
     {"-dash.lua", "dash.lua"},
     {"--keep=-d*"},
     {"-dash.lua"},
     {"dash.lua"}},
    {"StarSparesEveryOrphanAndWidensNothing",
     {"MyMod"},
     {"MyMod.lua", "Old.lua", "Gone.lua.bak", "X.luac", "WTF/Account/A1/Stray.lua",
      "WTF/Account/A1/SavedVariables/Dir.lua/In.lua"},
     {"-k", "*"},
     {"Old.lua"},
     {}},
    {"InstalledAddonsFilesAreNeverReportedKept",
     {"Base_Core"},
     {"Base_Core.lua", "BASE_CORE.lua", "Base_Old.lua"},
     {"-k", "Base_*"},
     {"Base_Old.lua"},
     {}},
    {"BackupsAreNotLookedAtWithoutTheOption",
     {"Keep"},
     {"Old.lua.bak", "OLD.LUA.BAK", "Keep.lua.bak", "Old.lua"},
     {},
     {},
     {"Old.lua"}},
    {"OrphanedBackupsGoWithTheOption",
     {"Keep"},
     {"Old.lua.bak", "OLD.LUA.BAK", "Gone.Lua.Bak", ".lua.bak", "Keep.lua", "Keep.lua.bak", "KEEP.Lua.bak",
      "Old.bak", "Old.lua.bak2", "Old.luabak", "Old.lua.bak.old", "Old.luac", "Dir.lua.bak/In.lua.bak",
      "WTF/Account/A1/Old.lua.bak", "WTF/Account/A1/Misc/Old.lua.bak", "Interface/AddOns/Old.lua.bak"},
     {"-b"},
     {},
     {"Old.lua.bak", "OLD.LUA.BAK", "Gone.Lua.Bak", ".lua.bak"}},
    {"BackupKeyIsTheNameLessLuaBak",
     {"MyMod"},
     {"MyMod.lua.bak", "mymod.LUA.BAK", "MyMod2.lua.bak", "MyMo.lua.bak", "MyMod.lua.lua.bak", "MyMod.bak.lua.bak"},
     {"--backups"},
     {},
     {"MyMod2.lua.bak", "MyMo.lua.bak", "MyMod.lua.lua.bak", "MyMod.bak.lua.bak"}},
    // A character is a whole UTF-8 sequence: "Caf?" keeps Caf\xc3\xa9 and
    // Caf\xe2\x82\xac, never a name one byte longer; a byte of no valid
    // sequence is a character of its own.
    {"QuestionMarkIsOneUtf8Character",
     {},
     {"Caf\xc3\xa9.lua", "Caf\xe2\x82\xac.lua", "Cafe.lua", "Caf\xc3.lua", "Caf\xc3\xa9s.lua", "Caf.lua",
      "Caf\xc3\x28.lua"},
     {"-k", "caf?"},
     {"Caf\xc3\xa9.lua", "Caf\xe2\x82\xac.lua", "Cafe.lua", "Caf\xc3.lua"},
     {"Caf\xc3\xa9s.lua", "Caf.lua", "Caf\xc3\x28.lua"}},
    {"BothOptionsTogether",
     {"MyMod"},
     {"Base_X.lua", "Base_X.lua.bak", "Old.lua", "OLD.lua.bak", "Older.lua.bak", "MyMod.lua.bak", "Gone.lua",
      "Gone.lua.bak"},
     {"-b", "-k", "Base_*", "--keep", "old"},
     {"Base_X.lua", "Base_X.lua.bak", "Old.lua", "OLD.lua.bak"},
     {"Older.lua.bak", "Gone.lua", "Gone.lua.bak"}},
};

// Holds no state; the test body builds a new tree for each row.
class KeepAndBackups : public ::testing::TestWithParam<sweep_case> {};

// Lays out one row as an installation, has the helper do both runs, then holds the dry run's
// report against the row: first the two sets of paths, then the closing counts.
TEST_P(KeepAndBackups, SparesAndDeletesExactlyWhatTheRulesSay)
{
    const sweep_case& c = GetParam();
    fixture_tree t;
    std::vector<std::string> files;
    for (const std::string& f : c.files)
        files.push_back(placed(f));
    // With no add-on at all nothing is deleted; one that owns none of the
    // files lets the rules show.
    std::vector<std::string> addons = c.addons;
    // No row may list a file belonging to "Installed", or that file would stop being an orphan.
    addons.push_back("Installed");
    t.host(addons, files);

    run_result dry = expect_dry_run_foretells_real_run(t, c.options);
    // Sets ignore the order of the lines; the test at the end of the file is the one that pins it.
    EXPECT_EQ(reported(dry.out, t.root(), " kept."), placed(c.kept));
    EXPECT_EQ(reported(dry.out, t.root(), " would be deleted."), placed(c.deleted));
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.status, 0);
    // The wording has no singular and zero is still printed: the row that keeps everything expects
    // "0 files would be deleted." and then "1 files kept."
    std::string summary = std::to_string(c.deleted.size()) + " files would be deleted.\n";
    // With nothing kept the line must be missing altogether; a "0 files kept." at the end would
    // fail the comparison below.
    if (!c.kept.empty())
        summary += std::to_string(c.kept.size()) + " files kept.\n";
    // Compares just the tail of the output, as the lines before it were read into the sets above.
    // The first row expects it to be "3 files would be deleted.", then "3 files kept."
    EXPECT_EQ(dry.out.compare(dry.out.size() - summary.size(), summary.size(), summary), 0) << dry.out;
}

// The prefix makes this suite "Rules/KeepAndBackups", which keeps it apart from the plain TEST
// below that uses the same name without a fixture class.
INSTANTIATE_TEST_SUITE_P(Rules, KeepAndBackups, ::testing::ValuesIn(sweep_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole report of both runs, in listing order: kept lines only in the
// dry run, backups beside their files.
TEST(KeepAndBackups, DryRunShowsKeptLinesAndTheRealRunDoesNot)
{
    fixture_tree t;
    // MyMod is installed, so its backup is no orphan: it appears in neither report and must still
    // be there at the end.
    t.host({"MyMod"}, {sv + "Base_X.lua", sv + "Base_X.lua.bak", sv + "Gone.lua", sv + "Gone.lua.bak",
                       sv + "MyMod.lua.bak"});
    const std::string head = report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A1...\n";

    // The dry run has to come first, because both runs share this tree and the real one removes
    // the Gone files that the dry run must list.
    run_result dry = run_tool(t.root(), {"-n", "-b", "-k", "base_*"});
    EXPECT_EQ(dry.out, with_root(head + "{root}/" + sv + "Base_X.lua kept.\n{root}/" + sv +
                                     "Base_X.lua.bak kept.\n{root}/" + sv + "Gone.lua would be deleted.\n{root}/" +
                                     sv + "Gone.lua.bak would be deleted.\n2 files would be deleted.\n2 files kept.\n",
                                 t.root()));

    // The same options without -n. The two kept lines disappear, yet the closing count of kept
    // files stays.
    run_result real = run_tool(t.root(), {"-b", "-k", "base_*"});
    EXPECT_EQ(real.out, with_root(head + "{root}/" + sv + "Gone.lua deleted.\n{root}/" + sv +
                                      "Gone.lua.bak deleted.\n2 files deleted.\n2 files kept.\n",
                                  t.root()));
    EXPECT_EQ(real.err, "");
    EXPECT_EQ(real.status, 0);
    // Checks the disk and not just the report: the two files the pattern spared and the installed
    // add-on's backup are all that is left.
    EXPECT_EQ(t.files(), (std::set<std::string>{sv + "Base_X.lua", sv + "Base_X.lua.bak", sv + "MyMod.lua.bak"}));
}

} // namespace
