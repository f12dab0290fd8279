// varsweep: deletes the saved-variable files of add-ons that are no longer
// installed, and nothing else.
//
// Run in the host application's installation directory, or given it as its
// one argument. It checks for the add-ons and account directories, indexes the
// installed add-ons, walks every account and deletes each orphaned ".lua" file
// in its saved-variables directories, reporting every file it really deleted.
// A dry run reports the same files and deletes none.

#include "run/varsweep.h"

#include "addons/addon_index.h"
#include "fs/fs.h"
#include "fs/process.h"
#include "report/report.h"
#include "run/command_line.h"
#include "run/confirm.h"
#include "run/help.h"
#include "sweep/installation.h"
#include "sweep/orphan_action.h"
#include "sweep/removal_plan.h"
#include "sweep/sweep.h"
#include "trash/trash.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int status_ok = 0;
constexpr int status_failed = 1;
constexpr int status_refused = 2;

// The exit status of a run that stopped early: an interrupt has its own; a
// dry run, help or version whose reader went away has that of the problem
// lines before it.
int stopped_status(report& out)
{
    finish_report(out);
    int interrupted = interrupt_status();
    if (interrupted != 0)
        return interrupted;
    if (report_reader_gone(out) && report_problems(out) == 0)
        return status_ok;
    return status_failed;
}

// The exit status of a run that did all it set out to do.
int final_status(report& out)
{
    // A report cut short by a stop signal ends with the signal's status.
    if (!finish_report(out))
        return stopped_status(out);
    return report_problems(out) == 0 ? status_ok : status_failed;
}

// A pass's report ends with status, the exit status it gives, unless
// telling it failed: then the run ends as one that stopped.
int ended(report& out, int status)
{
    if (report_end(out, status))
        return status;
    return stopped_status(out);
}

// The start-up checks: both fixed directories there, each in one spelling.
// False when the run cannot start; the reason is reported.
bool locate_installation(listing* start, fixed_directory& addons, fixed_directory& accounts, report& out)
{
    switch (locate_fixed_directory(start, addons_top, addons_name, addons)) {
    case locate_status::found:
        break;
    case locate_status::missing:
        report_problem(out, {.kind = problem_kind::addons_missing});
        return false;
    case locate_status::ambiguous:
        report_problem(out, {.kind = problem_kind::addons_ambiguous, .candidates = addons.candidates.c_str()});
        return false;
    case locate_status::out_of_memory:
        report_problem(out, {.kind = problem_kind::out_of_memory});
        return false;
    }
    switch (locate_fixed_directory(start, accounts_top, accounts_name, accounts)) {
    case locate_status::found:
        return true;
    case locate_status::missing:
        report_problem(out, {.kind = problem_kind::accounts_missing});
        break;
    case locate_status::ambiguous:
        report_problem(out, {.kind = problem_kind::accounts_ambiguous, .candidates = accounts.candidates.c_str()});
        break;
    case locate_status::out_of_memory:
        report_problem(out, {.kind = problem_kind::out_of_memory});
        break;
    }
    close_fixed_directory(addons);
    return false;
}

// Reports what the index came to; true when the run may go on to the
// accounts: only with every installed add-on in the index, since a missing
// one would make its files look orphaned.
bool index_usable(const built_addon_index& built, report& out)
{
    int count = static_cast<int>(built.index.size());
    switch (built.result) {
    case addon_index_result::complete:
        report_addon_count(out, count);
        if (count > 0)
            return true;
        // With no add-on at all every file would be an orphan: an emptied
        // or freshly made add-ons folder must not empty every account.
        report_problem(out, {.kind = problem_kind::no_addons_installed});
        return false;
    case addon_index_result::unopened:
        report_no_addons_found(out);
        report_addon_count(out, count);
        report_problem(out, {.kind = problem_kind::addons_unreadable});
        return false;
    case addon_index_result::incomplete:
        report_addon_count(out, count);
        report_problem(out, {.kind = problem_kind::addons_unreadable});
        return false;
    case addon_index_result::out_of_memory:
        report_line_end(out);
        report_problem(out, {.kind = problem_kind::out_of_memory});
        return false;
    }
    return false;
}

enum class pass_end {
    // Every account was looked at and the summary written.
    completed,
    // The run stopped early, already reported; no summary.
    stopped,
};

// The overview by add-on, where the settings ask for it; false when memory
// ran out (reported).
bool overview_written(report& out)
{
    try {
        report_overview(out);
    } catch (const std::bad_alloc&) {
        report_problem(out, {.kind = problem_kind::out_of_memory});
        return false;
    }
    return true;
}

// One pass over the installation whose listing is start, with the settings
// its report out was made with and its action: start-up checks, banner,
// add-on index, accounts, overview and summary. Every listing it opens is
// closed again before it returns.
pass_end run_in(listing* start, const run_settings& settings, const orphan_action& action, report& out)
{
    fixed_directory addons;
    fixed_directory accounts;
    if (!locate_installation(start, addons, accounts, out))
        return pass_end::stopped;
    report_begin(out, start);
    built_addon_index built = build_addon_index(addons.parent, addons.entry);
    close_fixed_directory(addons);
    if (!index_usable(built, out)) {
        close_fixed_directory(accounts);
        return pass_end::stopped;
    }
    sweep_end end = sweep_accounts(accounts, built.index, settings.rules, action, out);
    close_fixed_directory(accounts);
    switch (end) {
    case sweep_end::completed:
        break;
    case sweep_end::stopped:
        if (interrupt_status() != 0)
            report_interrupted(out);
        return pass_end::stopped;
    case sweep_end::no_account_matched:
        return pass_end::stopped;
    }
    if (!overview_written(out))
        return pass_end::stopped;
    report_summary(out);
    return pass_end::completed;
}

// Closes a listing the run holds, when it goes.
struct listing_closer {
    void operator()(listing* l) const { close_listing(l); }
};
using held_listing = std::unique_ptr<listing, listing_closer>;

// The installation a run works in is a value of the run: the directory the
// command line names (or the working directory), as it was entered once,
// held open by its start listing until the run ends. Holding it, the run
// owns what the listings of its tree share (the descriptor budget, spare
// listings), which goes with the last of them. The pass after the
// prompt of --interactive lists that very directory afresh (open_again),
// never the path again: it walks what the dry run walked, also when the
// path given was relative, or refuses when that path now leads elsewhere.
// Null when it cannot be entered (reported).
held_listing enter_installation(const command_line& line, report& out)
{
    open_result start = open_start(line.directory);
    if (start.opened == nullptr) {
        if (start.status == open_status::out_of_memory)
            report_problem(out, {.kind = problem_kind::out_of_memory});
        else
            report_problem(out, {.kind = problem_kind::cannot_enter,
                                 .path = {.text = line.directory != nullptr ? line.directory : "."},
                                 .reason = reason_of(start.error)});
    }
    return held_listing(start.opened);
}

// What becomes of the orphans of a run of settings that moves to trash
// (null when it deletes) and keeps no plan: a dry run tells what the real
// one would do. The one place a run's settings decide the fate of a file.
orphan_action action_of(const run_settings& settings, trash_bin* trash)
{
    if (settings.dry_run)
        return {.fate = orphan_fate::preview, .bin = trash};
    if (trash != nullptr)
        return {.fate = orphan_fate::trash, .bin = trash};
    return {.fate = orphan_fate::remove};
}

// The dry run of --interactive, with its settings dry, and its question;
// installation is entered here and stays open for the run after a yes. It
// lists what it would remove in plan. The exit status when the run ends
// there (nothing to remove, no yes, a stop); none when the user said yes,
// with *dry_problems the problem lines the dry run wrote.
std::optional<int> dry_pass_and_ask(const command_line& line, const run_settings& dry, trash_bin* trash,
                                    held_listing& installation, removal_plan& plan, int* dry_problems)
{
    report out(dry);
    orphan_action preview = action_of(dry, trash);
    preview.fills = &plan;
    installation = enter_installation(line, out);
    if (installation == nullptr || run_in(installation.get(), dry, preview, out) == pass_end::stopped)
        return ended(out, stopped_status(out));
    if (plan.size() == 0)
        return ended(out, final_status(out));
    try {
        plan.seal();
    } catch (const std::bad_alloc&) {
        report_problem(out, {.kind = problem_kind::out_of_memory});
        return ended(out, stopped_status(out));
    }
    switch (ask_to_remove(out, static_cast<int>(plan.size()))) {
    case answer::yes:
        break;
    case answer::no:
        report_nothing_deleted(out);
        return ended(out, final_status(out));
    case answer::stopped:
        if (interrupt_status() != 0)
            report_interrupted(out);
        return ended(out, stopped_status(out));
    }
    *dry_problems = report_problems(out);
    // The next report starts from nothing: what this one holds goes first.
    if (!finish_report(out))
        return ended(out, stopped_status(out));
    return std::nullopt;
}

// The installation the dry run walked, listed afresh for the run after a
// yes: the very directory, under the path the dry run printed; null when
// the path no longer leads to it or it cannot be listed (reported).
held_listing reenter_installation(const listing* installation, report& out)
{
    open_result again = open_again(installation);
    if (again.opened != nullptr)
        return held_listing(again.opened);
    if (again.status == open_status::out_of_memory)
        report_problem(out, {.kind = problem_kind::out_of_memory});
    else if (again.error == fs_reason::directory_moved)
        report_problem(out, {.kind = problem_kind::installation_moved, .path = {installation}});
    else
        report_problem(out, {.kind = problem_kind::cannot_enter, .path = {installation}, .reason = reason_of(again.error)});
    return nullptr;
}

// The settings of the two passes of --interactive.
struct interactive_passes {
    run_settings dry;
    run_settings real;
};

// --interactive: a dry run, the prompt, and after a yes a real run in the
// same installation that removes only what the dry run showed and is still
// an orphan. Each pass has one settings value, made from the command
// line's, which its report reads and whose rules its sweep reads, and one
// action: the dry run's, then the real run's after the prompt. trash is
// the run's, where it moves to the trash. The exit status is 1 when either
// pass wrote a problem line.
int run_interactive(const command_line& line, trash_bin* trash)
{
    std::optional<interactive_passes> passes;
    try {
        passes.emplace(interactive_passes{pass_settings(line.settings, run_pass::before_prompt),
                                          pass_settings(line.settings, run_pass::after_prompt)});
    } catch (const std::bad_alloc&) {
        report out(line.settings);
        report_problem(out, {.kind = problem_kind::out_of_memory});
        return ended(out, stopped_status(out));
    }
    removal_plan plan;
    held_listing installation;
    int dry_problems = 0;
    if (std::optional<int> status = dry_pass_and_ask(line, passes->dry, trash, installation, plan, &dry_problems))
        return *status;
    report out(passes->real);
    // After a yes only what the dry run listed may go.
    orphan_action removal = action_of(passes->real, trash);
    removal.keeps_to = &plan;
    held_listing again = reenter_installation(installation.get(), out);
    if (again == nullptr || run_in(again.get(), passes->real, removal, out) == pass_end::stopped)
        return ended(out, stopped_status(out));
    int status = final_status(out);
    return ended(out, status == status_ok && dry_problems != 0 ? status_failed : status);
}

// The run the command line asks for; trash is the run's, where it moves to
// the trash (null where it deletes).
int run(const command_line& line, trash_bin* trash)
{
    if (line.settings.interactive)
        return run_interactive(line, trash);
    report out(line.settings);
    held_listing installation = enter_installation(line, out);
    if (installation == nullptr ||
        run_in(installation.get(), line.settings, action_of(line.settings, trash), out) == pass_end::stopped)
        return ended(out, stopped_status(out));
    return ended(out, final_status(out));
}

// What is said before the run starts (memory running out, a refusal) is
// told by a report of its own in the default settings: the command line
// that would choose them was not read whole, or not taken.

// Memory ran out before the run could start: status 1.
int early_out_of_memory()
{
    report early;
    report_problem(early, {.kind = problem_kind::out_of_memory});
    return status_failed;
}

// Tells a refusal of the command line, words and the usage after them:
// status 2 (1 when memory ran out telling it).
int refused(const char* words)
{
    report early;
    try {
        write_refusal(early, "%s", words);
    } catch (const std::bad_alloc&) {
        report_problem(early, {.kind = problem_kind::out_of_memory});
        return status_failed;
    }
    return status_refused;
}

// With --trash, opens the run's trash into trash: the check that --trash
// can be used is the opening of the trash the run will use (on Windows COM,
// and the shell's file operation). The exit status when the run cannot
// start: a trash that cannot be used is a refusal of the command line.
std::optional<int> open_run_trash(trash_handle& trash)
{
    try {
        trash_opening opened = open_trash(read_trash_inputs());
        if (opened.bin == nullptr)
            return refused((std::string("--trash cannot be used here: ") + opened.why).c_str());
        trash = std::move(opened.bin);
    } catch (const std::bad_alloc&) {
        return early_out_of_memory();
    }
    return std::nullopt;
}

} // namespace

int varsweep_main(int argc, char** argv)
{
    command_line line = read_command_line(argc, argv);
    switch (line.asked) {
    case command::run:
        break;
    case command::help: {
        report out(line.settings);
        write_help(out);
        return final_status(out);
    }
    case command::version: {
        report out(line.settings);
        write_version(out);
        return final_status(out);
    }
    case command::refused:
        return refused(line.refusal.c_str());
    case command::failed:
        return early_out_of_memory();
    }
    trash_handle trash;
    if (line.settings.trash) {
        if (std::optional<int> status = open_run_trash(trash))
            return *status;
    }
    watch_interrupts();
    return run(line, trash.get());
}
