// Account selection (-a), the quiet mode (-q) and the summary's counts, as a
// table of command lines over one installation, for every runner
// (e2e_cases.h).

#include "e2e_cases.h"

#include <set>
#include <string>
#include <vector>

namespace {

const std::string head = report_banner + "2 addons found.\nSearching for accounts...\n";

// Four accounts, in listing order Alice, Bob, Test1, Test2, and beside them
// what is no account: a plain file "SavedVariables", a link "BobLink" to
// Bob's folder and a folder ".Bobby"; a built-in
// module's file (Base_Options.lua) for keep rules. Problems are added by the
// cases that need them: "Alice/Broken" is a directory whose listing the
// fault library breaks, "Bob/Locked" one made immutable.
case_tree accounts_installation(std::vector<std::string> more_files = {})
{
    std::vector<std::string> files = {"WTF/Account/Alice/SavedVariables/Old.lua", "WTF/Account/Alice/SavedVariables/Keep.lua",
                                      "WTF/Account/Alice/SavedVariables/Base_Options.lua",
                                      "WTF/Account/Bob/SavedVariables/Leftover.lua", "WTF/Account/Test1/SavedVariables/T.lua",
                                      "WTF/Account/Test2/SavedVariables/T.lua", "WTF/Account/SavedVariables",
                                      "WTF/Account/.Bobby/SavedVariables/Old.lua"};
    files.insert(files.end(), more_files.begin(), more_files.end());
    return {{"Keep", "Base_Core"}, files, {}, {{"Bob", "WTF/Account/BobLink"}}};
}

std::string alice(const std::string& verb = "deleted")
{
    return "\nProcessing account: Alice...\n{root}/WTF/Account/Alice/SavedVariables/Base_Options.lua " + verb +
           ".\n{root}/WTF/Account/Alice/SavedVariables/Old.lua " + verb + ".\n";
}
const std::string bob = "\nProcessing account: Bob...\n{root}/WTF/Account/Bob/SavedVariables/Leftover.lua deleted.\n";
const std::string tests =
    "\nProcessing account: Test1...\n{root}/WTF/Account/Test1/SavedVariables/T.lua deleted.\n"
    "\nProcessing account: Test2...\n{root}/WTF/Account/Test2/SavedVariables/T.lua deleted.\n";

// A row of the table below: a command line over the installation above.
struct selection_row {
    const char* name;
    std::vector<std::string> args;
    // Expected streams; "{root}" stands for the fixture's absolute path.
    std::string out;
    std::string err;
    int status;
    // Files that must be gone afterwards, relative to WTF/Account.
    std::set<std::string> gone;
    // More files of the installation, relative to it.
    std::vector<std::string> more_files = {};
};

const selection_row selection_rows[] = {
    {"EveryAccountWithoutAPattern", {}, head + alice() + bob + tests + "5 files deleted.\n", "", 0,
     {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua", "Bob/SavedVariables/Leftover.lua",
      "Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    {"OneAccountByName", {"-a", "Alice"}, head + alice() + "2 files deleted.\n", "", 0,
     {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua"}},
    {"NameInAnotherLetterCase", {"--account", "bOB"}, head + bob + "1 files deleted.\n", "", 0,
     {"Bob/SavedVariables/Leftover.lua"}},
    {"PatternMatchesSeveral", {"--account=test?"}, head + tests + "2 files deleted.\n", "", 0,
     {"Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    {"RepeatedPatternsInListingOrder", {"-a", "Bob", "-a", "alice"}, head + alice() + bob + "3 files deleted.\n", "",
     0, {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua", "Bob/SavedVariables/Leftover.lua"}},
    {"OverlappingPatternsProcessAnAccountOnce", {"-a", "T*", "-a", "Test1"}, head + tests + "2 files deleted.\n", "",
     0, {"Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    // Most likely a typo: nothing is deleted, not even for the patterns
    // that do match.
    {"PatternMatchingNothingStopsBeforeAnyDeletion",
     {"-a", "Alice", "-a", "Nobody", "--account=Zed*"},
     head,
     "No account matches Nobody\nNo account matches Zed*\n",
     1,
     {}},
    {"PatternMatchingOnlyAFileStopsToo", {"-a", "SavedVariables"}, head, "No account matches SavedVariables\n", 1, {}},
    // A folder right there that the walk does not take for an account: the
    // line says why.
    {"PatternMatchingOnlyALinkSaysSo", {"-a", "BOBLINK"}, head,
     "No account matches BOBLINK: it matches only linked folders, which varsweep does not follow\n", 1, {}},
    {"PatternMatchingOnlyADotFolderSaysSo", {"-a", ".b*"}, head,
     "No account matches .b*: it matches only folders whose name begins with a dot, which varsweep does not walk\n",
     1, {}},
    {"PatternMatchingOnlyALinkAndADotFolderSaysSo", {"-a", "*bob?*"}, head,
     "No account matches *bob?*: it matches only linked folders and folders whose name begins with a dot, which "
     "varsweep does not walk\n",
     1, {}},
    {"PatternMatchingAnAccountAndALinkProcessesTheAccount", {"-a", "bob*"},
     head + bob + "1 files deleted.\n", "", 0, {"Bob/SavedVariables/Leftover.lua"}},
    {"QuietLeavesOutTheFileLines", {"-q"},
     head + "\nProcessing account: Alice...\n\nProcessing account: Bob...\n\nProcessing account: Test1...\n"
            "\nProcessing account: Test2...\n5 files deleted.\n",
     "", 0,
     {"Alice/SavedVariables/Old.lua", "Alice/SavedVariables/Base_Options.lua", "Bob/SavedVariables/Leftover.lua",
      "Test1/SavedVariables/T.lua", "Test2/SavedVariables/T.lua"}},
    {"QuietDryRunWithKeptFiles", {"-n", "-q", "-k", "base_*", "-a", "Alice"},
     head + "\nProcessing account: Alice...\n1 files would be deleted.\n1 files kept.\n", "", 0, {}},
    {"KeptFilesAreCountedInARealRunToo", {"-k", "Base_*", "-a", "Alice"},
     head + "\nProcessing account: Alice...\n{root}/WTF/Account/Alice/SavedVariables/Old.lua deleted.\n"
            "1 files deleted.\n1 files kept.\n",
     "", 0, {"Alice/SavedVariables/Old.lua"}},
    {"DryRunNamesTheFilesOfTheChosenAccounts", {"-n", "-a", "Alice"}, head + alice("would be deleted") +
     "2 files would be deleted.\n", "", 0, {}},
    // '?' is one character, also where it takes two bytes: an account
    // whose name holds one is matched by a pattern with '?' in its place.
    {"QuestionMarkMatchesAUtf8Character", {"-a", "J?rg"},
     head + "\nProcessing account: J\xc3\xb6rg...\n"
            "{root}/WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua deleted.\n1 files deleted.\n",
     "", 0, {"J\xc3\xb6rg/SavedVariables/Old.lua"},
     {"WTF/Account/J\xc3\xb6rg/SavedVariables/Old.lua", "WTF/Account/J\xc3\xb6\xc3\xb6rg/SavedVariables/Old.lua"}},
};

// Each row as the runners read it: the files it names gone that its report
// does not name (a quiet run's) are gone all the same.
std::vector<run_case> make_cases()
{
    std::vector<run_case> cases;
    for (const selection_row& row : selection_rows) {
        std::set<std::string> quietly_gone;
        const std::set<std::string> named = reported_deleted(row.out);
        for (const std::string& gone : row.gone) {
            if (named.count("WTF/Account/" + gone) == 0)
                quietly_gone.insert("WTF/Account/" + gone);
        }
        cases.push_back({row.name, accounts_installation(row.more_files), row.args, no_fault{}, row.out, row.err,
                         row.status, {}, quietly_gone});
    }
    return cases;
}

} // namespace

const std::vector<run_case>& selection_cases()
{
    static const std::vector<run_case> cases = make_cases();
    return cases;
}
