// Faults the tool must survive without losing data, as rows every runner
// reads (e2e_cases.h): files it cannot delete, directories it cannot read,
// listings that break part way, files that vanish under it. Every case runs
// as root in CI, so the faults are made with an unprivileged user (setpriv),
// immutable entries (chattr) or the fault library (LD_PRELOAD); the fake
// seam answers the same errors from the same descriptions.

#include "e2e_cases.h"

#include <string>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

std::vector<run_case> make_cases()
{
    return {
        {"OrphanInReadOnlyDirectoryIsKeptAndNamed",
         {{"Installed"}, {"WTF/Account/A/Locked/SavedVariables/Stuck.lua", sv + "Old.lua"}},
         {},
         unprivileged_user{{{"WTF/Account/A/Locked/SavedVariables", 0555}}},
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n{root}/" + sv +
             "Old.lua deleted.\n1 files deleted.\n1 files could not be deleted.\n",
         "Cannot delete {root}/WTF/Account/A/Locked/SavedVariables/Stuck.lua: Permission denied\n", 1},
        {"OrphanInImmutableDirectoryIsKeptAndNamed",
         {{"Installed"}, {"WTF/Account/A/Locked/SavedVariables/Stuck.lua", sv + "Old.lua"}},
         {},
         immutable_file{"WTF/Account/A/Locked/SavedVariables"},
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n{root}/" + sv +
             "Old.lua deleted.\n1 files deleted.\n1 files could not be deleted.\n",
         "Cannot delete {root}/WTF/Account/A/Locked/SavedVariables/Stuck.lua: {refused}\n", 1,
         {{platform::posix, "{refused}", "Operation not permitted",
           "the system's text for the EPERM unlinkat gives in an immutable directory"},
          {platform::windows, "{refused}", "The system reported the file deleted, but it is still there",
           "Wine takes the deletion of a file in an immutable directory without an error; the tool's check finds "
           "that very file still there and says so in words of its own"}}},
        // The unreadable directories sort first, so the walk must go on past
        // them; each is named, since what is in it was never looked at.
        {"UnreadableDirectoriesInAnAccountAreNamedAndTheWalkGoesOn",
         {{"Installed"},
          {"WTF/Account/A/Aaa/SavedVariables/Hidden.lua", "WTF/Account/A/Bbb/SavedVariables/Hidden.lua",
           "WTF/Account/A/Zzz/SavedVariables/Old.lua", "WTF/Account/B/SavedVariables/Old.lua"}},
         {},
         // Bbb's saved variables are searchable but not readable: the sweep
         // cannot list them.
         unprivileged_user{{{"WTF/Account/A/Aaa", 0}, {"WTF/Account/A/Bbb/SavedVariables", 0311}}},
         report_banner + "1 addons found.\n" + accounts_start +
             "\nProcessing account: A...\n{root}/WTF/Account/A/Zzz/SavedVariables/Old.lua deleted.\n"
             "\nProcessing account: B...\n{root}/WTF/Account/B/SavedVariables/Old.lua deleted.\n2 files deleted.\n"
             "2 directories skipped.\n",
         "Cannot read directory {root}/WTF/Account/A/Aaa: Permission denied\n"
         "Cannot read directory {root}/WTF/Account/A/Bbb/SavedVariables: Permission denied\n",
         1},
        // An add-on missing from the index would make its files look
        // orphaned: with the listing broken before its first add-on, part
        // way or even after its last, no account is walked.
        {"AddonsListingFailingBeforeItsFirstAddonDeletesNothing",
         {{"Aa", "Bb", "Cc", "Dd"}, {sv + "Aa.lua", sv + "Dd.lua", sv + "Old.lua"}},
         {},
         broken_listing{"AddOns", 0},
         report_banner + "0 addons found.\n", "Cannot read addons directory\n", 1},
        {"AddonsListingFailingPartWayDeletesNothing",
         {{"Aa", "Bb", "Cc", "Dd"}, {sv + "Aa.lua", sv + "Dd.lua", sv + "Old.lua"}},
         {},
         broken_listing{"AddOns", 2},
         report_banner + "2 addons found.\n", "Cannot read addons directory\n", 1},
        {"AddonsListingFailingAfterItsLastEntryDeletesNothing",
         {{"Aa", "Bb", "Cc", "Dd"}, {sv + "Aa.lua", sv + "Dd.lua", sv + "Old.lua"}},
         {},
         broken_listing{"AddOns", 4},
         report_banner + "4 addons found.\n", "Cannot read addons directory\n", 1},
        // A directory swapped for a link to a folder elsewhere while the run
        // is under way is refused, not followed out of the installation.
        {"DirectorySwappedForALinkDuringTheRunIsNotFollowed",
         {{"Installed"}, {"WTF/Account/A/Group/SavedVariables/Old.lua", "Outside/SavedVariables/Important.lua"}},
         {},
         preload_fault{{"VARSWEEP_SWAP=Group:{root}/Outside"}},
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n0 files deleted.\n"
                                                                 "1 directories skipped.\n",
         "Cannot read directory {root}/WTF/Account/A/Group: Not a directory\n", 1, {}, {}, {}, {},
         {"Outside/SavedVariables/Important.lua", "WTF/Account/A/Group",
          "WTF/Account/A/Group.swapped/SavedVariables/Old.lua"}},
        // Some file systems report no entry types: each is then found out
        // without following links, and the run is the one with types.
        {"EntriesWithoutTypesAreTheSameRun",
         {{"Installed"},
          {sv + "Linked.lua", sv + "Unmounted.lua", sv + "FileLink.lua", sv + "Old.lua", "Outside/file",
           "Outside/SavedVariables/out.lua", "WTF/Account/A/Deep/SavedVariables/Gone.lua"},
          {sv + "Dir.lua"},
          {{"../../Outside", "Interface/AddOns/Linked"},
           {"../../Unmounted/Drive", "Interface/AddOns/Unmounted"},
           {"../../Outside/file", "Interface/AddOns/FileLink"},
           {"../../../Outside", "WTF/Account/A/ToOutside"},
           {"../../Outside", "WTF/Account/LinkedAccount"}}},
         {},
         preload_fault{{"VARSWEEP_NO_TYPES=1"}},
         report_banner + "3 addons found.\n" + accounts_start +
             "\nProcessing account: A...\n{root}/WTF/Account/A/Deep/SavedVariables/Gone.lua deleted.\n{root}/" + sv +
             "FileLink.lua deleted.\n{root}/" + sv + "Old.lua deleted.\n3 files deleted.\n",
         "", 0},
        {"AccountDirectoryThatCannotBeListedIsNamed",
         {{"Installed"}, {sv + "Old.lua"}},
         {},
         unprivileged_user{{{"WTF/Account", 0311}}},
         report_banner + "1 addons found.\n" + accounts_start +
             "No accounts found.\n0 files deleted.\n1 directories skipped.\n",
         "Cannot read account data directory\n", 1},
        // The host may be running and rewriting its files: one gone before
        // its deletion is what was wanted, but it was not deleted by this
        // run.
        {"FileVanishingBeforeItsDeletionIsNeitherCountedNorAnError",
         {{"Keep"}, {sv + "Gone.lua", sv + "Keep.lua", sv + "Old.lua", "WTF/Account/B/SavedVariables/Zed.lua"}},
         {},
         vanishing_file{"Gone.lua"},
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n{root}/" + sv +
             "Old.lua deleted.\n\nProcessing account: B...\n{root}/WTF/Account/B/SavedVariables/Zed.lua deleted.\n"
             "2 files deleted.\n",
         "", 0},
    };
}

} // namespace

const std::vector<run_case>& fault_cases()
{
    static const std::vector<run_case> cases = make_cases();
    return cases;
}
