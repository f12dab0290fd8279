// The words of a generated command line, and the line shown to a reader.

#include "invocation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace differential {

// Turns a generated invocation into the words, environment and starting directory of a run, and
// into one line for a reader. Words and directory belong together: start::inside adds no word and
// starts in root + "/App", while the other starts begin in root, where "App" resolves. The shown
// line takes its words from the same function as the run, so the two cannot drift apart.
std::vector<std::string> arguments(const invocation& inv, const std::string& install)
{
    std::vector<std::string> words;
    for (const option& o : inv.options)
        words.insert(words.end(), o.words.begin(), o.words.end());
    switch (inv.where) {
    case start::inside:
        break;
    case start::relative:
        words.push_back("App");
        break;
    case start::after_dashes:
        words.push_back("--");
        words.push_back("App");
        break;
    case start::absolute:
        words.push_back(install);
        break;
    }
    words.insert(words.end(), inv.after_directory.begin(), inv.after_directory.end());
    return words;
}

bool asks(const invocation& inv, option::what_t what)
{
    return std::any_of(inv.options.begin(), inv.options.end(), [what](const option& o) { return o.what == what; });
}

std::vector<std::string> environment(const invocation& inv, const std::string& root)
{
    const std::string mark = "{root}";
    std::vector<std::string> env;
    for (std::string e : inv.environment) {
        // The search resumes after the inserted root, so a root that itself contains "{root}" is
        // not expanded again and the loop ends.
        for (std::size_t at = e.find(mark); at != std::string::npos; at = e.find(mark, at + root.size()))
            e.replace(at, mark.size(), root);
        env.push_back(e);
    }
    return env;
}


std::string start_directory(const invocation& inv, const std::string& root)
{
    return inv.where == start::inside ? root + "/App" : root;
}

namespace {

// A word as a shell takes it back: plain, or quoted with every byte that
// is not plain printable ASCII as \xHH.
std::string shell_word(const std::string& w)
{
    // An empty word is not plain: unquoted it would vanish from the line, so it becomes $''.
    // Braces are plain, which keeps "{root}" readable.
    bool plain = !w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("_-./=,+@%{}", c) != nullptr;
    });
    if (plain)
        return w;
    std::string out = "$'";
    for (unsigned char c : w) {
        if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Four characters, such as \x0a for a newline, and the terminator.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "'";
}

} // namespace

std::string describe(const invocation& inv)
{
    std::string line = inv.where == start::inside ? "in App/:" : "in the fixture root:";
    for (const std::string& e : inv.environment) {
        std::size_t eq = e.find('=');
        // Only the value is quoted, since a shell does not take a quoted NAME= as an assignment.
        line += " " + e.substr(0, eq + 1) + shell_word(e.substr(eq + 1));
    }
    line += " varsweep";
    for (const std::string& w : arguments(inv, "{root}/App"))
        line += " " + shell_word(w);
    if (!inv.input.empty())
        line += " (standard input " + shell_word(inv.input) + ")";
    else if (asks(inv, option::interactive))
        line += " (standard input empty)";
    return line;
}

} // namespace differential
