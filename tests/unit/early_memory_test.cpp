// Memory that runs out while the command line is read, before anything is
// looked at: the run says "Out of memory" on standard error, in the default
// wording whatever form the command line asked for, and ends with status
// 1, the tree untouched. The tool runs in this process, whose operator new
// (replaced below, for this program alone) fails above a size while a test
// asks it to, as the system's does when no memory is left: a command line
// of many patterns then cannot hold them all.

#include "fixture.h"
#include "fs/process.h"
#include "run/varsweep.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The largest allocation operator new makes; 0 for no limit. A global, as
// the replaceable allocation functions can be handed nothing else.
std::size_t new_limit = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (new_limit != 0 && size > new_limit)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Every other form goes through the one above and free, so that none of
// them meets the allocator of another (the sanitizer tells a mismatch).
void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return ::operator new(size, std::nothrow);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct early_run {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in this process with args, operator new limited to limit
// bytes while it runs; its streams go to files in scratch.
early_run run_limited(std::vector<std::string> args, std::size_t limit, const fixture_tree& scratch)
{
    static bool console_started = false;
    if (!console_started) {
        start_console();
        console_started = true;
    }
    args.insert(args.begin(), "varsweep");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out_path = scratch.path("out");
    const std::string err_path = scratch.path("err");
    std::fflush(nullptr);
    int saved_in = dup(STDIN_FILENO);
    int saved_out = dup(STDOUT_FILENO);
    int saved_err = dup(STDERR_FILENO);
    // Nothing to answer a prompt with: the end of input.
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(in, STDIN_FILENO);
    close(in);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    new_limit = limit;
    int status = varsweep_main(static_cast<int>(args.size()), argv.data());
    new_limit = 0;
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_in);
    close(saved_out);
    close(saved_err);
    return {status, read_file(out_path), read_file(err_path)};
}

// Each row's words before the patterns, and the option each pattern
// follows: more patterns than fit in the limit.
struct early_case {
    const char* name;
    std::vector<std::string> before;
    const char* option;
};

const early_case early_cases[] = {
    {"KeepPatterns", {}, "-k"},
    {"AccountPatterns", {"-q"}, "-a"},
    {"PatternsOfAJsonRun", {"--json"}, "--keep"},
    {"PatternsOfARunThatAsks", {"-i"}, "--account"},
};

void PrintTo(const early_case& c, std::ostream* os)
{
    *os << c.name;
}

// Room for 8192 patterns, not for the 16384 the list grows to next.
constexpr std::size_t limit = 64 * 1024;
constexpr int patterns = 10000;

class EarlyMemory : public ::testing::TestWithParam<early_case> {};

TEST_P(EarlyMemory, RunsOutReadingTheCommandLineAndSaysSo)
{
    const early_case& c = GetParam();
    fixture_tree t;
    t.host({"Installed"}, {"WTF/Account/A/SavedVariables/Old.lua"});
    fixture_tree scratch;
    std::set<std::string> before = t.files();
    std::vector<std::string> args = c.before;
    for (int i = 0; i < patterns; ++i) {
        args.push_back(c.option);
        args.push_back("P" + std::to_string(i));
    }
    args.push_back(t.root());

    early_run r = run_limited(args, limit, scratch);

    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Out of memory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(t.files(), before);
    // The same words with memory enough are a run.
    early_run enough = run_limited(args, 0, scratch);
    EXPECT_NE(enough.out, "");
    EXPECT_NE(enough.err, "Out of memory\n");
    EXPECT_NE(enough.status, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyMemory, ::testing::ValuesIn(early_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
