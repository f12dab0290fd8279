// Names and words with control bytes, C1 controls or bytes of no valid
// UTF-8 sequence: escaped on a terminal (seen through script), exactly the
// bytes on disk in a file or a pipe.

#include "fixture.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string sv = "WTF/Account/A/SavedVariables/";

// Control bytes in a name reach a terminal escaped, so that a name cannot
// recolour or rewrite the screen or split a report line; to a file the
// bytes are exactly those on disk.
TEST(ControlBytes, EscapedOnATerminalRawElsewhere)
{
    fixture_tree t;
    const std::string name = "\x1b[31mRed\nLine\x7f.lua";
    t.host({"Installed"}, {sv + name});
    run_result to_file = run_tool(t.root(), {"-n"});
    EXPECT_NE(to_file.out.find(t.root() + "/" + sv + name + " would be deleted.\n"), std::string::npos);

    std::string out_file = t.root() + "-terminal-out";
    ASSERT_EQ(shell("script -qec \"cd '" + t.root() + "' && '" + tool_binary() + "' -n\" /dev/null >'" + out_file +
                    "' </dev/null"),
              0);
    std::ifstream in(out_file, std::ios::binary);
    std::string screen;
    std::getline(in, screen, '\0');
    std::remove(out_file.c_str());
    EXPECT_NE(screen.find(sv + "\\x1B[31mRed\\x0ALine\\x7F.lua would be deleted."), std::string::npos) << screen;
    EXPECT_EQ(screen.find('\x1b'), std::string::npos);
}

// What a terminal shows of a run (both streams on it, through script),
// which is to end with status; args is the rest of the command line as bash
// reads it ($'\x1b' and the like).
std::string on_terminal(const fixture_tree& t, const std::string& args, int status)
{
    std::string script_file = t.root() + "-terminal-run";
    std::string out_file = t.root() + "-terminal-out";
    std::ofstream(script_file) << "cd '" << t.root() << "' && exec '" << tool_binary() << "' " << args << "\n";
    EXPECT_EQ(shell("script -qec \"bash '" + script_file + "'\" /dev/null >'" + out_file + "' </dev/null"), status);
    std::string screen = slurp(out_file);
    std::remove(out_file.c_str());
    std::remove(script_file.c_str());
    return screen;
}

// C1 controls (U+0080 to U+009F, and the bytes 0x80 to 0x9F of no valid
// sequence: 0x9B is CSI to many terminals) reach a terminal escaped too,
// each byte as \xHH, the first and the last of the range alike, as is any
// other byte of no valid sequence (0xA0 alone); other characters beyond
// ASCII (U+00A0 just past the range) as they are. To a file every byte
// stays.
TEST(ControlBytes, C1ControlsAreEscapedOnATerminal)
{
    fixture_tree t;
    const std::string name =
        "C1\xc2\x9b" "2J\x9b" "1m\xc2\x85\xc2\xa0\xa0\xc3\xa9\x80" "end\xc2\x9f" "lone\x9f" "first\xc2\x80.lua";
    t.host({"Installed"}, {sv + name});
    run_result to_file = run_tool(t.root(), {"-n"});
    EXPECT_NE(to_file.out.find(t.root() + "/" + sv + name + " would be deleted.\n"), std::string::npos);

    std::string screen = on_terminal(t, "-n", 0);
    EXPECT_NE(screen.find(sv + "C1\\xC2\\x9B2J\\x9B1m\\xC2\\x85\xc2\xa0\\xA0\xc3\xa9\\x80end\\xC2\\x9Flone\\x9F"
                               "first\\xC2\\x80.lua would be deleted."),
              std::string::npos)
        << screen;
    for (char raw : {'\x9b', '\x85', '\x80', '\x9f'})
        EXPECT_EQ(screen.find(raw), std::string::npos) << static_cast<int>(static_cast<unsigned char>(raw));
}

// Bytes of no valid UTF-8 sequence reach a terminal as \xHH, each byte, so
// that none is dropped or joined to what follows (a surrogate's encoding, an
// overlong form, a sequence cut short, bytes above F4); a backslash as \\,
// so that a name holding the text \x0A does not show as one holding a line
// feed; valid characters as they are. To a file and to a pipe every byte
// stays as on disk.
TEST(ControlBytes, InvalidUtf8AndBackslashesOnATerminal)
{
    struct shown_case {
        std::string name;
        std::string shown;
    };
    const shown_case cases[] = {
        {"Bad\xff\xfe.lua", "Bad\\xFF\\xFE.lua"},
        {"Sur\xed\xa0\x80.lua", "Sur\\xED\\xA0\\x80.lua"},
        {"Over\xc0\xaf\xe0\x80\xaf.lua", "Over\\xC0\\xAF\\xE0\\x80\\xAF.lua"},
        {"Cut\xe2\x82.lua", "Cut\\xE2\\x82.lua"},
        {"High\xf5\x80\x80\x80\xf4\x90\x80\x80.lua", "High\\xF5\\x80\\x80\\x80\\xF4\\x90\\x80\\x80.lua"},
        {"Back\\slash.lua", "Back\\\\slash.lua"},
        {"Lit\\x0A.lua", "Lit\\\\x0A.lua"},
        {"LF\n.lua", "LF\\x0A.lua"},
        {"\xc3\xa9t\xc3\xa9\xf0\x9f\x98\x80.lua", "\xc3\xa9t\xc3\xa9\xf0\x9f\x98\x80.lua"},
    };
    fixture_tree t;
    std::vector<std::string> files;
    for (const shown_case& c : cases)
        files.push_back(sv + c.name);
    t.host({"Installed"}, files);

    std::string screen = on_terminal(t, "-n", 0);
    run_result to_file = run_tool(t.root(), {"-n"});
    std::string piped_file = t.root() + "-piped-out";
    ASSERT_EQ(shell("cd '" + t.root() + "' && '" + tool_binary() + "' -n | cat >'" + piped_file + "'"), 0);
    std::string piped = slurp(piped_file);
    std::remove(piped_file.c_str());
    for (const shown_case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_NE(screen.find(sv + c.shown + " would be deleted.\r\n"), std::string::npos) << screen;
        std::string raw = t.root() + "/" + sv + c.name + " would be deleted.\n";
        EXPECT_NE(to_file.out.find(raw), std::string::npos) << to_file.out;
        EXPECT_NE(piped.find(raw), std::string::npos) << piped;
    }
    EXPECT_EQ(piped, to_file.out);
    for (char raw : {'\xff', '\xfe', '\xed', '\xc0', '\xe0', '\xf5', '\xf4'})
        EXPECT_EQ(screen.find(raw), std::string::npos) << static_cast<int>(static_cast<unsigned char>(raw));
}

// A refusal quotes the word it refuses; on a terminal its control
// characters are shown as in every other line ("varsweep /games/*" is
// enough to bring a hostile name there), to a file as typed.
TEST(ControlBytes, RefusedWordsAreEscapedOnATerminal)
{
    struct refusal_case {
        // The command line, as bash reads it, and the line the terminal shows.
        const char* args;
        const char* shown;
        std::vector<std::string> raw_args;
        const char* raw;
    };
    const refusal_case cases[] = {
        {"--x$'\\e[2J\\xc2\\x9b'", "varsweep: unknown option: --x\\x1B[2J\\xC2\\x9B", {"--x\x1b[2J\xc2\x9b"},
         "varsweep: unknown option: --x\x1b[2J\xc2\x9b\n"},
        {"one two$'\\e]0;\\a'", "varsweep: more than one directory: two\\x1B]0;\\x07", {"one", "two\x1b]0;\a"},
         "varsweep: more than one directory: two\x1b]0;\a\n"},
        {"dir -$'\\x9b'", "varsweep: options go before the directory: -\\x9B", {"dir", "-\x9b"},
         "varsweep: options go before the directory: -\x9b\n"},
        {"-k a/$'\\n'b", "varsweep: keep pattern holds a path separator: a/\\x0Ab", {"-k", "a/\nb"},
         "varsweep: keep pattern holds a path separator: a/\nb\n"},
        {"-k 'Old\\x0A'", "varsweep: keep pattern holds a path separator: Old\\\\x0A", {"-k", "Old\\x0A"},
         "varsweep: keep pattern holds a path separator: Old\\x0A\n"},
        {"--x$'\\xff\\xed\\xa0\\x80'", "varsweep: unknown option: --x\\xFF\\xED\\xA0\\x80", {"--x\xff\xed\xa0\x80"},
         "varsweep: unknown option: --x\xff\xed\xa0\x80\n"},
    };
    fixture_tree t;
    t.host({"Installed"}, {sv + "Old.lua"});
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string screen = on_terminal(t, c.args, 2);
        EXPECT_NE(screen.find(std::string(c.shown) + "\r\n"), std::string::npos) << screen;
        EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
        EXPECT_EQ(screen.find('\x9b'), std::string::npos) << screen;

        run_result to_file = run_tool(t.root(), c.raw_args);
        EXPECT_EQ(to_file.err, c.raw + usage_line + try_line);
        EXPECT_EQ(to_file.status, 2);
    }
    EXPECT_TRUE(t.exists(sv + "Old.lua"));
}

} // namespace
