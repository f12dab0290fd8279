/*
 * Holds a dry run against the real run that follows it in the same tree. The tree is recorded
 * before either run, and the dry run's report, reworded, is what the real run must print. The
 * files that report names, taken from the earlier list, give the files that must be left.
 */
#include "report_lines.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;

std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> entries;
    // Links to directories are not entered by default, so what lies behind a link is not recorded
    // and a cycle of links cannot trap the walk.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        // Asked first, since is_directory follows links: a link to a directory would be recorded
        // as a directory and its target lost.
        if (it->is_symlink()) {
            entries[rel] = "link to " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            entries[rel] = "directory";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            entries[rel] = "file: " + bytes.str();
        }
    }
    return entries;
}

std::string as_real_run(const std::string& dry_out)
{
    const std::string would = " would be deleted.";
    std::string real;
    for (std::string line : lines_of(dry_out)) {
        // The kept files' own lines, not the count of them.
        if (ends_with(line, " kept.") && !ends_with(line, " files kept."))
            continue;
        if (ends_with(line, " files would be deleted."))
            line = line.substr(0, line.size() - std::string(" files would be deleted.").size()) + " files deleted.";
        else if (ends_with(line, would))
            line = line.substr(0, line.size() - would.size()) + " deleted.";
        real += line + "\n";
    }
    // The banner line has no line feed of its own until the count follows.
    if (!dry_out.empty() && dry_out.back() != '\n')
        real.pop_back();
    return real;
}

run_result expect_dry_run_foretells_real_run(const fixture_tree& tree, const std::vector<std::string>& options)
{
    std::map<std::string, std::string> before = snapshot(tree.root());
    std::set<std::string> files_before = tree.files();

    std::vector<std::string> dry_args = options;
    dry_args.insert(dry_args.begin(), "-n");
    run_result dry = run_tool(tree.root(), dry_args);
    EXPECT_EQ(snapshot(tree.root()), before) << "the dry run changed the tree";

    run_result real = run_tool(tree.root(), options);
    EXPECT_EQ(real.out, as_real_run(dry.out));
    EXPECT_EQ(real.err, dry.err);
    EXPECT_EQ(real.status, dry.status);

    std::set<std::string> foretold = reported(dry.out, tree.root(), " would be deleted.");
    std::set<std::string> expected_left;
    for (const std::string& f : files_before) {
        if (foretold.count(f) == 0)
            expected_left.insert(f);
    }
    EXPECT_EQ(tree.files(), expected_left) << "the real run deleted other files than the dry run listed";
    // The sets above can agree although a listed name was not in the tree. With 5 files before and
    // 2 listed, one of them unknown, 4 are expected left, and 5 - 4 = 1 differs from 2.
    EXPECT_EQ(files_before.size() - expected_left.size(), foretold.size()) << "the dry run listed files that never existed";
    return dry;
}
