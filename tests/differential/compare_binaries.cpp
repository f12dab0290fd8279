// Two builds of the tool over the differential generator's trees: for each
// seed the tree is made twice, in two fresh fixtures, each build is run with
// the seed's command line in its own copy, and the two runs must agree byte
// for byte on standard output, standard error, the exit status and every
// entry left in the tree. The one thing allowed to differ is the fixture's
// root, which each run's output names as "{root}".
//
// It proves that a change of the code changes nothing a user sees: build the
// tool before and after, and run
//
//     compare_binaries [--seeds N] [--first N] BEFORE AFTER
//
// N seeds (3000 unless told) from the first (0 unless told). Every tree that
// differs is printed with its seed and command line; the last line counts
// the trees compared. Exit status 0 when none differs, 1 when one does or a
// tree could not be made, 2 for a wrong command line.

#include "generator.h"
#include "invocation.h"
#include "tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace differential;

namespace {

constexpr const char* usage = "usage: compare_binaries [--seeds N] [--first N] BEFORE AFTER\n";

struct outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(int fd)
{
    std::string text;
    char buffer[65536];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// A temporary file, already unlinked: it goes when fd is closed.
int scratch_file()
{
    char name[] = "/tmp/varsweep-compare-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return fd;
}

// Runs binary with args in cwd, standard input empty and both streams
// through files. A build that loops is stopped after 20 seconds, as the
// differential test stops one, and shows as status 124 (or 137).
outcome run(const std::string& binary, const std::string& cwd, const std::vector<std::string>& args)
{
    std::vector<std::string> words = {"timeout", "-k", "5", "20", binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    outcome o;
    int out = scratch_file();
    int err = scratch_file();
    if (out < 0 || err < 0) {
        o.err = std::string("cannot make a file for the output: ") + std::strerror(errno);
        return o;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int none = open("/dev/null", O_RDONLY);
        if (none < 0 || dup2(none, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        status = -1;
    o.status = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = slurp(out);
    o.err = slurp(err);
    close(out);
    close(err);
    return o;
}

// text with every occurrence of root written as "{root}".
std::string without_root(std::string text, const std::string& root)
{
    const std::string mark = "{root}";
    for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, at + mark.size()))
        text.replace(at, root.size(), mark);
    return text;
}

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

// The entries of one tree left and not the other's, up to ten of each.
std::string left_apart(const std::vector<node>& before, const std::vector<node>& after)
{
    auto lines = [](const std::vector<node>& nodes) {
        std::set<std::string> out;
        for (const node& n : nodes)
            out.insert(describe({n}));
        return out;
    };
    std::set<std::string> b = lines(before);
    std::set<std::string> a = lines(after);
    std::string out = "  entries left differ:\n";
    for (const auto& [only, in, label] : {std::tuple{&b, &a, "before only:"}, std::tuple{&a, &b, "after only: "}}) {
        int shown_count = 0;
        for (const std::string& line : *only) {
            if (in->count(line) == 0 && shown_count++ < 10)
                out += std::string("    ") + label + line;
        }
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
    const std::string& root_b = before.t.root();
    const std::string& root_a = after.t.root();
    outcome b = run(before_binary, start_directory(c.inv, root_b), arguments(c.inv, root_b + "/App"));
    outcome a = run(after_binary, start_directory(c.inv, root_a), arguments(c.inv, root_a + "/App"));
    std::string& why = result.differences;
    if (b.status != a.status)
        why += "  exit status " + std::to_string(b.status) + " before, " + std::to_string(a.status) + " after\n";
    std::string out_b = without_root(b.out, root_b);
    std::string out_a = without_root(a.out, root_a);
    if (out_b != out_a)
        why += parting("standard output", out_b, out_a);
    std::string err_b = without_root(b.err, root_b);
    std::string err_a = without_root(a.err, root_a);
    if (err_b != err_a)
        why += parting("standard error", err_b, err_a);
    std::vector<node> left_b = nodes_below(before.fd);
    std::vector<node> left_a = nodes_below(after.fd);
    if (left_b != left_a)
        why += left_apart(left_b, left_a);
    return result;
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
    std::vector<const char*> binaries;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::uint64_t* target = word == "--seeds" ? &seeds : word == "--first" ? &first : nullptr;
        if (word == "--help" || word == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (target != nullptr) {
            if (!number(i + 1 < argc ? argv[i + 1] : nullptr, *target)) {
                std::fprintf(stderr, "compare_binaries: %s needs a number\n%s", word.c_str(), usage);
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

    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::uint64_t unmade = 0;
    for (std::uint64_t seed = first; seed - first < seeds; ++seed) {
        generated_case c = generate(seed, fixture_root_length());
        comparison result = compare(c, before, after);
        if (!result.unmade.empty()) {
            ++unmade;
            std::printf("seed %llu: the tree could not be made, nothing compared:\n%s",
                        static_cast<unsigned long long>(seed), result.unmade.c_str());
        } else {
            ++compared;
            if (!result.differences.empty()) {
                ++differing;
                std::printf("seed %llu differs; command line: %s\n%s", static_cast<unsigned long long>(seed),
                            describe(c.inv).c_str(), result.differences.c_str());
            }
        }
        std::fflush(stdout);
    }
    std::string summary = std::to_string(compared) + " trees compared";
    if (seeds != 0)
        summary += " (seeds " + std::to_string(first) + " to " + std::to_string(first + seeds - 1) + ")";
    summary += differing == 0 ? ": no difference" : ": " + std::to_string(differing) + " differ";
    if (unmade != 0)
        summary += ", " + std::to_string(unmade) + " could not be made";
    std::printf("%s.\n", summary.c_str());
    return differing == 0 && unmade == 0 ? 0 : 1;
}
