// Two builds of the tool over the differential generator's trees: for each
// seed the tree is made twice, in two fresh fixtures, each build is run with
// the seed's case in its own copy (its command line drawn from every option:
// --json, --trash, -i with an answer on standard input, refused ones; its
// home, and the home's trash, in the fixture), and the two runs must agree
// byte for byte on standard output, standard error, the exit status and
// every entry left in the tree, the trash included: kind, size, link target,
// permission bits and the start of each file's content. Only what differs
// between any two runs is masked (run_marks.h): the fixture's root, written
// "{root}" (also in base64 and in a trash record's Path), a trash record's
// deletion date within the run, and the run's process id in a name of a
// trash's info directory.
//
// It proves that a change of the code changes nothing a user sees: build the
// tool before and after, and run
//
//     compare_binaries [--seeds N] [--first N] [--jobs N] BEFORE AFTER
//
// N seeds (3000 unless told) from the first (0 unless told), N at a time
// (half the processors unless told). Every tree that differs is printed with
// its seed and case, in the order of the seeds; the last line counts the
// trees compared. Exit status 0 when none differs, 1 when one does or a tree
// could not be made, 2 for a wrong command line.

#include "build_run.h"
#include "generator.h"
#include "invocation.h"
#include "run_marks.h"
#include "tree.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace differential;

namespace {

constexpr const char* usage = "usage: compare_binaries [--seeds N] [--first N] [--jobs N] BEFORE AFTER\n";

std::vector<std::string> lines_with_ends(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(text.find('\n', start), text.size() - 1);
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// Where two texts part: the first line that differs, in each (a line ends
// with its line feed, so a missing one shows too), and how many lines each
// has.
std::string parting(const char* stream, const std::string& before, const std::string& after)
{
    std::vector<std::string> b = lines_with_ends(before);
    std::vector<std::string> a = lines_with_ends(after);
    std::size_t i = 0;
    while (i < b.size() && i < a.size() && b[i] == a[i])
        ++i;
    auto line = [&](const std::vector<std::string>& lines) {
        return i < lines.size() ? "\"" + shown_text(lines[i]) + "\"" : std::string("(none)");
    };
    return std::string("  ") + stream + " differs from line " + std::to_string(i + 1) + " (" +
           std::to_string(b.size()) + " lines before, " + std::to_string(a.size()) + " after):\n" +
           "    before: " + line(b) + "\n" + "    after:  " + line(a) + "\n";
}

// How the entries the two runs left differ: those of one and not the
// other, and those of both that differ (their content from where it parts),
// up to ten of each kind.
std::string left_apart(const std::vector<left_entry>& before, const std::vector<left_entry>& after)
{
    auto by_path = [](const std::vector<left_entry>& entries) {
        std::map<std::string, const left_entry*> out;
        for (const left_entry& e : entries)
            out[e.n.path] = &e;
        return out;
    };
    std::map<std::string, const left_entry*> b = by_path(before);
    std::map<std::string, const left_entry*> a = by_path(after);
    std::string out = "  entries left differ:\n";
    int only_before = 0;
    int only_after = 0;
    int changed = 0;
    for (const auto& [path, e] : b) {
        auto other = a.find(path);
        if (other == a.end()) {
            if (only_before++ < 10)
                out += "    before only: " + describe(*e);
        } else if (!(*e == *other->second) && changed++ < 10) {
            const std::string& hb = e->head;
            const std::string& ha = other->second->head;
            std::size_t at = 0;
            while (at < hb.size() && at < ha.size() && hb[at] == ha[at])
                ++at;
            out += "    before:      " + describe(*e, at) + "    after:       " + describe(*other->second, at);
        }
    }
    for (const auto& [path, e] : a) {
        if (b.count(path) == 0 && only_after++ < 10)
            out += "    after only:  " + describe(*e);
    }
    return out;
}

// What the two runs of one seed came to: the nodes that could not be made
// (then nothing ran), or how the runs differ; both empty when they agree.
struct comparison {
    std::string unmade;
    std::string differences;
};

comparison compare(const generated_case& c, const std::string& before_binary, const std::string& after_binary)
{
    comparison result;
    made_tree before(c.nodes);
    made_tree after(c.nodes);
    for (const made_tree* made : {&before, &after}) {
        for (const std::string& line : made->failures)
            result.unmade += "  " + line + "\n";
    }
    if (!result.unmade.empty())
        return result;
    build_run b = start_build(before_binary, c.inv, before.t.root());
    build_run a = start_build(after_binary, c.inv, after.t.root());
    finish_builds({&b, &a});
    std::string& why = result.differences;
    for (const auto& [run, which] : {std::pair{&b, "before"}, std::pair{&a, "after"}}) {
        if (!run->failure.empty())
            why += std::string("  ") + which + ": " + run->failure + "\n";
        if (run->timed_out)
            why += std::string("  ") + which + ": still running after 20 seconds, stopped\n";
    }
    if (b.status != a.status)
        why += "  exit status " + std::to_string(b.status) + " before, " + std::to_string(a.status) + " after\n";
    std::string out_b = masked_stream(b.out, b.marks);
    std::string out_a = masked_stream(a.out, a.marks);
    if (out_b != out_a)
        why += parting("standard output", out_b, out_a);
    std::string err_b = masked_stream(b.err, b.marks);
    std::string err_a = masked_stream(a.err, a.marks);
    if (err_b != err_a)
        why += parting("standard error", err_b, err_a);
    std::vector<left_entry> left_b = masked_entries(entries_left(before.fd), b.marks);
    std::vector<left_entry> left_a = masked_entries(entries_left(after.fd), a.marks);
    if (left_b != left_a)
        why += left_apart(left_b, left_a);
    return result;
}

// What one seed came to, as printed: nothing when its runs agree.
struct seed_result {
    bool unmade = false;
    bool differs = false;
    std::string text;
};

seed_result run_seed(std::uint64_t seed, const std::string& before, const std::string& after)
{
    generated_case c = generate(seed, fixture_root_length(), drawn_options::all);
    comparison result = compare(c, before, after);
    seed_result r;
    if (!result.unmade.empty()) {
        r.unmade = true;
        r.text = "seed " + std::to_string(seed) + ": the tree could not be made, nothing compared:\n" + result.unmade;
    } else if (!result.differences.empty()) {
        r.differs = true;
        r.text = "seed " + std::to_string(seed) + " differs; command line: " + describe(c.inv) + "\n" +
                 result.differences;
    }
    return r;
}

// A count as the command line gives it; false when it is none.
bool number(const char* text, std::uint64_t& value)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// The binary as a path that still holds in the fixture the run starts in.
std::string binary_path(const char* given)
{
    std::error_code ec;
    fs::path p = fs::absolute(given, ec);
    if (ec || access(p.c_str(), X_OK) != 0 || fs::is_directory(p, ec))
        return "";
    return p.string();
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t seeds = 3000;
    std::uint64_t first = 0;
    std::uint64_t jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::vector<const char*> binaries;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::uint64_t* target = word == "--seeds" ? &seeds
                                : word == "--first" ? &first
                                : word == "--jobs"  ? &jobs
                                                    : nullptr;
        if (word == "--help" || word == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (target != nullptr) {
            if (!number(i + 1 < argc ? argv[i + 1] : nullptr, *target) || (target == &jobs && jobs == 0)) {
                std::fprintf(stderr, "compare_binaries: %s needs a number%s\n%s", word.c_str(),
                             target == &jobs ? " above 0" : "", usage);
                return 2;
            }
            ++i;
        } else if (word.starts_with("-") && word != "-") {
            std::fprintf(stderr, "compare_binaries: unknown option %s\n%s", word.c_str(), usage);
            return 2;
        } else {
            binaries.push_back(argv[i]);
        }
    }
    if (binaries.size() != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string before = binary_path(binaries[0]);
    std::string after = binary_path(binaries[1]);
    for (const auto& [path, given] : {std::pair{before, binaries[0]}, std::pair{after, binaries[1]}}) {
        if (path.empty()) {
            std::fprintf(stderr, "compare_binaries: %s is no program that can be run\n", given);
            return 2;
        }
    }

    // The seeds are taken in turn by the workers; what each found is printed
    // in the order of the seeds, as soon as every seed before it is done.
    std::vector<std::optional<seed_result>> results(seeds);
    std::mutex lock;
    std::condition_variable done;
    std::atomic<std::uint64_t> next = 0;
    auto work = [&] {
        for (std::uint64_t i; (i = next++) < seeds;) {
            seed_result r = run_seed(first + i, before, after);
            std::lock_guard<std::mutex> held(lock);
            results[i] = std::move(r);
            done.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (std::uint64_t j = 0; j < std::min(jobs, std::max<std::uint64_t>(seeds, 1)); ++j)
        workers.emplace_back(work);
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::uint64_t unmade = 0;
    for (std::uint64_t i = 0; i < seeds; ++i) {
        std::unique_lock<std::mutex> held(lock);
        done.wait(held, [&] { return results[i].has_value(); });
        seed_result r = std::move(*results[i]);
        results[i].reset();
        held.unlock();
        unmade += r.unmade;
        compared += !r.unmade;
        differing += r.differs;
        std::fputs(r.text.c_str(), stdout);
        std::fflush(stdout);
    }
    for (std::thread& w : workers)
        w.join();
    std::string summary = std::to_string(compared) + " trees compared";
    if (seeds != 0)
        summary += " (seeds " + std::to_string(first) + " to " + std::to_string(first + seeds - 1) + ")";
    summary += differing == 0 ? ": no difference" : ": " + std::to_string(differing) + " differ";
    if (unmade != 0)
        summary += ", " + std::to_string(unmade) + " could not be made";
    std::printf("%s.\n", summary.c_str());
    return differing == 0 && unmade == 0 ? 0 : 1;
}
