#include "e2e_cases.h"

#include <gtest/gtest.h>

namespace {

const std::string& banner = report_banner;
const std::string sv = "WTF/Account/A/SavedVariables/";

// A directory of 254 characters, and the chain of 16 of them below an
// account, the first of which Windows cannot walk and the last of which
// POSIX cannot: each platform measures the walk's "<directory>/*" on the path
// relative to the installation, "./wtf/account/A/...", against its own limit.
const std::string long_name(254, 'd');
std::string chain_of(int levels)
{
    std::string chain = long_name;
    for (int i = 1; i < levels; ++i)
        chain += "/" + long_name;
    return chain;
}

std::vector<run_case> make_cases()
{
    return {
        {"RoadOfOneFile",
         {{"MyMod"}, {"WTF/Account/A1/Group/Member/SavedVariables/OldMod.lua",
                       "WTF/Account/A1/Group/Member/SavedVariables/MyMod.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A1...\n"
                  "{root}/WTF/Account/A1/Group/Member/SavedVariables/OldMod.lua deleted.\n1 files deleted.\n",
         "", 0},
        {"AddonsDirectoryMissing", {.files = {sv + "Old.lua"}, .host = false}, {}, no_fault{}, "",
         "Cannot find addons directory\n", 1},
        {"BothDirectoriesMissingNamesOnlyAddons", {.host = false}, {}, no_fault{}, "", "Cannot find addons directory\n", 1},
        {"AccountDirectoryMissing",
         {.files = {"WTF/x.lua"}, .dirs = {"Interface/AddOns/MyMod"}, .host = false},
         {}, no_fault{},
         "", "Cannot find account data directory\n", 1},
        {"FileNamedLikeTheAddonsDirectoryIsMissing",
         {.files = {"Interface/AddOns", sv + "Old.lua"}, .host = false},
         {}, no_fault{},
         "", "Cannot find addons directory\n", 1},
        // The empty add-ons folder would stop the run later; the missing
        // account directory stops it first.
        {"FileNamedLikeTheAccountDirectoryIsMissing",
         {.files = {"WTF/Account"}, .dirs = {"Interface/AddOns"}, .host = false},
         {}, no_fault{},
         "", "Cannot find account data directory\n", 1},
        {"LowerCaseConstantDirectoriesAreFoundToo",
         {.files = {"wtf/account/A/savedvariables/Old.lua", "wtf/account/A/savedvariables/keep.lua"},
          .dirs = {"interface/addons/Keep"},
          .host = false},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/wtf/account/A/savedvariables/Old.lua deleted.\n1 files deleted.\n",
         "", 0},
        // Which spelling the host uses cannot be known: an empty
        // "Interface/addons" beside the real one would empty the index. Both
        // platforms list both spellings of a directory on a case-sensitive
        // disk, and name them relative to the installation.
        {"TwoSpellingsOfTheAddonsDirectoryStopTheRun",
         {{"Real"}, {sv + "Old.lua"}, {"Interface/addons"}},
         {}, no_fault{},
         "", "Ambiguous addons directory: Interface/AddOns, Interface/addons\n", 1},
        {"TwoSpellingsOfItsParentStopTheRunToo",
         {{"Keep"}, {sv + "Keep.lua"}, {"interface/addons"}},
         {}, no_fault{},
         "", "Ambiguous addons directory: Interface, interface\n", 1},
        {"TwoSpellingsOfTheAccountDirectoryStopTheRun",
         {{"Keep"}, {sv + "Old.lua", "WTF/account/B/SavedVariables/Old.lua"}},
         {}, no_fault{},
         "", "Ambiguous account data directory: WTF/Account, WTF/account\n", 1},
        // With no add-on at all every file is an orphan: an emptied or
        // freshly made add-ons folder must not empty every account. A loose
        // file and a dot-folder there are no add-ons.
        {"NoAddonsInstalledDeletesNothing",
         {{}, {sv + "Settings.lua", "Interface/AddOns/Loose.lua"}, {"Interface/AddOns/.git"}},
         {}, no_fault{},
         banner + "0 addons found.\n", "No addons installed, nothing deleted\n", 1},
        {"LetterCaseOfFileAndFolderDoesNotMatter",
         {{"MyMod", "lower", "UPPER"}, {sv + "mymod.lua", sv + "MYMOD.LUA", sv + "Lower.Lua", sv + "upper.lua"}},
         {}, no_fault{},
         banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0},
        // Windows matches names without regard to case, beyond ASCII too,
        // but a Linux directory may hold both spellings: each is its own
        // file, deleted and reported once, and one's deletion is not
        // mistaken for the other's.
        {"OnlyAsciiLettersAreFoldedEachSpellingIsItsOwnFile",
         {{"Caf\xc3\xa9"}, {sv + "caf\xc3\xa9.lua", sv + "Caf\xc3\x89.lua", sv + "Old.lua", sv + "OLD.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/Caf\xc3\x89.lua deleted.\n"
                  "{root}/WTF/Account/A/SavedVariables/OLD.lua deleted.\n"
                  "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n3 files deleted.\n",
         "", 0},
        {"WholeNameMatchesOnly",
         {{"MyMod2", "MyMo"}, {sv + "MyMod.lua", sv + ".lua", sv + "Other.lua"}},
         {}, no_fault{},
         banner + "2 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/.lua deleted.\n"
                  "{root}/WTF/Account/A/SavedVariables/MyMod.lua deleted.\n"
                  "{root}/WTF/Account/A/SavedVariables/Other.lua deleted.\n3 files deleted.\n",
         "", 0},
        // A file, a dot-folder and a link to a file are not add-on folders;
        // a link to a folder is (under Wine: attributes 0x410; a link to a
        // file looks like a file there, which comes to the same).
        {"WhatIsNotAnAddon",
         {{".Hidden", "Real", "Target"},
          {"Interface/AddOns/Loose", "Elsewhere/file", sv + "Loose.lua", sv + ".Hidden.lua", sv + "Linked.lua",
           sv + "FileLink.lua", sv + "Real.lua"},
          {},
          {{"../../Elsewhere", "Interface/AddOns/Linked"}, {"../../Elsewhere/file", "Interface/AddOns/FileLink"}}},
         {}, no_fault{},
         banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/.Hidden.lua deleted.\n"
                  "{root}/WTF/Account/A/SavedVariables/FileLink.lua deleted.\n"
                  "{root}/WTF/Account/A/SavedVariables/Loose.lua deleted.\n3 files deleted.\n",
         "", 0},
        {"EveryDepthAndSpellingIsSweptLookAlikesAreWalked",
         {{"Installed"},
          {"WTF/Account/A/SAVEDVARIABLES/a.lua", "WTF/Account/A/x/savedvariables/b.lua",
           "WTF/Account/A/x/y/z/w/SavedVariables/c.lua", "WTF/Account/A/SavedVariables2/d.lua",
           "WTF/Account/A/OldSavedVariables/e.lua", "WTF/Account/A/SavedVariables2/SavedVariables/f.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SAVEDVARIABLES/a.lua deleted.\n"
                  "{root}/WTF/Account/A/SavedVariables2/SavedVariables/f.lua deleted.\n"
                  "{root}/WTF/Account/A/x/savedvariables/b.lua deleted.\n"
                  "{root}/WTF/Account/A/x/y/z/w/SavedVariables/c.lua deleted.\n4 files deleted.\n",
         "", 0},
        {"NothingBelowASavedVariablesDirectoryIsVisited",
         {{"Installed"}, {sv + "Inner/SavedVariables/x.lua", sv + "Dir.lua/y.lua", "WTF/Account/A/.dot/SavedVariables/z.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n0 files deleted.\n", "", 0},
        {"AnAccountNamedSavedVariablesIsWalked",
         {{"Installed"}, {"WTF/Account/SavedVariables/Old.lua", "WTF/Account/SavedVariables/SavedVariables/Old.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: SavedVariables...\n"
                  "{root}/WTF/Account/SavedVariables/SavedVariables/Old.lua deleted.\n1 files deleted.\n",
         "", 0},
        // Only names ending in ".lua" are looked at, and only in a
        // saved-variables directory. Windows' "*.lua" also matches a name
        // whose 8.3 short name ends in ".LUA" (measured under Wine:
        // "Old.luac" is OLD~~K2E.LUA, "x.luabak" X~~~~FFX.LUA).
        {"FilesThatAreNeverTouched",
         {{"Installed"},
          {sv + "Old.luac", sv + "x.luabak", sv + "Old.lua.bak", sv + "Old", sv + "Long name, not 8.3.lua",
           "WTF/Account/A/Old.lua", "WTF/Account/Old.lua", "WTF/Account/A/Misc/Old.lua", "Interface/AddOns/Old.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/Long name, not 8.3.lua deleted.\n1 files deleted.\n",
         "", 0},
        // Accounts in the tool's own sorted order, whatever the disk's; a
        // loose file and a dot-folder are no account.
        {"AccountsInListingOrderCountAccumulates",
         {{"Keep"},
          {"WTF/Account/b/SavedVariables/x.lua", sv + "y.lua", sv + "Keep.lua", "WTF/Account/C d%s/SavedVariables/z.lua",
           "WTF/Account/loose.lua", "WTF/Account/.hidden/SavedVariables/h.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/y.lua deleted.\n\nProcessing account: b...\n"
                  "{root}/WTF/Account/b/SavedVariables/x.lua deleted.\n\nProcessing account: C d%s...\n"
                  "{root}/WTF/Account/C d%s/SavedVariables/z.lua deleted.\n3 files deleted.\n",
         "", 0},
        {"NoAccountFolders",
         {{"A"}, {"WTF/Account/loose.lua", "WTF/Account/.cache/SavedVariables/x.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n0 files deleted.\n", "", 0},
        // A linked account folder, linked directories below an account and a
        // link to a folder named like a saved-variables file: not walked, not
        // swept, no account. (Wine shows a link to a directory as attributes
        // 0x410 without a reparse tag. Links to files differ between the
        // platforms: the native runner has its own case.)
        {"LinkedDirectoriesAreNotFollowed",
         {{"Installed"},
          {"Outside/SavedVariables/out.lua", "Outside/deep/SavedVariables/out.lua",
           "WTF/Account/A/Real/SavedVariables/in.lua"},
          {},
          {{"../../../Outside", "WTF/Account/A/ToOutside"},
           {"../../../Outside/SavedVariables", "WTF/Account/A/SavedVariables"},
           {"..", "WTF/Account/A/Real/Loop"},
           {"../../Outside", "WTF/Account/LinkedAccount"},
           {"../../../../../Outside", "WTF/Account/A/Real/SavedVariables/DirLink.lua"}}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/Real/SavedVariables/in.lua deleted.\n1 files deleted.\n",
         "", 0},
        // Names in UTF-8 are reached and printed as they are. On Windows the
        // tool's UTF-8 code page is what makes it so: without it these names
        // reach the tool as "???" and are never opened. "J\xc3\xb6rg" is in
        // the legacy Western code page, the Cyrillic names are not.
        {"NamesOutsideTheLegacyCodePageAreReached",
         {{"\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0"},
          {"WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua", "WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/Old.lua",
           "WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0.lua",
           "WTF/Account/A/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/SavedVariables/"
           "\xd0\x95\xd1\x89\xd1\x91.lua"}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n"
                  "\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0/SavedVariables/"
                  "\xd0\x95\xd1\x89\xd1\x91.lua deleted.\n"
                  "\nProcessing account: J\xc3\xb6rg...\n"
                  "{root}/WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua deleted.\n"
                  "\nProcessing account: \xd0\x96\xd1\x83\xd0\xba...\n"
                  "{root}/WTF/Account/\xd0\x96\xd1\x83\xd0\xba/SavedVariables/Old.lua deleted.\n3 files deleted.\n",
         "", 0},
        // Add-on folders named "Mod.", "Trail " and "Back\\slash" are
        // installed add-ons, and their files stay: on POSIX they are names
        // like any other; on Windows they cannot be put in a path (it would
        // read them as other names), so the tool never does, but still
        // counts them.
        {"AddonFoldersWithUnusableNamesStayInstalled",
         {{"Mod.", "Trail ", "Back\\slash"}, {sv + "Mod..lua", sv + "Trail .lua", sv + "Back\\slash.lua", sv + "Gone.lua"}},
         {}, no_fault{},
         banner + "3 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/Gone.lua deleted.\n1 files deleted.\n",
         "", 0},
        // An orphan the system refuses to delete (an immutable file) is
        // named with the system's reason, is not counted as deleted and
        // stays; the ordinary orphan beside it goes.
        {"OrphanThatCannotBeDeletedIsReportedAndNotCounted",
         {{"Installed"}, {sv + "Stuck.lua", sv + "Old.lua"}},
         {}, immutable_file{sv + "Stuck.lua"},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n"
                  "1 files could not be deleted.\n",
         "Cannot delete {root}/WTF/Account/A/SavedVariables/Stuck.lua: {refused}\n", 1,
         {{platform::posix, "{refused}", "Operation not permitted",
           "the system's text for the EPERM unlinkat gives for an immutable file"},
          {platform::windows, "{refused}", "The system reported the file deleted, but it is still there",
           "Wine takes the deletion of an immutable file without an error; the tool's check finds that very file "
           "still there and says so in words of its own"}}},
        // A walked directory too long to descend into is named, as every
        // other problem line names its directory, by its absolute path in
        // the disk's spelling; the rest of the run goes on.
        {"WalkedDirectoryTooLongIsNamedByItsAbsolutePath",
         {{"Installed"}, {sv + "Old.lua"}},
         {}, deep_chain{"WTF/Account/A", long_name, 16},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n"
                  "1 directories skipped.\n",
         "Path too long, skipped: {root}/WTF/Account/A/{too deep}\n", 1,
         {{platform::posix, "{too deep}", chain_of(16),
           "PATH_MAX (4096) leaves room for 15 levels of the chain: the 16th is the first whose \"/*\" does not fit"},
          {platform::windows, "{too deep}", chain_of(1),
           "MAX_PATH (260) leaves room for none of them: the first is already too long to walk"}}},
        {"DryRunAsksForNoDeletion",
         {{"Keep"}, {sv + "Old.lua"}},
         {"-n"}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/SavedVariables/Old.lua would be deleted.\n1 files would be deleted.\n",
         "", 0},
        // An account pattern that matches nothing stops the run before any
        // account is walked.
        {"UnmatchedAccountPatternWalksNoAccount",
         {{"Keep"}, {sv + "Old.lua"}},
         {"-a", "Z*"}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n", "No account matches Z*\n", 1, {}, {},
         {"WTF/Account/A"}},
        // Links to files differ between the platforms: the native build
        // removes the link and never its target.
        {"LinksAreNotFollowed",
         {{"Installed"},
          {"Outside/SavedVariables/out.lua", "WTF/Account/A/Real/SavedVariables/in.lua", "Outside/target.lua"},
          {},
          {{"../../../Outside", "WTF/Account/A/ToOutside"},
           {"../../../Outside/SavedVariables", "WTF/Account/A/SavedVariables"},
           {"..", "WTF/Account/A/Real/Loop"},
           {"../../Outside", "WTF/Account/LinkedAccount"},
           {"../../../../../Outside/target.lua", "WTF/Account/A/Real/SavedVariables/FileLink.lua"},
           {"../../../../../Outside", "WTF/Account/A/Real/SavedVariables/DirLink.lua"}}},
         {}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n"
                  "{root}/WTF/Account/A/Real/SavedVariables/FileLink.lua deleted.\n"
                  "{root}/WTF/Account/A/Real/SavedVariables/in.lua deleted.\n2 files deleted.\n",
         "", 0, {}, {}, {},
         {{runner::wine, "Wine shows a link to a file as the file itself, so its deletion cannot promise to spare the "
                         "target (see CONTRIBUTING.md, \"Windows and Wine\")"}}},
        // '?' is one character, a whole UTF-8 sequence, in both kinds of
        // pattern: "Caf?" keeps Caf\xc3\xa9.lua and "J?rg" selects J\xc3\xb6rg.
        {"QuestionMarkIsOneUtf8CharacterInKeepAndAccountPatterns",
         {{"Installed"},
          {"WTF/Account/J\xc3\xb6rg/SavedVariables/Caf\xc3\xa9.lua", "WTF/Account/J\xc3\xb6rg/SavedVariables/Caf\xc3\xa9s.lua",
           "WTF/Account/Jrg/SavedVariables/Old.lua"}},
         {"-k", "caf?", "-a", "J?rg"}, no_fault{},
         banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: J\xc3\xb6rg...\n"
                  "{root}/WTF/Account/J\xc3\xb6rg/SavedVariables/Caf\xc3\xa9s.lua deleted.\n"
                  "1 files deleted.\n1 files kept.\n",
         "", 0},
    };
}

} // namespace

const std::vector<run_case>& e2e_cases()
{
    static const std::vector<run_case> cases = make_cases();
    return cases;
}

namespace {

const std::string app_sv = "App/WTF/Account/A/SavedVariables/";
const std::set<std::string> app_files = {app_sv + "Keep.lua", app_sv + "Old.lua"};

std::set<std::string> app_files_in(std::initializer_list<const char*> folders)
{
    std::set<std::string> files;
    for (const char* folder : folders) {
        for (const std::string& f : app_files)
            files.insert(folder + f.substr(3));
    }
    return files;
}

std::vector<prompt_place_case> make_prompt_place_cases()
{
    const std::string app_dry = banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n{root}/" +
                                app_sv + "Old.lua would be deleted.\n1 files would be deleted.\n";
    const std::string app_yes = app_dry + "{root}/" + app_sv + "Old.lua deleted.\n1 files deleted.\n";
    const std::string app_moved = "Installation {root}/App is no longer the directory that was shown; nothing deleted\n";
    const std::string remake = "rm -rf '{root}/App' && mkdir -p '{root}/App/Interface/AddOns/Keep' '{root}/" + app_sv +
                               "' && touch '{root}/" + app_sv + "Keep.lua' '{root}/" + app_sv + "Old.lua'";
    // The same for the installation App/App, below App.
    auto in_nested = [](std::string text) {
        for (std::size_t at = text.find("{root}/App"); at != std::string::npos; at = text.find("{root}/App", at + 14))
            text.replace(at, 10, "{root}/App/App");
        return text;
    };
    std::set<std::string> parent_made_a_file = app_files_in({"App.old", "App.old/App"});
    parent_made_a_file.insert("App");
    return {
        {"Relative", "", "App", false, "", app_yes, "", 0},
        {"DotSlash", "", "./App", false, "", app_yes, "", 0},
        {"DotDot", "App/WTF", "..", false, "", app_yes, "", 0},
        {"NestedInstallation", "", "App", true, "", app_yes, "", 0},
        {"NestedDotSlash", "", "./App", true, "", app_yes, "", 0},
        {"Absolute", "", "{root}/App", true, "", app_yes, "", 0},
        {"MovedWhileItWaited", "", "App", false, "mv '{root}/App' '{root}/App.old'", app_dry, app_moved, 1,
         app_files_in({"App.old"})},
        {"ReplacedByACopyWhileItWaited", "", "App", false, "mv '{root}/App' '{root}/App.old' && cp -a '{root}/App.old' '{root}/App'",
         app_dry, app_moved, 1, app_files_in({"App", "App.old"})},
        {"MadeAnewWhileItWaited", "", "{root}/App", false, remake, app_dry, app_moved, 1, app_files_in({"App"})},
        // The path then ends at a file on its way: moved too, not a
        // failure to read.
        {"ParentReplacedByAFileWhileItWaited", "", "App/App", true, "mv '{root}/App' '{root}/App.old' && touch '{root}/App'",
         in_nested(app_dry), in_nested(app_moved), 1, parent_made_a_file},
    };
}

} // namespace

void make_prompt_place(const fixture_tree& t, bool nested)
{
    t.dir("App/Interface/AddOns/Keep");
    for (const std::string& f : app_files)
        t.file(f);
    if (nested) {
        t.dir("App/App/Interface/AddOns/Keep");
        for (const std::string& f : app_files)
            t.file("App/" + f);
    }
}

const std::vector<prompt_place_case>& prompt_place_cases()
{
    static const std::vector<prompt_place_case> cases = make_prompt_place_cases();
    return cases;
}

void expect_prompt_place_run(const prompt_place_case& c, const disk_form& form)
{
    fixture_tree t;
    make_prompt_place(t, c.nested);
    std::set<std::string> expected_left = t.files();
    for (const std::string& gone : reported_deleted(c.out))
        ASSERT_EQ(expected_left.erase(gone), 1u) << gone << " is not in the fixture";
    const std::string root = form.root(t);

    run_result r = run_tool_answering(
        c.start.empty() ? t.root() : t.path(c.start), {"-i", in_form(c.directory, root, form.separator)},
        "y" + form.line_end,
        [&](int) {
            if (!c.while_waiting.empty())
                ASSERT_EQ(shell(with_root(c.while_waiting, t.root())), 0);
        },
        form.options);

    EXPECT_EQ(r.out, in_form(c.out, root, form.separator));
    EXPECT_EQ(r.err, prompt_place_question + in_form(c.err, root, form.separator));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(t.files(), c.files_after.empty() ? expected_left : c.files_after);
}

namespace {

const std::string swap_a_old = "WTF/Account/A/SavedVariables/Old.lua";
const std::string swap_b_deep_old = "WTF/Account/B/Realm/Char/SavedVariables/Old.lua";
const std::string swap_b_old = "WTF/Account/B/SavedVariables/Old.lua";
const std::set<std::string> swap_files = {
    "WTF/Account/A/SavedVariables/Keep.lua", swap_a_old, "WTF/Account/B/Realm/Char/SavedVariables/Keep.lua",
    swap_b_deep_old, swap_b_old, "WTF/Account/C/SavedVariables/Keep.lua"};

// The files of the installation after the folder rel was moved to Aside
// and a copy of it put in its place (spelled copy, which may differ in
// case), with those named gone removed.
std::set<std::string> swapped(const std::string& rel, const std::string& copy, const std::set<std::string>& gone)
{
    std::set<std::string> after;
    for (const std::string& f : swap_files) {
        if (gone.count(f) != 0)
            continue;
        if (f.compare(0, rel.size() + 1, rel + "/") != 0) {
            after.insert(f);
            continue;
        }
        after.insert("Aside" + f.substr(rel.size()));
        after.insert(copy + f.substr(rel.size()));
    }
    return after;
}

std::set<std::string> without(const std::set<std::string>& gone)
{
    std::set<std::string> after;
    for (const std::string& f : swap_files) {
        if (gone.count(f) == 0)
            after.insert(f);
    }
    return after;
}

// A shell command that moves the folder rel aside and puts a copy of it,
// spelled copy, in its place.
std::string replace_by_copy(const std::string& rel, const std::string& copy)
{
    return "mv '{root}/" + rel + "' '{root}/Aside' && cp -a '{root}/Aside' '{root}/" + copy + "'";
}

std::string left_line(const std::string& rel)
{
    return "Directory {root}/" + rel + " is no longer the one that was shown; its files were left\n";
}

std::string deleted(const std::string& rel)
{
    return "{root}/" + rel + " deleted.\n";
}

std::vector<prompt_swap_case> make_prompt_swap_cases()
{
    const std::string a = "WTF/Account/A";
    const std::string b_sv = "WTF/Account/B/SavedVariables";
    const std::string b_deep_sv = "WTF/Account/B/Realm/Char/SavedVariables";
    const std::string b_realm = "WTF/Account/B/Realm";
    const std::string all = deleted(swap_a_old) + deleted(swap_b_deep_old) + deleted(swap_b_old) + "3 files deleted.\n";
    return {
        {"WtfReplacedByACopy", replace_by_copy("WTF", "WTF"), "0 files deleted.\n1 directories skipped.\n",
         left_line("WTF"), 1, swapped("WTF", "WTF", {})},
        // The host finds its folders without regard to case: a copy spelled
        // otherwise is still where the dry run's folder was.
        {"WtfReplacedByACopySpelledOtherwise", replace_by_copy("WTF", "wtf"), "0 files deleted.\n1 directories skipped.\n",
         left_line("wtf"), 1, swapped("WTF", "wtf", {})},
        {"AccountDataDirectoryReplacedByACopy", replace_by_copy("WTF/Account", "WTF/Account"),
         "0 files deleted.\n1 directories skipped.\n", left_line("WTF/Account"), 1,
         swapped("WTF/Account", "WTF/Account", {})},
        {"OneAccountReplacedTheOtherDeleted", replace_by_copy(a, a),
         deleted(swap_b_deep_old) + deleted(swap_b_old) + "2 files deleted.\n1 directories skipped.\n", left_line(a), 1,
         swapped(a, a, {swap_b_deep_old, swap_b_old})},
        {"SavedVariablesFolderReplaced", replace_by_copy(b_sv, b_sv),
         deleted(swap_a_old) + deleted(swap_b_deep_old) + "2 files deleted.\n1 directories skipped.\n", left_line(b_sv), 1,
         swapped(b_sv, b_sv, {swap_a_old, swap_b_deep_old})},
        {"NestedSavedVariablesFolderReplaced", replace_by_copy(b_deep_sv, b_deep_sv),
         deleted(swap_a_old) + deleted(swap_b_old) + "2 files deleted.\n1 directories skipped.\n", left_line(b_deep_sv), 1,
         swapped(b_deep_sv, b_deep_sv, {swap_a_old, swap_b_old})},
        // Only the highest folder that changed is named: everything in the
        // copy is new too.
        {"FolderOnTheWayReplaced", replace_by_copy(b_realm, b_realm),
         deleted(swap_a_old) + deleted(swap_b_old) + "2 files deleted.\n1 directories skipped.\n", left_line(b_realm), 1,
         swapped(b_realm, b_realm, {swap_a_old, swap_b_old})},
        // C showed no file: nothing of it was to go.
        {"FolderWithNothingShownReplaced", replace_by_copy("WTF/Account/C", "WTF/Account/C"), all, "", 0,
         swapped("WTF/Account/C", "WTF/Account/C", {swap_a_old, swap_b_deep_old, swap_b_old})},
        {"FileSimplyGone", "rm '{root}/" + swap_a_old + "'", deleted(swap_b_deep_old) + deleted(swap_b_old) +
         "2 files deleted.\n", "", 0, without({swap_a_old, swap_b_deep_old, swap_b_old})},
        {"FolderSimplyGone", "rm -r '{root}/" + a + "'", deleted(swap_b_deep_old) + deleted(swap_b_old) +
         "2 files deleted.\n", "", 0,
         without({"WTF/Account/A/SavedVariables/Keep.lua", swap_a_old, swap_b_deep_old, swap_b_old})},
    };
}

} // namespace

void make_prompt_swap(const fixture_tree& t)
{
    t.dir("Interface/AddOns/Keep");
    for (const std::string& f : swap_files)
        t.file(f);
}

const std::string& prompt_swap_dry_run()
{
    static const std::string dry =
        banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n{root}/" + swap_a_old +
        " would be deleted.\n\nProcessing account: B...\n{root}/" + swap_b_deep_old + " would be deleted.\n{root}/" +
        swap_b_old + " would be deleted.\n\nProcessing account: C...\n3 files would be deleted.\n";
    return dry;
}

const std::vector<prompt_swap_case>& prompt_swap_cases()
{
    static const std::vector<prompt_swap_case> cases = make_prompt_swap_cases();
    return cases;
}
