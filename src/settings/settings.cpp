/*
 * Copies the command line's settings for one pass, and matches add-on and account names against
 * its pattern lists, first match deciding.
 */
#include "settings/settings.h"

#include "text/fold.h"

run_settings pass_settings(const run_settings& line, run_pass pass)
{
    run_settings settings = line;
    settings.pass = pass;
    // Any other pass keeps the line's own dry_run.
    if (pass == run_pass::before_prompt)
        settings.dry_run = true;
    return settings;
}

bool keeps_addon(const sweep_rules& rules, const char* name, std::size_t stem_len)
{
    for (const char* pattern : rules.keep_patterns) {
        // For "Foo.lua" stem_len is 3, so the extension takes no part.
        if (matches_nocase_n(pattern, name, stem_len))
            return true;
    }
    return false;
}

bool selects_account(const sweep_rules& rules, const char* name)
{
    // Otherwise an empty list would select no account.
    if (rules.account_patterns.empty())
        return true;
    for (const char* pattern : rules.account_patterns) {
        if (matches_nocase(pattern, name))
            return true;
    }
    return false;
}
