// The form a report words its facts in: one call per fact, implemented once
// for people (human_form, human.cpp) and once for programs (json_form,
// json_lines.cpp). The report picks one when it is made and from then on
// hands every fact to it; what it counts (the tally, the overview) it keeps
// itself and hands to the call that words it. A new fact is one more call
// here, and each form says what it makes of it.
//
// A form writes through the report's writer and decides nothing of when
// text goes out: the writer does.
#pragma once

#include "fs/fs.h"
#include "report/facts.h"

class addon_overview;

class report_form {
public:
    report_form() = default;
    report_form(const report_form&) = delete;
    report_form& operator=(const report_form&) = delete;
    virtual ~report_form() = default;

    // A pass begins in the installation whose start listing this is, its
    // start-up checks passed.
    virtual void begin(const listing* installation) = 0;
    // The add-ons directory could not be listed ...
    virtual void no_addons_found() = 0;
    // ... or holds count add-ons ...
    virtual void addon_count(int count) = 0;
    // ... or none was counted, memory having run out.
    virtual void line_end() = 0;
    virtual void searching_accounts() = 0;
    virtual void no_accounts_found() = 0;
    // An account folder is processed: the files after it are its.
    virtual void account(const char* name) = 0;
    // What became of one orphan, or that it was kept.
    virtual void file(const file_fact& fact) = 0;
    // A problem, which the writer counts as its line goes out.
    virtual void problem(const problem_fact& fact) = 0;
    // A file removed (deleted or moved to the trash) whose line, or record,
    // could not be written whole: named in a problem line of its own, so
    // that no removal goes untold.
    virtual void line_lost(const file_fact& fact) = 0;
    // The overview by add-on (--by-addon). Throws std::bad_alloc.
    virtual void overview(const addon_overview& overview) = 0;
    // The counts of the pass.
    virtual void summary(const run_tally& tally) = 0;
    // The question of --interactive about count files, out before the wait
    // for the answer; false when it could not be written (a broken report
    // included): then nobody was asked.
    virtual bool question(int count) = 0;
    // How the wait for the answer ended.
    virtual void answer(const answer_fact& fact) = 0;
    // The answer was not yes: nothing was deleted (or moved).
    virtual void nothing_deleted() = 0;
    // The run was stopped by a signal; said once, however often asked.
    virtual void interrupted() = 0;
    // The run ends with this exit status. False when telling it broke the
    // report just now (the failure is said).
    virtual bool end(int status) = 0;
};
