// Random installations and command lines, each run through the built tool
// and through a plain model of what it must do; the two must agree on every
// file left, every file reported, the report, the counts and the exit
// status.
//
// The trees and command lines come from the generator (generator.h), what
// must happen from the model (model.h); this file runs both and compares
// them. A failure names its seed, its command line and the smallest tree
// and command line found that still fail.
//
// VARSWEEP_SEED=N runs only seed N; VARSWEEP_SEEDS=N sets how many seeds the
// whole suite runs.

#include "fixture.h"
#include "generator.h"
#include "invocation.h"
#include "model.h"
#include "tree.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace differential;

// ---------------------------------------------------------------------------
// The runner.

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The summary's lines: the counts at the end of a report.
std::vector<std::string> summary_of(const std::string& out)
{
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(out)) {
        if (!line.empty() && line[0] >= '0' && line[0] <= '9' &&
            (line.find(" files ") != std::string::npos || line.ends_with(" directories skipped.")))
            lines.push_back(line);
    }
    return lines;
}

// The overview by add-on: its heading and the lines after it, the blank
// line before it as "" (so an overview without it shows).
std::vector<std::string> overview_of(const std::string& out)
{
    std::vector<std::string> all = lines_of(out);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] != "Orphans by add-on:")
            continue;
        if (i > 0 && all[i - 1].empty())
            lines.push_back("");
        lines.push_back(all[i]);
        for (std::size_t j = i + 1; j < all.size() && all[j].starts_with("  "); ++j)
            lines.push_back(all[j]);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : " / ") + line;
    return out;
}

template <class Set>
std::string difference(const Set& a, const Set& b, const char* label)
{
    std::string out;
    int shown_count = 0;
    for (const std::string& x : a) {
        if (b.count(x) == 0 && shown_count++ < 10)
            out += std::string("    ") + label + shown(x) + "\n";
    }
    return out;
}

// Builds the tree, runs the model and the tool, and says how they differ;
// empty when they agree.
std::string mismatch(const std::vector<node>& nodes, const invocation& inv)
{
    made_tree made(nodes);
    for (const std::string& failure : made.failures)
        ADD_FAILURE() << failure;
    const std::string& root = made.t.root();
    std::string install = root + "/App";
    std::set<std::string> before = files_below(made.fd);
    settings how = settings_of(inv);
    expected_run expected = predict(install, how);

    // A tool that loops (a followed link, say) must fail the case, not hang it.
    run_options stopped_after_20_seconds = {{"timeout", "-k", "5", "20"}, {}};
    run_result r = asks(inv, option::interactive)
                       ? run_tool_answering(start_directory(inv, root), arguments(inv, install), inv.input, {},
                                            stopped_after_20_seconds)
                       : run_tool(start_directory(inv, root), arguments(inv, install), stopped_after_20_seconds);

    std::string why;
    if (r.status == 124 || r.status == 128 + 9)
        why += "  the tool did not finish within 20 seconds\n";
    if (r.status != expected.status)
        why += "  exit status " + std::to_string(r.status) + ", expected " + std::to_string(expected.status) + "\n";
    if (r.err != expected.err)
        why += "  standard error \"" + shown_text(r.err) + "\", expected \"" + shown_text(expected.err) + "\"\n";

    const std::string removed_suffix = how.dry_run ? " would be deleted." : " deleted.";
    const std::string kept_suffix = " kept.";
    std::multiset<std::string> reported;
    std::multiset<std::string> kept;
    for (const std::string& line : lines_of(r.out)) {
        if (line.empty() || line[0] != '/')
            continue;
        if (line.ends_with(kept_suffix))
            kept.insert(line.substr(0, line.size() - kept_suffix.size()));
        else if (line.ends_with(removed_suffix))
            reported.insert(line.substr(0, line.size() - removed_suffix.size()));
    }
    std::set<std::string> reported_set(reported.begin(), reported.end());
    std::set<std::string> kept_set(kept.begin(), kept.end());
    if (reported_set.size() != reported.size() || kept_set.size() != kept.size())
        why += "  a file was reported twice\n";
    if (reported_set != expected.reported)
        why += "  reported deletions differ:\n" + difference(reported_set, expected.reported, "reported, must stay: ") +
               difference(expected.reported, reported_set, "must go, not reported: ");
    if (kept_set != expected.kept_lines)
        why += "  kept files differ:\n" + difference(kept_set, expected.kept_lines, "reported kept, must not be: ") +
               difference(expected.kept_lines, kept_set, "kept, not reported: ");
    if (overview_of(r.out) != overview_of(expected.out))
        why += "  overview \"" + shown_text(joined(overview_of(r.out))) + "\", expected \"" +
               shown_text(joined(overview_of(expected.out))) + "\"\n";
    if (summary_of(r.out) != summary_of(expected.out))
        why += "  summary \"" + joined(summary_of(r.out)) + "\", expected \"" + joined(summary_of(expected.out)) +
               "\"\n";

    std::set<std::string> left = files_below(made.fd);
    std::set<std::string> expected_left;
    for (const std::string& f : before) {
        if (expected.deleted.count(root + "/" + f) == 0)
            expected_left.insert(f);
    }
    if (left != expected_left)
        why += "  files left differ:\n" + difference(expected_left, left, "lost: ") +
               difference(left, expected_left, "not deleted: ");
    if (why.empty() && r.out != expected.out)
        why += "  report differs in order or wording:\n--- tool\n" + shown_text(r.out) + "\n--- model\n" +
               shown_text(expected.out) + "\n";
    return why;
}

// The kinds of difference a mismatch names: the first word of each of its
// top-level lines.
std::set<std::string> kinds_of(const std::string& why)
{
    std::set<std::string> kinds;
    for (const std::string& line : lines_of(why)) {
        if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            kinds.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return kinds;
}

// Drops options, then entries (each with everything below it; all but the
// installation's own folder), as long as the case still fails in the same
// ways, so that what is printed is only what the failure needs (and not,
// say, a tree without its host directories, which fails differently). A
// deep branch's chain is never made shorter, which would move its paths
// away from the limit: a directory of it goes with the rest of it. Gives
// up after two minutes with what it has.
generated_case shrink(generated_case c)
{
    const std::set<std::string> kinds = kinds_of(mismatch(c.nodes, c.inv));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto still_fails = [&](const generated_case& candidate) {
        return kinds_of(mismatch(candidate.nodes, candidate.inv)) == kinds;
    };
    for (std::size_t i = c.inv.options.size(); i-- > 0;) {
        generated_case candidate = c;
        candidate.inv.options.erase(candidate.inv.options.begin() + static_cast<std::ptrdiff_t>(i));
        if (still_fails(candidate))
            c = std::move(candidate);
    }
    if (c.inv.where != start::inside) {
        generated_case candidate = c;
        candidate.inv.where = start::inside;
        if (still_fails(candidate))
            c = std::move(candidate);
    }
    bool smaller = true;
    while (smaller && std::chrono::steady_clock::now() < deadline) {
        smaller = false;
        for (std::size_t i = c.nodes.size(); i-- > 0;) {
            if (i >= c.nodes.size() || std::chrono::steady_clock::now() >= deadline)
                continue;
            const std::string gone = c.nodes[i].path;
            // Without the installation the tool is not even started.
            if (gone == "App")
                continue;
            generated_case candidate{{}, c.inv};
            for (const node& n : c.nodes) {
                if (n.path != gone && n.path.compare(0, gone.size() + 1, gone + "/") != 0)
                    candidate.nodes.push_back(n);
            }
            if (still_fails(candidate)) {
                c = std::move(candidate);
                smaller = true;
            }
        }
    }
    return c;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// The seeds are cut into shards, so CTest can run them side by side and a
// slow shard shows by name.
constexpr int shards = 8;

class Differential : public ::testing::TestWithParam<int> {};

TEST_P(Differential, ToolAgreesWithTheModel)
{
    std::uint64_t total = env_number("VARSWEEP_SEEDS", 800);
    std::uint64_t first = total * GetParam() / shards;
    std::uint64_t last = total * (GetParam() + 1) / shards;
    if (std::getenv("VARSWEEP_SEED") != nullptr) {
        if (GetParam() != 0)
            GTEST_SKIP();
        first = env_number("VARSWEEP_SEED", 0);
        last = first + 1;
    }
    for (std::uint64_t seed = first; seed < last; ++seed) {
        generated_case c = generate(seed, fixture_root_length());
        std::string why = mismatch(c.nodes, c.inv);
        if (why.empty())
            continue;
        generated_case smallest = shrink(c);
        std::string smallest_why = mismatch(smallest.nodes, smallest.inv);
        ADD_FAILURE() << "seed " << seed << " (VARSWEEP_SEED=" << seed << " to run it alone)\n"
                      << "command line: " << describe(c.inv) << "\n"
                      << why
                      << "smallest case that still fails (installation in App/; {N dirs of c, B bytes} is a chain "
                         "of directories named with c):\n"
                      << "command line: " << describe(smallest.inv) << "\n"
                      << describe(smallest.nodes) << smallest_why;
        return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Differential, ::testing::Range(0, shards));

// The generator must make the trees and command lines the comparison is
// about; a generator that drifted into trivial cases would pass everything.
TEST(DifferentialGenerator, MakesTheCasesThatMatter)
{
    std::map<std::string, int> seen;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        auto [nodes, inv] = generate(seed, fixture_root_length());
        settings how = settings_of(inv);
        made_tree made(nodes);
        for (const std::string& failure : made.failures)
            ADD_FAILURE() << failure;
        expected_run e = predict(made.t.root() + "/App", how);
        seen["missing directory"] += e.err.starts_with("Cannot find");
        seen["orphans"] += e.removed != 0;
        seen["dry run"] += how.dry_run && e.removed != 0;
        seen["quiet"] += how.quiet && e.removed != 0;
        seen["overview"] += how.by_addon && e.removed != 0;
        seen["overview, quiet"] += how.by_addon && how.quiet && e.removed != 0;
        seen["overview of several accounts"] += how.by_addon && e.out.find(" accounts, ") != std::string::npos;
        seen["overview in bytes"] += how.by_addon && e.out.find(" bytes\n") != std::string::npos;
        seen["overview in KiB"] += how.by_addon && e.out.find(" KiB\n") != std::string::npos;
        seen["overview in MiB"] += how.by_addon && e.out.find(" MiB\n") != std::string::npos;
        seen["overview in GiB"] += how.by_addon && e.out.find(" GiB\n") != std::string::npos;
        seen["asked, answered no"] += how.interactive && e.removed != 0;
        seen["asked, answered no, with a problem"] += how.interactive && e.removed != 0 && e.status != 0;
        seen["kept"] += e.kept != 0;
        seen["kept in a dry run"] += !e.kept_lines.empty();
        seen["account selected"] += !how.accounts.empty() && e.out.find("Processing account") != std::string::npos;
        seen["account matching nothing"] += e.err.find("No account matches") != std::string::npos;
        seen["account matching only what is no account"] += e.err.find(": it matches only ") != std::string::npos;
        seen["directory argument"] += inv.where != start::inside;
        seen["file too long"] += e.files_not_deleted != 0;
        int swept_too_long = 0;
        for (const std::string& line : lines_of(e.err))
            swept_too_long += line.starts_with("Path too long, skipped: /") && ends_with_folded(line, "/savedvariables");
        seen["saved-variables directory too long"] += swept_too_long;
        // Every other directory skipped is a walked one.
        seen["walked directory too long"] += e.directories_skipped > swept_too_long;
        for (const std::string& p : e.reported) {
            seen["backup"] += ends_with_folded(p, ".lua.bak");
            seen["deep file deleted"] += p.size() > path_max - 20;
        }
        for (const option& o : inv.options)
            seen["pattern after ="] += o.words.size() == 1 && o.words[0].find('=') != std::string::npos;
        for (const node& n : nodes) {
            std::string name = fs::path(n.path).filename().string();
            seen["link"] += n.kind == node::link;
            seen["empty file"] += n.kind == node::file && n.size == 0;
            seen["file of 1 KiB or more"] += n.kind == node::file && n.size >= 1024;
            seen["high byte"] += std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; });
            seen["named .lua"] += n.kind == node::file && folded(name) == ".lua";
            seen["directory X.lua"] += n.kind == node::dir && folded(name).ends_with(".lua") && name.size() > 4;
            seen["look-alike"] += folded(name) == "oldsavedvariables" || folded(name) == "savedvariables2";
            seen["percent"] += name.find('%') != std::string::npos;
            seen["deep"] += std::count(n.path.begin(), n.path.end(), '/') >= 10;
        }
    }
    for (const char* what : {"missing directory", "orphans", "dry run", "quiet", "kept", "kept in a dry run",
                             "account selected", "account matching nothing",
                             "account matching only what is no account", "directory argument", "file too long",
                             "walked directory too long", "saved-variables directory too long", "backup",
                             "deep file deleted", "pattern after =", "link", "overview", "overview, quiet",
                             "overview of several accounts", "overview in bytes", "overview in KiB", "overview in MiB",
                             "overview in GiB", "asked, answered no", "asked, answered no, with a problem",
                             "empty file", "file of 1 KiB or more", "high byte", "named .lua",
                             "directory X.lua", "look-alike", "percent", "deep"})
        EXPECT_GT(seen[what], 0) << what;
}

} // namespace

// The cases compare_binaries runs must hold what it is there to compare:
// each option the model does not predict, -i's answers of every kind, the
// refused command lines, and each home a run with --trash may find.
TEST(DifferentialGenerator, DrawsEveryOptionForTheComparisonOfTwoBuilds)
{
    std::map<std::string, int> seen;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        auto [nodes, inv] = generate(seed, fixture_root_length(), drawn_options::all);
        bool trash = asks(inv, option::trash);
        bool interactive = asks(inv, option::interactive);
        seen["--json"] += asks(inv, option::json);
        seen["--trash"] += trash;
        seen["-i"] += interactive;
        seen["-i --json"] += interactive && asks(inv, option::json);
        seen["-i --trash"] += interactive && trash;
        seen["-i -n, refused"] += interactive && asks(inv, option::dry_run);
        seen["-i answered yes"] += interactive && (inv.input.starts_with("y") || inv.input.starts_with("Y"));
        seen["-i answered no"] += interactive && inv.input.starts_with("n");
        seen["-i at the end of input"] += interactive && inv.input.empty();
        seen["-i answered garbage"] += interactive && inv.input.starts_with("maybe");
        seen["-h or -V"] += asks(inv, option::help);
        seen["refused words"] += asks(inv, option::refused);
        seen["word after the directory"] += !inv.after_directory.empty();
        seen["-q -b -g -k -a with --json or --trash"] +=
            (asks(inv, option::json) || trash) && asks(inv, option::quiet) && asks(inv, option::backups) &&
            asks(inv, option::by_addon) && asks(inv, option::keep) && asks(inv, option::account);
        bool home_set = false;
        for (const std::string& e : inv.environment) {
            home_set |= e.starts_with("HOME={root}/");
            seen["XDG_DATA_HOME in the fixture"] += trash && e.starts_with("XDG_DATA_HOME={root}/");
            seen["XDG_DATA_HOME not absolute"] += trash && (e == "XDG_DATA_HOME=Data" || e == "XDG_DATA_HOME=");
            seen["HOME missing"] += trash && e == "HOME={root}/Nohome";
        }
        EXPECT_TRUE(home_set) << "seed " << seed << ": " << describe(inv);
        for (const node& n : nodes) {
            seen["a trash holding names"] += trash && n.path.starts_with("Home/.local/share/Trash/info/");
            seen["a trash that is a file"] += trash && n.kind == node::file && n.path == "Home/.local/share/Trash";
            seen["a trash directory that is a link"] += trash && n.kind == node::link && n.path.starts_with("Home/");
        }
    }
    for (const char* what :
         {"--json", "--trash", "-i", "-i --json", "-i --trash", "-i -n, refused", "-i answered yes", "-i answered no",
          "-i at the end of input", "-i answered garbage", "-h or -V", "refused words", "word after the directory",
          "-q -b -g -k -a with --json or --trash", "XDG_DATA_HOME in the fixture", "XDG_DATA_HOME not absolute",
          "HOME missing", "a trash holding names", "a trash that is a file", "a trash directory that is a link"})
        EXPECT_GT(seen[what], 0) << what;
}
