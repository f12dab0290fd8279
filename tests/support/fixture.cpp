/*
 * Builds throwaway directory trees, runs the tool in them as a child process and gathers what it
 * wrote and what it left. A run goes through start_tool, a wait for the child and then collect,
 * which must come last because it reads and removes the output files. Runs that answer a prompt
 * also hold a pipe open as standard input and watch the error file until the prompt shows. The
 * text helpers turn a report into relative paths that can be compared with the files found in the
 * tree.
 */
#include "fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

fixture_tree::fixture_tree()
{
    std::string base = (fs::temp_directory_path() / "varsweep-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable copy that ends in a null
    // byte.
    std::vector<char> templ(base.begin(), base.end());
    templ.push_back('\0');
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    // Links in the temporary path are resolved, so the root has one canonical spelling when
    // reports are compared with it.
    root_ = real_path(templ.data());
}

fixture_tree::~fixture_tree()
{
    // Faults a test left behind (immutable files, locked directories) would
    // keep the tree from going.
    shell("chattr -R -i '" + root_ + "' >/dev/null 2>&1; chmod -R u+rwx '" + root_ + "' >/dev/null 2>&1");
    // With an error code remove_all reports a failure there and does not throw file-system errors
    // out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void fixture_tree::dir(const std::string& rel) const
{
    fs::create_directories(path(rel));
}

void fixture_tree::file(const std::string& rel, const std::string& content) const
{
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

void fixture_tree::link(const std::string& target, const std::string& rel) const
{
    // The target is stored as given and not checked: a relative one is read from the link's own
    // directory, and it may lead nowhere.
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
}

bool fixture_tree::exists(const std::string& rel) const
{
    // symlink_status does not follow a link, so a link whose target is missing still exists here.
    return fs::exists(fs::symlink_status(path(rel)));
}

std::set<std::string> fixture_tree::files() const
{
    std::set<std::string> found;
    // The iterator does not go into linked directories, and it passes over those it may not read.
    // Directories themselves are not recorded, so an empty one leaves no trace in the set.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        // A link is an entry of its own; asking where it leads would fail
        // on a loop.
        if (it->is_symlink() || !it->is_directory())
            found.insert(it->path().lexically_relative(root_).string());
    }
    return found;
}

void fixture_tree::host(const std::vector<std::string>& addons, const std::vector<std::string>& files,
                        const std::string& addons_dir) const
{
    // Both base directories are made even when the lists are empty, so a test that wants one
    // missing builds its tree by hand.
    dir(addons_dir);
    dir("WTF/Account");
    for (const std::string& a : addons)
        dir(addons_dir + "/" + a);
    for (const std::string& f : files)
        file(f);
}

// Marks the running test as skipped, or as failed when the variable is exactly "1". It does not
// end the test: the caller has to return.
void machine_refuses(const std::string& why)
{
    const char* required = std::getenv("VARSWEEP_REQUIRE_ROOT");
    // Each macro returns from the lambda alone; the test sees the result
    // through IsSkipped() or HasFatalFailure().
    if (required != nullptr && std::strcmp(required, "1") == 0)
        [&] { FAIL() << why << ", and VARSWEEP_REQUIRE_ROOT=1 asks that it run"; }();
    else
        [&] { GTEST_SKIP() << why; }();
}

// True means the test is already marked and its body must return at once.
bool lacks_root(const std::string& why)
{
    if (geteuid() == 0)
        return false;
    machine_refuses("needs root: " + why);
    return true;
}

run_options as_nobody()
{
    // A prefix for the tool's command line: setpriv gives up user, group and extra groups, then
    // runs the rest. Changing to another user needs root.
    return {{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, {}};
}

void hand_to_nobody(const fixture_tree& t)
{
    // The same ids as in as_nobody, so that such a run owns the tree and can enter its root, which
    // mkdtemp closed to others.
    if (shell("chown -R 65534:65534 '" + t.root() + "'") != 0)
        throw std::runtime_error("chown failed");
}

run_options with_shim(std::vector<std::string> env)
{
#ifdef VARSWEEP_SHIM
    env.push_back(std::string("LD_PRELOAD=") + VARSWEEP_SHIM);
#endif
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer wants its runtime first in the list of libraries; the
    // shim only forwards to the next definition, so either order works.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front: "a=1" becomes "a=1:verify_asan_link_order=0".
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
#endif
    return {{}, env};
}

std::string tool_binary()
{
    const char* env = std::getenv("VARSWEEP_BINARY");
    // The environment wins over the built-in path unless it is empty. The child changes directory
    // before it starts the tool, so a relative path would be read from there.
    return env != nullptr && *env != '\0' ? env : VARSWEEP_BINARY;
}

namespace {

// A started run of the tool, its two streams going to files.
struct started_tool {
    pid_t pid;
    std::string out_name;
    std::string err_name;
    int out_fd;
    int err_fd;
};

// Starts the tool in cwd; input, when not -1, becomes its standard input
// (and is closed in the child, with close_too). Output goes through files,
// not pipes: simple, and no child can hold a pipe open past its end.
started_tool start_tool(const std::string& cwd, const std::vector<std::string>& args, const run_options& options,
                        int input = -1, int close_too = -1)
{
    char out_name[] = "/tmp/varsweep-out-XXXXXX";
    char err_name[] = "/tmp/varsweep-err-XXXXXX";
    started_tool t{0, {}, {}, mkstemp(out_name), mkstemp(err_name)};
    // Copied only now, since mkstemp has just put the real names into the arrays.
    t.out_name = out_name;
    t.err_name = err_name;

    std::vector<std::string> argv_s = options.launcher;
    argv_s.push_back(tool_binary());
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argv_s, which must not change or go away before execvp.
    for (std::string& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Empties the stdio buffers, so the child does not inherit output the test has yet to write.
    std::fflush(nullptr);
    t.pid = fork();
    if (t.pid == 0) {
        if (input != -1) {
            dup2(input, 0);
            close(input);
        }
        // This is the pipe's write end: if the child kept it, the tool would hold its own input
        // open and never see it end.
        if (close_too != -1)
            close(close_too);
        dup2(t.out_fd, 1);
        dup2(t.err_fd, 2);
        // Status 126 tells of a directory that could not be entered, and 127 below of a program
        // that could not be started. _exit leaves out the test program's own exit handlers.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        for (const std::string& e : options.env)
            putenv(const_cast<char*>(e.c_str()));
        // Looks along PATH for a launcher given without a slash, such as setpriv.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return t;
}

// What an ended run wrote and its status; its files are removed.
run_result collect(const started_tool& t, int status)
{
    run_result r;
    // A run ended by a signal gets 128 plus its number, as in a shell: signal 9 gives 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(t.out_fd);
    close(t.err_fd);
    // The files are opened again by name, so they must be read before the unlink calls below.
    r.out = slurp(t.out_name);
    r.err = slurp(t.err_name);
    unlink(t.out_name.c_str());
    unlink(t.err_name.c_str());
    return r;
}

} // namespace

run_result run_tool(const std::string& cwd, const std::vector<std::string>& args, const run_options& options)
{
    started_tool t = start_tool(cwd, args, options);
    int status = 0;
    waitpid(t.pid, &status, 0);
    return collect(t, status);
}

int shell(const std::string& command)
{
    int status = std::system(command.c_str());
    // Gives -1 when the shell did not exit by itself, so callers can simply compare with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shell_quoted(const std::string& text)
{
    std::string q = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and opens
    // them again: it's becomes 'it'\''s'.
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string real_path(const std::string& path)
{
    return fs::canonical(path).string();
}

std::string with_root(std::string text, const std::string& root)
{
    const std::string mark = "{root}";
    // The search goes on behind the text just put in, so a mark inside root itself is not replaced
    // again.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + root.size()))
        text.replace(at, mark.size(), root);
    return text;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline still counts: "a\nb" and "a\nb\n" both give a and b. Empty
        // lines in between are kept.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool ends_with(const std::string& text, const std::string& suffix)
{
    // The size is checked first, as the subtraction would wrap round for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::set<std::string> reported(const std::string& out, const std::string& root, const std::string& suffix)
{
    std::set<std::string> files;
    const std::string prefix = root + "/";
    for (const std::string& line : lines_of(out)) {
        // For root "/t" and suffix " deleted.", the line "/t/WTF/a.lua deleted." gives
        // "WTF/a.lua". Lines that start otherwise, such as the counts, are passed over, and so is
        // one with no name between the two.
        if (line.size() > prefix.size() + suffix.size() && line.compare(0, prefix.size(), prefix) == 0 &&
            ends_with(line, suffix))
            files.insert(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
    return files;
}

namespace {

// Waits until the tool's standard error ends in its prompt; true (and its
// status in *status) when it ended instead.
bool ended_before_prompt(const started_tool& t, int* status)
{
    const std::string prompt_end = "[y/N] ";
    // Looks every 5 ms for about 20 seconds. When the time runs out it returns false as well, with
    // the tool still running.
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 5) {
        // This also reaps the child, so after true the caller must not wait for it again.
        if (waitpid(t.pid, status, WNOHANG) == t.pid)
            return true;
        if (ends_with(slurp(t.err_name), prompt_end))
            return false;
        usleep(5000);
    }
    return false;
}

} // namespace

run_result run_tool_answering(const std::string& cwd, const std::vector<std::string>& args, const std::string& answer,
                              const std::function<void(int pid)>& while_waiting, const run_options& options)
{
    int input[2];
    if (pipe(input) != 0)
        throw std::runtime_error("pipe failed");
    started_tool t = start_tool(cwd, args, options, input[0], input[1]);
    // Only the child keeps the read end, so once it has ended a write fails at once and does not
    // sit in the pipe.
    close(input[0]);
    // Wait for the prompt: the pipe held open holds the tool there.
    int status = 0;
    bool ended = ended_before_prompt(t, &status);
    if (!ended && while_waiting)
        while_waiting(t.pid);
    // A tool that ended early must not take the test down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (!ended && !answer.empty() && write(input[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        std::perror("write to the tool's input");
    // Must come before the wait: a tool that reads on after the answer needs the end of input to
    // finish. With an empty answer this is all the tool gets.
    close(input[1]);
    if (!ended)
        waitpid(t.pid, &status, 0);
    return collect(t, status);
}

run_result run_tool_signalled_at_prompt(const std::string& cwd, const std::vector<std::string>& args, int signal,
                                        const run_options& options)
{
    int input[2];
    if (pipe(input) != 0)
        throw std::runtime_error("pipe failed");
    started_tool t = start_tool(cwd, args, options, input[0], input[1]);
    close(input[0]);
    int status = 0;
    bool ended = ended_before_prompt(t, &status);
    if (!ended) {
        // Sent only once the wait for the prompt is over; a tool that ended before it keeps its
        // own status.
        kill(t.pid, signal);
        // Standard input stays open: only the signal may end the wait.
        for (int waited_ms = 0; !ended && waited_ms < 20000; waited_ms += 5) {
            ended = waitpid(t.pid, &status, WNOHANG) == t.pid;
            if (!ended)
                usleep(5000);
        }
        // A tool that ignores the signal is killed, so the test gets status 137 and does not hang.
        if (!ended) {
            kill(t.pid, SIGKILL);
            waitpid(t.pid, &status, 0);
        }
    }
    close(input[1]);
    return collect(t, status);
}

std::set<std::string> open_descriptors()
{
    std::set<std::string> fds;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return fds;
    while (const dirent* e = readdir(d)) {
        // Listing the directory opens a descriptor of its own; it is left out so that sets taken
        // before and after some work can be compared.
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != dirfd(d))
            fds.insert(e->d_name);
    }
    closedir(d);
    return fds;
}

descriptor_limit::descriptor_limit(rlim_t soft)
{
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    // Only the soft limit changes. The hard one stays, so the destructor can raise the soft limit
    // again without special rights.
    lowered.rlim_cur = soft;
    // False when the limit was refused, for example because soft is above the hard limit.
    set_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

descriptor_limit::~descriptor_limit()
{
    setrlimit(RLIMIT_NOFILE, &saved_);
}
