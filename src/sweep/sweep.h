// The account walk and the orphan sweep.
#pragma once

// Orphaned files really deleted so far.
extern int deleted_count;

// Walks the tree below dir (a relative path: an account folder, or deeper),
// depth first, and sweeps every directory named "savedvariables" in any
// letter case. Linked directories are not entered; a directory that cannot be
// listed is skipped without a word.
void walk_account_tree(const char* dir);

// Deletes the orphaned ".lua" files of one saved-variables directory and
// reports each: "%s deleted." on standard output with its absolute path, or
// "Cannot delete %s" on standard error when it stays.
void sweep_saved_variables(const char* dir);
