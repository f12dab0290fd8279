/*
 * Takes a table row from its description to a checked run of the built tool. The row's tree is
 * made on disk first, then its fault, which may also fill the options the run is started with.
 * What must be left is worked out from the expected report, not from the one the tool prints, so a
 * wrong report cannot excuse a wrong deletion. Expected text keeps its "{root}" form until it is
 * compared.
 */
#include "run_case.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains from is not
    // replaced again. An empty from matches everywhere and would never end the loop.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

const char* needs_root_on_wine = "the Wine prefix belongs to the user who made it: another user cannot run Wine there";

// Why a runner cannot make a fault, or null when it can.
const char* fault_skip(const case_fault& fault, runner on)
{
    // One overload for each kind of fault: std::visit does not compile when a kind added to
    // case_fault has none here.
    struct reasons {
        runner on;
        const char* operator()(const no_fault&) const { return nullptr; }
        const char* operator()(const immutable_file&) const { return nullptr; }
        const char* operator()(const unprivileged_user&) const
        {
            return on == runner::wine ? needs_root_on_wine : nullptr;
        }
        const char* operator()(const broken_listing&) const
        {
            return on == runner::wine ? "the fault library breaks Linux listings, not the ones Wine makes for Windows" : nullptr;
        }
        const char* operator()(const vanishing_file&) const
        {
            return on == runner::wine ? "the fault library cannot reach the deletions Wine makes for Windows" : nullptr;
        }
        const char* operator()(const preload_fault&) const
        {
            if (on == runner::fake)
                return "only a real listing, open or rename meets what the fault library does";
            return on == runner::wine ? "the fault library cannot reach the calls Wine makes for Windows" : nullptr;
        }
        const char* operator()(const deep_chain&) const
        {
            return on == runner::fake ? "the fake's paths have no length limit; its own cases mark a directory too long"
                                      : nullptr;
        }
        // The row brings its own reason, which must not be null: null would read as "can run".
        const char* operator()(const seam_answer& a) const { return on == runner::fake ? nullptr : a.why; }
    };
    return std::visit(reasons{on}, fault);
}

// Makes levels directories below rel, each inside the one before and named
// name, one level at a time relative to the one above: a chain deeper than a
// path reaches.
void make_chain(const fixture_tree& t, const deep_chain& chain)
{
    int fd = open(t.path(chain.rel).c_str(), O_RDONLY | O_DIRECTORY);
    // At most two descriptors are open at a time, however long the chain. A failed step leaves fd
    // at -1, which ends the loop and is reported below. With 3 levels named "d", rel/d/d/d is
    // made.
    for (int i = 0; i < chain.levels && fd >= 0; ++i) {
        int next = mkdirat(fd, chain.name.c_str(), 0755) == 0 ? openat(fd, chain.name.c_str(), O_RDONLY | O_DIRECTORY)
                                                               : -1;
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0) << "could not make the chain below " << chain.rel;
    close(fd);
}

// A skip or a failed assertion returns from this function only, so the caller has to ask the test
// for its state before going on. Kinds without a branch here leave tree and options as they are.
void make_fault(const case_fault& fault, const fixture_tree& t, run_options& options)
{
    if (const auto* f = std::get_if<immutable_file>(&fault)) {
        if (lacks_root("chattr +i"))
            return;
        if (shell("chattr +i '" + t.path(f->rel) + "' 2>/dev/null") != 0)
            return machine_refuses("this file system cannot make a file immutable");
    } else if (const auto* u = std::get_if<unprivileged_user>(&fault)) {
        if (lacks_root("an unprivileged user made with setpriv"))
            return;
        hand_to_nobody(t);
        for (const dir_mode& m : u->modes)
            ASSERT_EQ(chmod(t.path(m.rel).c_str(), m.mode), 0) << m.rel;
        options = as_nobody();
    } else if (const auto* b = std::get_if<broken_listing>(&fault)) {
        options = with_shim({"VARSWEEP_FAIL_LISTING=" + b->name + ":" + std::to_string(b->after)});
    } else if (const auto* v = std::get_if<vanishing_file>(&fault)) {
        options = with_shim({"VARSWEEP_VANISH=" + v->name});
    } else if (const auto* p = std::get_if<preload_fault>(&fault)) {
        std::vector<std::string> env;
        // The root differs with each fixture, so a row can only hold the placeholder, filled in
        // here.
        for (const std::string& setting : p->env)
            env.push_back(with_root(setting, t.root()));
        options = with_shim(env);
    } else if (const auto* d = std::get_if<deep_chain>(&fault)) {
        make_chain(t, *d);
    }
}

} // namespace

const char* skip_reason(const run_case& c, runner on)
{
    for (const runner_skip& s : c.skips) {
        if (s.on == on)
            return s.why;
    }
    return fault_skip(c.fault, on);
}

std::vector<run_case> runnable_on(runner on, const std::vector<run_case>& table)
{
    std::vector<run_case> rows;
    for (const run_case& c : table) {
        if (skip_reason(c, on) == nullptr)
            rows.push_back(c);
    }
    return rows;
}

run_expectation expected_on(const run_case& c, platform on)
{
    run_expectation e{c.out, c.err, c.status};
    // Wordings apply in the row's order, each to the result of those before it, so a later one can
    // also change text that an earlier one brought in.
    for (const platform_wording& w : c.wordings) {
        if (w.on != on)
            continue;
        replace_all(e.out, w.shared, w.own);
        replace_all(e.err, w.shared, w.own);
    }
    return e;
}

std::vector<std::string> reported_as(const std::string& out, const std::string& suffix)
{
    const std::string prefix = "{root}/";
    // A dry run's line says what would happen: " would be deleted.", " would
    // be moved to trash.".
    const std::string dry = " would be" + suffix;
    std::vector<std::string> named;
    for (const std::string& line : lines_of(out)) {
        if (line.rfind(prefix, 0) == 0 && ends_with(line, suffix) && !ends_with(line, dry))
            named.push_back(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
    return named;
}

std::set<std::string> reported_deleted(const std::string& out)
{
    std::vector<std::string> named = reported_as(out, " deleted.");
    return {named.begin(), named.end()};
}

void make_tree(const case_tree& tree, const fixture_tree& t)
{
    // Without host the add-ons are not read, and only the entries given are made.
    if (tree.host)
        t.host(tree.addons, tree.files);
    else
        for (const std::string& f : tree.files)
            t.file(f);
    for (const sized_file& f : tree.sized)
        t.file(f.rel, std::string(f.size, 'x'));
    for (const std::string& d : tree.dirs)
        t.dir(d);
    for (const tree_link& l : tree.links)
        t.link(l.target, l.rel);
}

void make_on_disk(const run_case& c, const fixture_tree& t, run_options& options)
{
    // The tree comes first, because the faults work on entries that must already exist.
    make_tree(c.tree, t);
    make_fault(c.fault, t, options);
}

std::set<std::string> expected_left(const run_case& c, const run_expectation& e, std::set<std::string> before)
{
    // Empty means "not given", so a row cannot use files_after to say that no file is left.
    if (!c.files_after.empty())
        return c.files_after;
    auto take = [&before](const std::string& gone) {
        // A name taken twice fails as well, such as a file both reported deleted and listed in
        // quietly_gone: the second erase finds nothing.
        EXPECT_EQ(before.erase(gone), 1u) << gone << " is not in the fixture";
    };
    for (const std::string& gone : reported_as(e.out, " deleted."))
        take(gone);
    for (const std::string& moved : reported_as(e.out, " moved to trash."))
        take(moved);
    for (const std::string& gone : c.quietly_gone)
        take(gone);
    if (const auto* v = std::get_if<vanishing_file>(&c.fault)) {
        for (auto at = before.begin(); at != before.end();) {
            std::size_t slash = at->rfind('/');
            // Compares the last component only, so files of that name go from every directory. It
            // bypasses take, so finding none is no failure. erase returns the following iterator,
            // which keeps the walk valid.
            at = at->substr(slash == std::string::npos ? 0 : slash + 1) == v->name ? before.erase(at) : std::next(at);
        }
    }
    return before;
}

std::string in_form(std::string text, const std::string& root, char separator)
{
    // Done before the root goes in, so the root is inserted as given and must already have the
    // platform's form. With a backslash, "{root}/a/b" first becomes "{root}\a\b".
    if (separator != '/')
        std::replace(text.begin(), text.end(), '/', separator);
    return with_root(text, root);
}

void expect_native_run(const run_case& c)
{
    if (const char* why = skip_reason(c, runner::native))
        FAIL() << registered_where_it_cannot_run << why;
    fixture_tree t;
    run_options options;
    make_on_disk(c, t, options);
    // The tree or its fault may be incomplete here, and a run in it would add misleading failures.
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure())
        return;
    expect_native_run_in(c, t, options);
}

void expect_native_run_in(const run_case& c, const fixture_tree& t, const run_options& options)
{
    const run_expectation e = expected_on(c, platform::posix);
    // Must be read before the run: t.files() has to list the tree as built.
    const std::set<std::string> left = expected_left(c, e, t.files());
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(with_root(a, t.root()));

    run_result r = run_tool(t.root(), args, options);

    EXPECT_EQ(r.out, with_root(e.out, t.root()));
    EXPECT_EQ(r.err, with_root(e.err, t.root()));
    EXPECT_EQ(r.status, e.status);
    // Comparing whole sets catches a file wrongly kept as well as one wrongly deleted.
    EXPECT_EQ(t.files(), left);
}
