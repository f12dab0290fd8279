// End-to-end runs of the command line: the dry run against the real run,
// the DIRECTORY argument against starting there, and every command line
// that must be refused before anything is read or deleted.

#include "fixture.h"
#include "report_lines.h"
#include "run_case.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A1/SavedVariables/";

// An installation with a bit of everything: orphans at several depths and in
// several letter cases, installed add-ons' files, backups, look-alike
// directories, a linked directory and files outside saved-variables
// directories.
const case_tree mixed_tree = {
    {"MyMod", "Base_Core"},
    {sv + "MyMod.lua", sv + "OldMod.lua", sv + "OLDMOD.LUA.bak", sv + "Gone.Lua", sv + "Base_Core.lua",
     "WTF/Account/A1/Group/Member/SavedVariables/mymod.lua", "WTF/Account/A1/Group/Member/SavedVariables/Leftover.lua",
     "WTF/Account/B2/SAVEDVARIABLES/x.lua", "WTF/Account/B2/SavedVariables2/y.lua",
     "WTF/Account/B2/SavedVariables/Dir.lua/z.lua", "WTF/Account/B2/SavedVariables/Old.luac", "WTF/Account/loose.lua",
     "Outside/SavedVariables/out.lua"},
    {},
    {{"../../../Outside", "WTF/Account/B2/Linked"}},
};

void mixed_installation(const fixture_tree& t) { make_tree(mixed_tree, t); }

struct tree_case {
    const char* name;
    std::function<void(const fixture_tree&)> setup;
};

void PrintTo(const tree_case& c, std::ostream* os) { *os << c.name; }

const tree_case trees[] = {
    {"MixedInstallation", mixed_installation},
    {"OnlyInstalledAddonsFiles",
     [](const fixture_tree& t) { t.host({"MyMod"}, {sv + "MyMod.lua", sv + "MYMOD.lua", sv + "Old.lua.bak"}); }},
    {"LowerCaseLayout",
     [](const fixture_tree& t) {
         t.dir("interface/addons/Keep");
         t.file("wtf/account/a/savedvariables/Old.lua");
         t.file("wtf/account/a/savedvariables/keep.lua");
     }},
    {"NoAccountFolders", [](const fixture_tree& t) { t.host({"A"}, {"WTF/Account/loose.lua"}); }},
    {"AddonsDirectoryMissing", [](const fixture_tree& t) { t.file("WTF/Account/A/SavedVariables/Old.lua"); }},
    // Nothing is decided with no add-on installed, in a dry run as in a
    // real one.
    {"NoAddonsInstalled", [](const fixture_tree& t) { t.host({}, {"WTF/Account/A/SavedVariables/Old.lua"}); }},
};

class DryRun : public ::testing::TestWithParam<tree_case> {};

TEST_P(DryRun, ForetellsTheRealRunAndTouchesNothing)
{
    fixture_tree t;
    GetParam().setup(t);
    run_result dry = expect_dry_run_foretells_real_run(t);
    // A dry run never claims a deletion.
    std::istringstream lines(dry.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() >= 9 && line.compare(line.size() - 9, 9, " deleted.") == 0)
            EXPECT_EQ(line.compare(line.size() - 18, 18, " would be deleted."), 0) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, DryRun, ::testing::ValuesIn(trees),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DryRun, ReportsExactlyAsARealRunWouldButForTheWording)
{
    fixture_tree t;
    t.host({"MyMod"}, {sv + "MyMod.lua", sv + "OldMod.lua", "WTF/Account/A1/x/SavedVariables/Gone.lua"});
    run_result r = run_tool(t.root(), {"-n"});
    EXPECT_EQ(r.out, with_root(report_banner + "1 addons found.\nSearching for accounts...\n\n"
                                               "Processing account: A1...\n"
                                               "{root}/WTF/Account/A1/SavedVariables/OldMod.lua would be deleted.\n"
                                               "{root}/WTF/Account/A1/x/SavedVariables/Gone.lua would be deleted.\n"
                                               "2 files would be deleted.\n",
                               t.root()));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(DryRun, EverySpellingAndRepetitionIsTheSameDryRun)
{
    fixture_tree t;
    mixed_installation(t);
    std::map<std::string, std::string> before = snapshot(t.root());
    run_result first = run_tool(t.root(), {"-n"});
    const std::vector<std::vector<std::string>> spellings = {
        {"--dry-run"}, {"-n", "-n"}, {"--dry-run", "-n", "--dry-run"}, {"-n", "."}, {"-n", "--", "."}};
    for (const auto& args : spellings) {
        run_result r = run_tool(t.root(), args);
        EXPECT_EQ(r.out, first.out) << args[0];
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(snapshot(t.root()), before);
}

// The one thing a dry run cannot know: whether the deletion itself will work.
TEST(DryRun, CannotForetellAFileThatRefusesDeletion)
{
    if (lacks_root("chattr +i"))
        return;
    fixture_tree t;
    t.host({"Installed"}, {sv + "Stuck.lua", sv + "Old.lua"});
    if (shell("chattr +i '" + t.path(sv + "Stuck.lua") + "' 2>/dev/null") != 0)
        return machine_refuses("this file system cannot make a file immutable");
    run_result dry = run_tool(t.root(), {"-n"});
    run_result real = run_tool(t.root());
    shell("chattr -i '" + t.path(sv + "Stuck.lua") + "'");
    EXPECT_EQ(reported(dry.out, t.root(), " would be deleted."),
              (std::set<std::string>{sv + "Old.lua", sv + "Stuck.lua"}));
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(reported(real.out, t.root(), " deleted."), std::set<std::string>{sv + "Old.lua"});
    EXPECT_EQ(real.err, "Cannot delete " + t.path(sv + "Stuck.lua") + ": Operation not permitted\n");
    EXPECT_EQ(real.status, 1);
}

// Where the tool is started and what it is told, given the fixture's root.
struct directory_case {
    const char* name;
    std::function<std::string(const fixture_tree&)> cwd;
    std::function<std::vector<std::string>(const fixture_tree&)> args;
};

void PrintTo(const directory_case& c, std::ostream* os) { *os << c.name; }

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string base_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

const directory_case directory_cases[] = {
    {"AbsolutePath", [](const fixture_tree&) { return std::string("/"); },
     [](const fixture_tree& t) { return std::vector<std::string>{"-n", t.root()}; }},
    {"RelativePath", [](const fixture_tree& t) { return parent_of(t.root()); },
     [](const fixture_tree& t) { return std::vector<std::string>{"-n", base_of(t.root())}; }},
    {"TrailingSlash", [](const fixture_tree&) { return std::string("/"); },
     [](const fixture_tree& t) { return std::vector<std::string>{"-n", t.root() + "/"}; }},
    {"UpFromInside", [](const fixture_tree& t) { return t.path("WTF/Account/A1"); },
     [](const fixture_tree&) { return std::vector<std::string>{"--dry-run", "../../.."}; }},
    {"ThroughALink", [](const fixture_tree& t) { return t.root(); },
     [](const fixture_tree& t) {
         t.link(t.root(), "Self");
         return std::vector<std::string>{"-n", "Self"};
     }},
    {"OptionsInAnyOrderBeforeIt", [](const fixture_tree&) { return std::string("/"); },
     [](const fixture_tree& t) { return std::vector<std::string>{"-n", "--dry-run", "-n", "--", t.root()}; }},
};

class DirectoryArgument : public ::testing::TestWithParam<directory_case> {};

TEST_P(DirectoryArgument, ReportsAsIfStartedThere)
{
    const directory_case& c = GetParam();
    fixture_tree t;
    mixed_installation(t);
    std::vector<std::string> args = c.args(t);
    run_result there = run_tool(t.root(), {"-n"});
    std::map<std::string, std::string> before = snapshot(t.root());

    run_result r = run_tool(c.cwd(t), args);
    EXPECT_EQ(r.out, there.out);
    EXPECT_EQ(r.err, there.err);
    EXPECT_EQ(r.status, there.status);
    EXPECT_EQ(snapshot(t.root()), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, DirectoryArgument, ::testing::ValuesIn(directory_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DirectoryArgument, RealRunDeletesThereWhatADryRunThereListed)
{
    fixture_tree t;
    mixed_installation(t);
    run_result dry = run_tool(t.root(), {"-n"});
    std::set<std::string> left = t.files();
    for (const std::string& f : reported(dry.out, t.root(), " would be deleted."))
        left.erase(f);

    run_result r = run_tool("/", {t.root()});
    EXPECT_EQ(r.out, as_real_run(dry.out));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.files(), left);
}

TEST(DirectoryArgument, OneBeginningWithADashFollowsDoubleDash)
{
    fixture_tree t;
    t.dir("-inst");
    t.dir("-inst/Interface/AddOns/Keep");
    t.file("-inst/WTF/Account/A/SavedVariables/Keep.lua");
    t.file("-inst/WTF/Account/A/SavedVariables/Old.lua");
    run_result r = run_tool(t.root(), {"--", "-inst"});
    EXPECT_EQ(r.out, report_banner + "1 addons found.\nSearching for accounts...\n\nProcessing account: A...\n" +
                         t.root() + "/-inst/WTF/Account/A/SavedVariables/Old.lua deleted.\n1 files deleted.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(t.files(), std::set<std::string>{"-inst/WTF/Account/A/SavedVariables/Keep.lua"});
}

// A directory that cannot be entered stops the run before anything is read;
// the working directory, a complete installation itself, is never used
// instead.
TEST(DirectoryArgument, OneThatCannotBeEnteredStopsTheRun)
{
    if (lacks_root("an unprivileged user made with setpriv, and a locked folder read"))
        return;
    fixture_tree t;
    mixed_installation(t);
    t.file("AFile");
    t.dir("Locked/Interface/AddOns");
    t.dir("Locked/WTF/Account");
    ASSERT_EQ(shell("chmod a+rx '" + t.root() + "' && chmod a-rwx '" + t.path("Locked") + "'"), 0);
    std::map<std::string, std::string> before = snapshot(t.root());

    struct attempt {
        std::vector<std::string> args;
        std::string named;
        std::string reason;
        run_options options;
    };
    const std::vector<attempt> attempts = {
        {{"Missing"}, "Missing", "No such file or directory", {}},
        {{"-n", "Missing"}, "Missing", "No such file or directory", {}},
        {{"AFile"}, "AFile", "Not a directory", {}},
        {{"--", "-missing"}, "-missing", "No such file or directory", {}},
        {{""}, "", "No such file or directory", {}},
        // Root enters every directory; an ordinary user is what makes it fail.
        {{"Locked"}, "Locked", "Permission denied", as_nobody()},
    };
    for (const attempt& a : attempts) {
        run_result r = run_tool(t.root(), a.args, a.options);
        EXPECT_EQ(r.out, "") << a.named;
        EXPECT_EQ(r.err, "Cannot open directory " + a.named + ": " + a.reason + "\n");
        EXPECT_EQ(r.status, 1) << a.named;
    }
    EXPECT_EQ(snapshot(t.root()), before);
}

// A command line refused in the mixed installation: "varsweep: " and
// message, then the usage line, on standard error, nothing on standard
// output, status 2.
run_case refused(const char* name, std::vector<std::string> args, const std::string& message)
{
    return {name, mixed_tree, std::move(args), no_fault{}, "", "varsweep: " + message + "\n" + usage_line + try_line,
            2};
}

std::vector<run_case> make_refused_cases()
{
    return {
        refused("UnknownLongOption", {"--force"}, "unknown option: --force"),
        refused("UnknownShortOption", {"-x"}, "unknown option: -x"),
        refused("SingleDashLongOption", {"-dry-run"}, "unknown option: -dry-run"),
        // An unknown long option still refused, with the one option nearest
        // to it: one it begins, else one within two edits (a letter added,
        // left out, changed, or two side by side swapped); none when two are
        // as near, or none is near enough.
        refused("MisspeltDryRun", {"--dryrun"}, "unknown option: --dryrun (did you mean --dry-run?)"),
        refused("BeginningOfAnOption", {"--dry"}, "unknown option: --dry (did you mean --dry-run?)"),
        refused("BeginningOfTwoOptions", {"--b"}, "unknown option: --b"),
        refused("OneMoreLetterMakesItOne", {"--by"}, "unknown option: --by (did you mean --by-addon?)"),
        refused("LetterAdded", {"--jsonn"}, "unknown option: --jsonn (did you mean --json?)"),
        refused("TwoLettersAdded", {"--trashed"}, "unknown option: --trashed (did you mean --trash?)"),
        refused("LetterChanged", {"--trask"}, "unknown option: --trask (did you mean --trash?)"),
        refused("TwoLettersSwapped", {"--verison"}, "unknown option: --verison (did you mean --version?)"),
        refused("TwoSwapsAreTwoEdits", {"--rdy-rnu"}, "unknown option: --rdy-rnu (did you mean --dry-run?)"),
        refused("TwoEdits", {"--acount="}, "unknown option: --acount= (did you mean --account?)"),
        refused("ThreeEdits", {"--acunt=A"}, "unknown option: --acunt=A"),
        refused("TwoLettersChanged", {"--here"}, "unknown option: --here (did you mean --help?)"),
        // The end of an option is not near it: the edits count from the
        // start.
        refused("EndOfAnOption", {"--addons"}, "unknown option: --addons"),
        refused("NearestOfTwo", {"--hep"}, "unknown option: --hep (did you mean --help?)"),
        refused("TwoAsNear", {"--kelp"}, "unknown option: --kelp"),
        refused("ShortWordFarFromEveryOption", {"--x"}, "unknown option: --x"),
        refused("UpperCaseIsAnotherLetter", {"--JSON"}, "unknown option: --JSON"),
        // Option letters bundled, or a pattern glued to its option:
        // refused, never taken apart, saying how to write what was most
        // likely meant.
        refused("OptionsAreNotBundled", {"-nb"}, "options are not bundled: -nb (write -n -b)"),
        refused("BundleOfPatternOptions", {"-ka", "Old"}, "options are not bundled: -ka (write -k -a)"),
        refused("PatternIsNotGluedToK", {"-kOld"}, "a pattern is not glued to its option: -kOld (write -k Old)"),
        refused("GluedPatternBeginningWithADash", {"-k-x"},
                "a pattern is not glued to its option: -k-x (write --keep=-x)"),
        refused("GluedPatternAfterEquals", {"-k=Old"},
                "a pattern is not glued to its option: -k=Old (write --keep=Old)"),
        refused("SingleDashKeepIsNotKPlusPattern", {"-keep", "Old"}, "unknown option: -keep"),
        refused("SingleDashAccountIsNotAPlusPattern", {"-account", "A1"}, "unknown option: -account"),
        refused("OptionLetterAndOthers", {"-nX"}, "unknown option: -nX"),
        refused("ValueForAFlag", {"--dry-run=yes"}, "unknown option: --dry-run=yes"),
        refused("SecondDirectory", {".", "."}, "more than one directory: ."),
        refused("OptionAfterTheDirectory", {".", "-n"}, "options go before the directory: -n"),
        refused("OptionAfterAMissingDirectory", {"Missing", "--bogus"}, "options go before the directory: --bogus"),
        refused("DirectoryAfterDoubleDashAndDirectory", {"--", ".", "."}, "more than one directory: ."),
        refused("KeepWithoutPattern", {"-k"}, "option -k needs a pattern (--keep=PATTERN for one beginning with -)"),
        refused("LongKeepWithoutPattern", {"-n", "--keep"},
                "option --keep needs a pattern (--keep=PATTERN for one beginning with -)"),
        refused("KeepFollowedByAnOption", {"-k", "-n"},
                "option -k needs a pattern (--keep=PATTERN for one beginning with -)"),
        refused("EmptyPattern", {"-k", ""}, "empty keep pattern"),
        refused("EmptyPatternAfterEquals", {"--keep="}, "empty keep pattern"),
        refused("PatternLongerThanAFileName", {"--keep", std::string(256, 'a')},
                "keep pattern longer than a file name: " + std::string(256, 'a')),
        refused("BadWordAfterHelp", {"-h", "--bogus"}, "unknown option: --bogus"),
        refused("BadWordBeforeVersion", {"--bogus", "-V"}, "unknown option: --bogus"),
        refused("BadPatternAmongGoodOnes", {"-k", "A*", "-b", "--keep=", "-n"}, "empty keep pattern"),
        // A separator makes a pattern a path given in the wrong place,
        // most likely: "-n -k /path/to/App" must not run in the current
        // directory.
        refused("KeepPatternThatIsAPath", {"-n", "-k", "/path/to/App"},
                "keep pattern holds a path separator: /path/to/App"),
        refused("KeepPatternWithABackslash", {"--keep=Old\\Mod"}, "keep pattern holds a path separator: Old\\Mod"),
        refused("AccountWithoutPattern", {"-a"},
                "option -a needs a pattern (--account=PATTERN for one beginning with -)"),
        refused("AccountFollowedByAnOption", {"--account", "-n"},
                "option --account needs a pattern (--account=PATTERN for one beginning with -)"),
        refused("EmptyAccountPattern", {"--account="}, "empty account pattern"),
        refused("AccountPatternThatIsAPath", {"-a", "A1/SavedVariables"},
                "account pattern holds a path separator: A1/SavedVariables"),
        refused("AccountPatternGluedToA", {"-aA1"}, "a pattern is not glued to its option: -aA1 (write -a A1)"),
        refused("QuietIsNotBundled", {"-qn"}, "options are not bundled: -qn (write -q -n)"),
    };
}

const std::vector<run_case>& refused_cases()
{
    static const std::vector<run_case> cases = make_refused_cases();
    return cases;
}

// The native runner's checks (both streams, the status, every file left)
// and the whole tree byte for byte as it was: directories, contents, links.
class RefusedCommandLine : public ::testing::TestWithParam<run_case> {};

TEST_P(RefusedCommandLine, SaysWhyAndTouchesNothing)
{
    const run_case& c = GetParam();
    fixture_tree t;
    run_options options;
    make_on_disk(c, t, options);
    std::map<std::string, std::string> before = snapshot(t.root());

    expect_native_run_in(c, t, options);
    EXPECT_EQ(snapshot(t.root()), before);
}

INSTANTIATE_TEST_SUITE_P(Lines, RefusedCommandLine, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, PatternsOfFullFileNameLengthAreAccepted)
{
    fixture_tree t;
    mixed_installation(t);
    run_result r = run_tool(t.root(), {"-n", "-k", std::string(255, '?')});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, VersionAndHelp)
{
    fixture_tree t;
    mixed_installation(t);
    std::map<std::string, std::string> before = snapshot(t.root());

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-V"}, {"--version"}, {"-n", "-V"}, {"-V", "-h"}, {"--version", "Missing"}}) {
        run_result r = run_tool(t.root(), args);
        EXPECT_EQ(r.out, version_line) << args[0];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"-b", "--help"}, {"-h", "-V"}, {"-h", "Missing"}}) {
        run_result r = run_tool(t.root(), args);
        EXPECT_EQ(r.out.compare(0, usage_line.size(), usage_line), 0) << args[0];
        for (const char* word : {"--dry-run", "--interactive", "--quiet", "--trash", "--backups", "--by-addon",
                                 "--keep PATTERN", "--keep=PATTERN", "--account PATTERN", "--account=PATTERN",
                                 "--help", "--version", "ASCII letters", "Exit status", "128 + N"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        // Read as one text, whatever its line breaks: a dry run, the help or
        // the version whose reader went away ends with 0, or 1 after a
        // problem line; a run that deletes is not among them.
        std::string flowing = r.out;
        std::replace(flowing.begin(), flowing.end(), '\n', ' ');
        EXPECT_NE(flowing.find("wrote no problem line (a dry run, the help or the version whose reader went away "
                               "ends there with 0, or with 1 when a problem line came before);"),
                  std::string::npos)
            << r.out;
        // The Windows build's own help option and stop status are not this
        // platform's.
        for (const char* word : {"/?", "0xC000013A"})
            EXPECT_EQ(r.out.find(word), std::string::npos) << word;
        // An 80-column terminal shows every line whole.
        for (const std::string& line : lines_of(r.out))
            EXPECT_LE(line.size(), 80u) << line;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(snapshot(t.root()), before);
}

// Each long option the help lists is the one hinted at when its name is
// typed short by a letter: the hint's list of options keeps up with the
// options.
TEST(CommandLine, EveryLongOptionOfTheHelpIsHintedAt)
{
    fixture_tree t;
    std::string help = run_tool(t.root(), {"--help"}).out;
    std::set<std::string> options;
    std::regex long_option("--[a-z][a-z-]*[a-z]");
    for (auto m = std::sregex_iterator(help.begin(), help.end(), long_option); m != std::sregex_iterator(); ++m)
        options.insert(m->str());
    EXPECT_TRUE(options.contains("--dry-run")) << help;
    for (const std::string& option : options) {
        std::string typed = option.substr(0, option.size() - 1);
        run_result r = run_tool(t.root(), {typed});
        EXPECT_EQ(r.err, "varsweep: unknown option: " + typed + " (did you mean " + option + "?)\n" + usage_line +
                             try_line);
        EXPECT_EQ(r.status, 2);
    }
}

// "/?" asks for help only where that is the platform's custom; here it is a
// path like any other.
TEST(CommandLine, SlashQuestionMarkIsAPathHere)
{
    fixture_tree t;
    mixed_installation(t);
    if (std::filesystem::exists("/?"))
        GTEST_SKIP() << "this machine has a directory /?";
    run_result r = run_tool(t.root(), {"/?"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot open directory /?: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
