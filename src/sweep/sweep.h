// The account walk and the orphan sweep.
#pragma once

// Orphaned files really deleted so far; in a dry run, the files that would
// have been deleted.
extern int deleted_count;

// How the sweep treats what it finds. Set from the command line before the
// first walk and only read afterwards; all off by default, which is the plain
// run.
//
// 1: report each orphan with "%s would be deleted." and delete nothing;
// files kept by a keep pattern are reported with "%s kept.".
extern int dry_run;
// 1: entries named "*.lua.bak" (any letter case) are saved-variable files
// too, standing for the add-on named by what precedes ".lua.bak".
extern int sweep_backups;
// keep_pattern_count patterns (see matches_nocase): an orphan whose add-on
// name matches any of them is neither deleted nor counted.
extern const char** keep_patterns;
extern int keep_pattern_count;

// Walks the tree below dir (a relative path: an account folder, or deeper),
// depth first, and sweeps every directory named "savedvariables" in any
// letter case. Linked directories are not entered; a directory that cannot be
// listed is skipped without a word.
void walk_account_tree(const char* dir);

// Deletes the orphaned ".lua" files of one saved-variables directory and
// reports each: "%s deleted." on standard output with its absolute path, or
// "Cannot delete %s" on standard error when it stays. Installed add-ons'
// files are never touched; the settings above add backups, spare the kept
// files and turn deleting into reporting.
void sweep_saved_variables(const char* dir);
