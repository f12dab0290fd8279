// Cases that only the seam's answers can make, for what no disk here can
// hold: names the Windows path rules would change, system folders, a
// directory too long for the platform's calls, a swept listing that fails
// part way, identities that only a fault could give, a listing that hands
// over more than was asked, a trash. Only the fake runner registers this
// table; each row's seam answer says why no disk runner could make it.
// Cases that any runner can make are in the other tables.

#include "e2e_cases.h"
#include "fake_fs.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// The host's two directories in the fake, as the case's tree made them.
struct fake_installation {
    fake_node& addons;
    fake_node& accounts;
};

// A seam answer that adds to the installation's two directories what build
// puts there.
seam_answer in_fake(std::function<void(fake_installation&)> build, const char* why)
{
    return {[build](fake_disk& disk) {
                fake_installation i{disk.entry("Interface/AddOns"), disk.entry("WTF/Account")};
                build(i);
            },
            why};
}

const std::string sv = "{root}/WTF/Account/A/SavedVariables/";
const std::string sv_b = "{root}/WTF/Account/B/SavedVariables/";

// Two accounts, A and B, each with a saved-variables directory holding
// Old.lua, whose listings give the identities a and b; one add-on, Keep.
std::function<void(fake_installation&)> two_swept_directories(dir_identity a, dir_identity b)
{
    return [a, b](fake_installation& i) {
        i.addons.add("Keep");
        fake_node& saved_a = i.accounts.add("A").add("SavedVariables");
        saved_a.identity = a;
        saved_a.add("Old.lua", entry_kind::file);
        fake_node& saved_b = i.accounts.add("B").add("SavedVariables");
        saved_b.identity = b;
        saved_b.add("Old.lua", entry_kind::file);
    };
}

// An orphan and its backup, and a backup of an installed add-on, in a
// saved-variables directory whose listing ignores the ending asked for.
void backups_handed_over(fake_installation& i)
{
    i.addons.add("Keep");
    fake_node& saved = i.accounts.add("A").add("SavedVariables");
    saved.ignores_ending = true;
    saved.add("Keep.lua.bak", entry_kind::file);
    saved.add("Old.lua", entry_kind::file);
    saved.add("Old.lua.bak", entry_kind::file);
    saved.add("Old.LUA.BAK", entry_kind::file);
}

// Volumes alike in their low 32 bits, which is all the walk's hash of an
// identity keeps of them.
constexpr std::uint64_t low_volume = 0x00000000'00000805u;
constexpr std::uint64_t high_volume = 0x00000001'00000805u;

const char* unusable_names = "Linux names that the Windows path rules would change reach the tool only under Wine, "
                             "which turns them into other names before the tool sees them";
const char* identities = "only a fault could give two directories identities so chosen";
const char* filter_ignored = "every real listing honours the ending asked for";

std::vector<run_case> make_cases()
{
    return {
        // Under Wine a Linux name can hold '\' or end in '.' or a space; put
        // in a path, Windows reads it as another file. Such an entry is
        // never used in a path, but an add-on folder so named stays
        // installed.
        {"NamesThePathRulesWouldChangeAreSkippedAndNamed",
         {},
         {},
         in_fake(
             [](fake_installation& i) {
                 i.addons.add("Keep");
                 i.addons.add("Bad\\Name").usable = false;
                 fake_node& a = i.accounts.add("A");
                 a.add("Group.").usable = false;
                 fake_node& saved = a.add("SavedVariables");
                 saved.add("Old.lua", entry_kind::file);
                 saved.add("Bad\\Name.lua", entry_kind::file).usable = false;
                 saved.add("x\\..\\..\\v\\Important.lua", entry_kind::file).usable = false;
                 i.accounts.add("x\\..\\v").usable = false;
             },
             unusable_names),
         report_banner + "2 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "Old.lua deleted.\n1 files deleted.\n1 files could not be deleted.\n2 directories skipped.\n",
         "Name not usable, skipped: {root}/WTF/Account/A/Group.\nName not usable, skipped: " + sv +
             "x\\..\\..\\v\\Important.lua\nName not usable, skipped: {root}/WTF/Account/x\\..\\v\n",
         1,
         {},
         {},
         {"WTF/Account/A/Group.", "WTF/Account/x\\..\\v"}},
        {"SystemFoldersAreNeitherAddonsNorWalked",
         {},
         {},
         in_fake(
             [](fake_installation& i) {
                 i.addons.add("Keep");
                 i.addons.add("Sys").system = true;
                 fake_node& a = i.accounts.add("A");
                 a.add("SavedVariables").add("Sys.lua", entry_kind::file);
                 a.add("Hidden").system = true;
                 a.children.back().add("SavedVariables").add("Old.lua", entry_kind::file);
                 i.accounts.add("SysAccount").system = true;
             },
             "the system attribute is Windows' own, and Wine gives it to no Linux folder"),
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "Sys.lua deleted.\n1 files deleted.\n",
         "", 0,
         {},
         {},
         {"Interface/AddOns/Sys", "WTF/Account/A/Hidden", "WTF/Account/SysAccount"}},
        {"DirectoriesTooLongForThePlatformAreNamed",
         {},
         {},
         in_fake(
             [](fake_installation& i) {
                 i.addons.add("Keep");
                 fake_node& a = i.accounts.add("A");
                 a.add("Deep").too_long = true;
                 a.add("SavedVariables").too_long = true;
             },
             "a path too long for the platform's calls but short enough to name is the fake's own; the chains of "
             "the other tables meet the real limits"),
         report_banner + "1 addons found.\n" + accounts_start +
             "\nProcessing account: A...\n0 files deleted.\n2 directories skipped.\n",
         "Path too long, skipped: {root}/WTF/Account/A/Deep\nPath too long, skipped: {root}/WTF/Account/A/SavedVariables\n",
         1},
        {"SweptListingFailingPartWayIsNamedAfterWhatItDelivered",
         {},
         {},
         in_fake(
             [](fake_installation& i) {
                 i.addons.add("Keep");
                 fake_node& saved = i.accounts.add("A").add("SavedVariables");
                 for (const char* f : {"A.lua", "B.lua", "C.lua"})
                     saved.add(f, entry_kind::file);
                 saved.fails_after = 1;
             },
             "which entries a broken listing still hands over is up to the file system; the fault table breaks real "
             "listings"),
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "A.lua deleted.\n1 files deleted.\n1 directories skipped.\n",
         "Cannot read directory {root}/WTF/Account/A/SavedVariables: Input/output error\n", 1},
        // The walk hashes an identity with the volume shifted up by 32 bits,
        // so two volumes alike below bit 32 hash alike: only the equality
        // tells these two directories apart.
        {"SameFileNumberOnVolumesDifferingAboveBit31AreBothSwept",
         {},
         {},
         in_fake(two_swept_directories({low_volume, 42, true}, {high_volume, 42, true}), identities),
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "Old.lua deleted.\n\nProcessing account: B...\n" + sv_b + "Old.lua deleted.\n2 files deleted.\n",
         "", 0},
        // One directory reached twice (a bind mount) is swept once, silently.
        {"DirectoryMetTwiceIsSweptOnce",
         {},
         {},
         in_fake(two_swept_directories({high_volume, 42, true}, {high_volume, 42, true}),
                 "the fault table's bind mount gives one directory two paths on disk"),
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "Old.lua deleted.\n\nProcessing account: B...\n1 files deleted.\n",
         "", 0},
        // The listing's ending filter is not what keeps backups: without -b a
        // ".lua.bak" file handed to the sweep is never its business.
        {"BackupsHandedOverWithoutTheOptionAreNeverDeleted",
         {},
         {},
         in_fake(backups_handed_over, filter_ignored),
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "Old.lua deleted.\n1 files deleted.\n",
         "", 0},
        {"BackupsHandedOverWithTheOptionAreSweptByName",
         {},
         {"-b"},
         in_fake(backups_handed_over, filter_ignored),
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "Old.lua deleted.\n" + sv + "Old.LUA.BAK deleted.\n" + sv + "Old.lua.bak deleted.\n3 files deleted.\n",
         "", 0},
        {"TrashMovesAndDeletesNothing",
         {{"Keep"}, {"WTF/Account/A/SavedVariables/Keep.lua", "WTF/Account/A/SavedVariables/Old.lua"}},
         {"-t"},
         seam_answer{[](fake_disk& disk) { disk.has_trash = true; },
                     "the runs with --trash on disk are tests/trash/trash_run_test.cpp's, each with a home and a "
                     "trash of its own"},
         report_banner + "1 addons found.\n" + accounts_start + "\nProcessing account: A...\n" + sv +
             "Old.lua moved to trash.\n1 files moved to trash.\n",
         "", 0},
    };
}

} // namespace

const std::vector<run_case>& seam_cases()
{
    static const std::vector<run_case> cases = make_cases();
    return cases;
}
