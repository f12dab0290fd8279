// The JSON Lines encoder of the machine-readable report: its bytes exactly,
// and every record read back by a real JSON parser (Python's, through
// tests/support/json_lines_check.py --decode), which must find the same keys, in
// their order, and the same bytes in every value.
#include "report/json.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string encoded(const json_record& record)
{
    json_line line;
    EXPECT_EQ(json_encode(record, line), json_status::written);
    return std::string(line.bytes(), line.size());
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// The lines the checker's --decode prints for the given records, one per
// record: its type, then " KEY=KIND:VALUE" per key in the order the parser
// met them, each string's and data object's bytes in hex.
std::vector<std::string> parsed(const std::vector<std::string>& records)
{
    fixture_tree t;
    std::string stream;
    for (const std::string& r : records)
        stream += r;
    t.file("records.jsonl", stream);
    std::string command = std::string(VARSWEEP_PYTHON " " JSON_LINES_CHECK " --decode ") + t.path("records.jsonl") +
                          " >" + t.path("out") + " 2>" + t.path("err");
    EXPECT_EQ(shell(command), 0) << slurp(t.path("err"));
    return lines_of(slurp(t.path("out")));
}

// One record "t" with one key "v": a string, or data of the form expected.
struct value_case {
    const char* what;
    std::string bytes;
    // For a string: the JSON between its quotes. For data: the base64 when
    // it must be bytes, else the JSON of its text.
    std::string json;
    bool as_bytes;
};

void expect_data_cases(const std::vector<value_case>& cases)
{
    std::vector<std::string> records;
    for (const value_case& c : cases) {
        json_record r("t");
        r.data("v", c.bytes.data(), c.bytes.size());
        std::string line = encoded(r);
        std::string expected = c.as_bytes ? "{\"type\":\"t\",\"v\":{\"bytes\":\"" + c.json + "\"}}\n"
                                          : "{\"type\":\"t\",\"v\":{\"text\":\"" + c.json + "\"}}\n";
        EXPECT_EQ(line, expected) << c.what;
        records.push_back(line);
    }
    std::vector<std::string> back = parsed(records);
    ASSERT_EQ(back.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const value_case& c = cases[i];
        EXPECT_EQ(back[i], std::string("t v=") + (c.as_bytes ? "bytes:" : "text:") + hex(c.bytes)) << c.what;
    }
}

// Every control below U+0020, '"' and '\', DEL and U+0080 to U+009F, in a
// string and in a data object's text: each escaped, and read back as the
// character it was.
TEST(JsonEscape, EveryControlAndTheC1Range)
{
    std::vector<value_case> cases;
    for (int c = 0; c < 0x20; ++c) {
        std::string json;
        switch (c) {
        case '\b': json = "\\b"; break;
        case '\f': json = "\\f"; break;
        case '\n': json = "\\n"; break;
        case '\r': json = "\\r"; break;
        case '\t': json = "\\t"; break;
        default: {
            char u[7];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            json = u;
        }
        }
        cases.push_back({"C0", std::string(1, static_cast<char>(c)), json, false});
    }
    cases.push_back({"quote", "\"", "\\\"", false});
    cases.push_back({"backslash", "\\", "\\\\", false});
    cases.push_back({"DEL", "\x7f", "\\u007f", false});
    for (int c = 0x80; c <= 0x9F; ++c) {
        char u[7];
        std::snprintf(u, sizeof u, "\\u%04x", c);
        cases.push_back({"C1", std::string{'\xC2', static_cast<char>(c)}, u, false});
    }
    // The first characters past each range, and others, stay raw.
    cases.push_back({"space", " ", " ", false});
    cases.push_back({"tilde", "~", "~", false});
    cases.push_back({"no-break space", "\xC2\xA0", "\xC2\xA0", false});
    cases.push_back({"slash", "a/b", "a/b", false});
    cases.push_back({"line separator", "\xE2\x80\xA8", "\xE2\x80\xA8", false});
    cases.push_back({"escape among text", "x\x1b[31my", "x\\u001b[31my", false});
    expect_data_cases(cases);

    // A string value escapes exactly as a data object's text does.
    std::vector<std::string> records;
    for (const value_case& c : cases) {
        if (c.bytes.empty() || c.bytes[0] == '\0')
            continue;
        json_record r("t");
        std::string line = encoded(r.string("v", c.bytes.c_str()));
        EXPECT_EQ(line, "{\"type\":\"t\",\"v\":\"" + c.json + "\"}\n") << c.what;
        records.push_back(line);
    }
    std::vector<std::string> back = parsed(records);
    std::size_t i = 0;
    for (const value_case& c : cases) {
        if (c.bytes.empty() || c.bytes[0] == '\0')
            continue;
        ASSERT_LT(i, back.size());
        EXPECT_EQ(back[i++], "t v=s:" + hex(c.bytes)) << c.what;
    }
}

// Every byte that needs a look of its own, at every place in texts of every
// length around a run of eight bytes: before, inside and after each block
// of eight, in the last bytes of a text that are read again, and in texts
// shorter than eight. Each is escaped (or, in a data object, where it is no
// valid UTF-8, makes the whole text bytes) exactly where it is, and the
// plain bytes around it stay as they are.
TEST(JsonEscape, EveryPlaceInATextOfEveryLength)
{
    struct special {
        const char* what;
        std::string bytes;
        // Its JSON in a data object's text, or "" where the text must be
        // bytes; and in a string.
        std::string in_data;
        std::string in_string;
    };
    const special specials[] = {
        {"control", "\x01", "\\u0001", "\\u0001"},
        {"line feed", "\n", "\\n", "\\n"},
        {"quote", "\"", "\\\"", "\\\""},
        {"backslash", "\\", "\\\\", "\\\\"},
        {"DEL", "\x7f", "\\u007f", "\\u007f"},
        {"C1", "\xC2\x9B", "\\u009b", "\\u009b"},
        {"two bytes", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"not UTF-8", "\xFF", "", "\xEF\xBF\xBD"},
        {"lone continuation", "\x80", "", "\xEF\xBF\xBD"},
    };
    std::vector<std::string> lines;
    std::vector<std::string> expected_back;
    for (const special& sp : specials) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after : {0, 1, 6, 7, 8, 9}) {
                std::string head(before, 'a');
                std::string tail(after, 'z');
                std::string text = head + sp.bytes + tail;
                std::string where = std::string(sp.what) + " after " + std::to_string(before) + ", before " +
                                    std::to_string(after);
                json_record d("t");
                std::string line = encoded(d.data("v", text.data(), text.size()));
                if (sp.in_data.empty())
                    EXPECT_EQ(line.rfind("{\"type\":\"t\",\"v\":{\"bytes\":\"", 0), 0u) << where;
                else
                    EXPECT_EQ(line, "{\"type\":\"t\",\"v\":{\"text\":\"" + head + sp.in_data + tail + "\"}}\n") << where;
                lines.push_back(line);
                expected_back.push_back(std::string("t v=") + (sp.in_data.empty() ? "bytes:" : "text:") + hex(text));
                json_record r("t");
                EXPECT_EQ(encoded(r.string("v", text.c_str())),
                          "{\"type\":\"t\",\"v\":\"" + head + sp.in_string + tail + "\"}\n")
                    << where;
            }
        }
    }
    std::vector<std::string> back = parsed(lines);
    ASSERT_EQ(back.size(), expected_back.size());
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i], expected_back[i]);
}

// Data that is valid UTF-8 as RFC 3629 has it is text; anything else is its
// bytes in base64.
TEST(JsonData, TextWhenValidUtf8ElseBytes)
{
    expect_data_cases({
        {"empty", "", "", false},
        {"ASCII", "Base_Options.lua", "Base_Options.lua", false},
        {"two bytes", "Caf\xC3\xA9", "Caf\xC3\xA9", false},
        {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC", false},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", false},
        {"U+D7FF", "\xED\x9F\xBF", "\xED\x9F\xBF", false},
        {"U+E000", "\xEE\x80\x80", "\xEE\x80\x80", false},
        {"NUL", std::string("a\0b", 3), "a\\u0000b", false},
        {"overlong two bytes", "\xC0\xAF", "wK8=", true},
        {"overlong C1", "\xC1\xBF", "wb8=", true},
        {"overlong three bytes", "\xE0\x80\xAF", "4ICv", true},
        {"overlong four bytes", "\xF0\x80\x80\xAF", "8ICArw==", true},
        {"surrogate", "\xED\xA0\x80", "7aCA", true},
        {"last surrogate", "\xED\xBF\xBF", "7b+/", true},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "9JCAgA==", true},
        {"lead byte F5", "\xF5\x80\x80\x80", "9YCAgA==", true},
        {"truncated at the end", "ab\xE2\x82", "YWLigg==", true},
        {"truncated before ASCII", "\xC3x", "w3g=", true},
        {"lone continuation", "a\x80", "YYA=", true},
        {"lone C1 byte", "\x9B", "mw==", true},
        {"Latin-1", "Caf\xE9.lua", "Q2Fm6S5sdWE=", true},
        {"FF", "\xFF", "/w==", true},
        {"a line feed and a bad byte", "Left\nover\xFF", "TGVmdApvdmVy/w==", true},
    });
}

// base64 of 1, 2, 3 and many bytes (0 bytes are valid UTF-8: the empty
// text), each read back as the same bytes.
TEST(JsonData, Base64OfEveryLengthRoundTrips)
{
    std::vector<value_case> cases = {
        {"1 byte", "\xFF", "/w==", true},
        {"2 bytes", "\xFF\xFE", "//4=", true},
        {"3 bytes", "\xFF\xFE\xFD", "//79", true},
        {"4 bytes", std::string("\xFF\x00\x01\x02", 4), "/wABAg==", true},
    };
    std::vector<std::string> records;
    std::vector<std::string> inputs;
    for (std::size_t len = 1; len <= 70; ++len) {
        std::string bytes(len, '\0');
        for (std::size_t i = 0; i < len; ++i)
            bytes[i] = static_cast<char>(0xFF - (i * 37) % 256);
        inputs.push_back(bytes);
    }
    inputs.push_back(std::string(3000, '\xFF') + "tail");
    for (const std::string& bytes : inputs) {
        json_record r("t");
        std::string line = encoded(r.data("v", bytes.data(), bytes.size()));
        std::size_t quad_len = (bytes.size() + 2) / 3 * 4;
        EXPECT_EQ(line.size(), std::string("{\"type\":\"t\",\"v\":{\"bytes\":\"\"}}\n").size() + quad_len);
        records.push_back(line);
    }
    std::vector<std::string> back = parsed(records);
    ASSERT_EQ(back.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(back[i], "t v=bytes:" + hex(inputs[i])) << inputs[i].size() << " bytes";
    expect_data_cases(cases);
}

// Keys in the order they were added, "type" first, whatever their names.
TEST(JsonRecord, KeysInTheOrderAdded)
{
    std::string path = "/home/me/App/WTF/Account/Alice/SavedVariables/Old\nTracker.lua";
    json_record r("file");
    r.string("action", "deleted")
        .data("path", path.c_str())
        .data("addon", "Old\nTracker")
        .data("account", "Alice")
        .integer("size", 1572864)
        .string("zebra", "z")
        .boolean("apple", true)
        .integer("middle", -1);
    std::string line = encoded(r);
    EXPECT_EQ(line, "{\"type\":\"file\",\"action\":\"deleted\","
                    "\"path\":{\"text\":\"/home/me/App/WTF/Account/Alice/SavedVariables/Old\\nTracker.lua\"},"
                    "\"addon\":{\"text\":\"Old\\nTracker\"},\"account\":{\"text\":\"Alice\"},\"size\":1572864,"
                    "\"zebra\":\"z\",\"apple\":true,\"middle\":-1}\n");
    // A line feed in a name stays inside its string: the record is one line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    std::vector<std::string> back = parsed({line});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], "file action=s:" + hex("deleted") + " path=text:" + hex(path) + " addon=text:" +
                           hex("Old\nTracker") + " account=text:" + hex("Alice") + " size=i:1572864 zebra=s:" +
                           hex("z") + " apple=b:true middle=i:-1");
}

TEST(JsonRecord, IntegersAndBooleans)
{
    json_record r("n");
    r.integer("zero", 0)
        .integer("min", INT64_MIN)
        .integer("max", INT64_MAX)
        .integer("status", 130)
        .boolean("yes", true)
        .boolean("no", false);
    std::string line = encoded(r);
    EXPECT_EQ(line, "{\"type\":\"n\",\"zero\":0,\"min\":-9223372036854775808,\"max\":9223372036854775807,"
                    "\"status\":130,\"yes\":true,\"no\":false}\n");
    std::vector<std::string> back = parsed({line});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], "n zero=i:0 min=i:-9223372036854775808 max=i:9223372036854775807 status=i:130 yes=b:true "
                       "no=b:false");
}

// The tool's own strings are UTF-8; a byte that is not is written as U+FFFD
// rather than making the line something no parser reads.
TEST(JsonRecord, StringBytesThatAreNotUtf8BecomeReplacementCharacters)
{
    json_record r("t");
    std::string line = encoded(r.string("v", "a\xFF" "b\xC3"));
    EXPECT_EQ(line, "{\"type\":\"t\",\"v\":\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"}\n");
    std::vector<std::string> back = parsed({line});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], "t v=s:" + hex("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
}

// One line reused from record to record: a shorter record after a longer one
// is itself alone; one key too many is refused and leaves the line empty.
TEST(JsonLine, ReusedAndRefusingAnOverfullRecord)
{
    json_line line;
    std::string long_name(5000, 'x');
    json_record big("t");
    big.data("v", long_name.c_str());
    ASSERT_EQ(json_encode(big, line), json_status::written);
    EXPECT_EQ(std::string(line.bytes(), line.size()), "{\"type\":\"t\",\"v\":{\"text\":\"" + long_name + "\"}}\n");
    json_record small("end");
    small.integer("status", 0);
    ASSERT_EQ(json_encode(small, line), json_status::written);
    EXPECT_EQ(std::string(line.bytes(), line.size()), "{\"type\":\"end\",\"status\":0}\n");

    json_record full("t");
    for (std::size_t i = 0; i < json_fields_max; ++i)
        full.integer("k", static_cast<std::int64_t>(i));
    EXPECT_EQ(json_encode(full, line), json_status::written);
    full.integer("one too many", 0);
    EXPECT_EQ(json_encode(full, line), json_status::too_many_fields);
    EXPECT_EQ(line.size(), 0u);
}

// A line that cannot grow to its record leaves the line empty and says so,
// and what it already held still serves the next, smaller record. The
// encoding runs in a child started afresh with the fault library, which
// fails every realloc of more than 64 KiB.
TEST(JsonLineDeathTest, OutOfMemoryLeavesNoPartOfTheRecord)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::string& setting : with_shim({"VARSWEEP_REALLOC_LIMIT=65536"}).env) {
        std::size_t eq = setting.find('=');
        setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    auto encode_beyond_the_limit = [] {
        json_line line;
        json_record small("t");
        small.data("v", "x");
        if (json_encode(small, line) != json_status::written)
            std::exit(2);
        std::string huge(100000, 'a');
        json_record big("t");
        big.data("v", huge.c_str());
        if (json_encode(big, line) != json_status::out_of_memory)
            std::exit(3);
        if (line.size() != 0)
            std::exit(4);
        if (json_encode(small, line) != json_status::written ||
            std::string(line.bytes(), line.size()) != "{\"type\":\"t\",\"v\":{\"text\":\"x\"}}\n")
            std::exit(5);
        std::exit(0);
    };
    EXPECT_EXIT(encode_beyond_the_limit(), ::testing::ExitedWithCode(0), "");
    unsetenv("VARSWEEP_REALLOC_LIMIT");
    unsetenv("LD_PRELOAD");
}

// The errno names doc/json-lines.md lists for a record's code, in the
// sentence that names them.
std::vector<std::string> documented_errno_names()
{
    const std::string doc = slurp(VARSWEEP_SOURCE_DIR "/doc/json-lines.md");
    const std::string opening = "errno name, a string:";
    const std::size_t start = doc.find(opening);
    const std::size_t end = doc.find("and for any", start);
    EXPECT_NE(start, std::string::npos) << "doc/json-lines.md no longer says \"" << opening << "\"";
    EXPECT_NE(end, std::string::npos) << "doc/json-lines.md no longer ends its list of errno names";
    std::vector<std::string> names;
    if (start == std::string::npos || end == std::string::npos)
        return names;
    for (std::size_t at = doc.find('`', start); at < end; at = doc.find('`', at + 1)) {
        const std::size_t close = doc.find('`', at + 1);
        names.push_back(doc.substr(at + 1, close - at - 1));
        at = close;
    }
    return names;
}

// Every errno name a record can carry is the one the document lists, and the
// document lists no other: the numbers the system uses are each asked, and
// the ones named otherwise than "E" and the number are the table's. Each such
// name is the C library's own for its number, where the library tells
// (glibc's strerrorname_np). Any other number is "E" and the number, an
// int's extremes included.
TEST(ErrnoName, KnownNumbersAndTheFallback)
{
    const std::vector<std::string> documented = documented_errno_names();
    ASSERT_FALSE(documented.empty());
    const std::set<std::string> listed(documented.begin(), documented.end());
    EXPECT_EQ(listed.size(), documented.size()) << "a name is listed twice";

    std::set<std::string> given;
    for (int code = -1; code < 4096; ++code) {
        const std::string name = errno_name_of(code).text;
        if (name == "E" + std::to_string(code))
            continue;
        EXPECT_TRUE(given.insert(name).second) << name << " names two numbers";
#ifdef __GLIBC__
        const char* own = strerrorname_np(code);
        EXPECT_STREQ(name.c_str(), own) << code;
#endif
    }
    EXPECT_EQ(given, listed) << "the names the code gives are not the ones doc/json-lines.md lists";

    const struct {
        int code;
        const char* name;
    } fallbacks[] = {{0, "E0"}, {1234, "E1234"}, {-5, "E-5"}, {INT32_MIN, "E-2147483648"}};
    for (const auto& c : fallbacks)
        EXPECT_STREQ(errno_name_of(c.code).text, c.name) << c.code;
}

} // namespace
