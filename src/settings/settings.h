// The settings of one pass of a run: what the command line asked for, built
// once by it (run/command_line.cpp) and then only read. Each pass gets one
// value, which the report reads by reference and whose rules the sweep
// reads: a plain run the command line's own, each pass of --interactive
// one made from it (pass_settings). Nothing keeps a second copy. What
// becomes of an orphan (dry_run, trash) the run reads once, to make the
// pass's action (sweep/orphan_action.h); the sweep is handed that, never
// these flags.
#pragma once

#include <cstddef>
#include <vector>

// Which pass of a run a settings value is for.
enum class run_pass {
    // The one pass of a run without --interactive.
    only,
    // The dry run of --interactive: the record the question rests on, so a
    // reader that goes away stops it as it stops a run that deletes.
    before_prompt,
    // The real run after a yes at the prompt: the dry run before it told
    // the story, so no banner, add-on count, account lines or "No ...
    // found." lines; its file lines, summary and problems stay.
    after_prompt,
};

// The form the report takes: the lines for people (report/human.cpp), or
// JSON Lines for programs (--json, report/json_lines.cpp), one record per
// fact on standard output, standard error keeping its problem lines.
enum class report_format {
    human,
    json,
};

// Which files a pass looks at and which orphans it spares: what the sweep
// asks of every account folder and file.
struct sweep_rules {
    // Entries named "*.lua.bak" (any letter case) are saved-variable files
    // too, standing for the add-on named by what precedes ".lua.bak".
    bool backups = false;
    // An orphan whose add-on name matches one of these (keeps_addon) is
    // kept: neither deleted nor counted as removed. They point into argv.
    std::vector<const char*> keep_patterns;
    // When not empty, only the account folders whose name matches one of
    // these are processed (selects_account). They point into argv.
    std::vector<const char*> account_patterns;
};

struct run_settings {
    // Report each orphan ("would be deleted"), touch nothing.
    bool dry_run = false;
    // Move orphans to the trash ("moved to trash") instead of deleting them.
    bool trash = false;
    // No line per file.
    bool quiet = false;
    // The overview by add-on before the summary (the sweep reads each
    // orphan's size where the report counts them, report_counts_sizes).
    bool by_addon = false;
    // A dry run first, then a real run of what it showed if the answer to
    // the prompt is yes.
    bool interactive = false;
    sweep_rules rules;
    report_format format = report_format::human;
    run_pass pass = run_pass::only;
};

// The settings of a pass of --interactive, made from the command line's:
// before_prompt is a dry run, after_prompt the real run. Throws
// std::bad_alloc.
run_settings pass_settings(const run_settings& line, run_pass pass);

// True when a keep pattern matches the add-on name, the first stem_len
// bytes of name (ASCII letters in either case).
bool keeps_addon(const sweep_rules& rules, const char* name, std::size_t stem_len);

// True when the account folder named name is processed: there are no
// account patterns, or one matches it.
bool selects_account(const sweep_rules& rules, const char* name);
