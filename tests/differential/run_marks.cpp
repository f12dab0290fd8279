// The masks of what differs from run to run (see run_marks.h).

#include "run_marks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace differential {

namespace {

const std::string root_mark = "{root}";

// text with every occurrence of what written as mark.
std::string replaced(std::string text, const std::string& what, const std::string& mark)
{
    if (what.empty())
        return text;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + mark.size()))
        text.replace(at, what.size(), mark);
    return text;
}

constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += base64_digits[group >> 18 & 63];
        out += base64_digits[group >> 12 & 63];
        out += i + 1 < bytes.size() ? base64_digits[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? base64_digits[group & 63] : '=';
    }
    return out;
}

// The bytes of base64 text; false when it is none (the check that they
// encode back to the same text then refuses any other spelling).
bool from_base64(const std::string& text, std::string* bytes)
{
    if (text.size() % 4 != 0)
        return false;
    bytes->clear();
    std::uint32_t group = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const char* at = std::strchr(base64_digits, c);
        if (c == '\0' || at == nullptr)
            return false;
        group = group << 6 | static_cast<std::uint32_t>(at - base64_digits);
        if (++digits == 4) {
            *bytes += static_cast<char>(group >> 16);
            *bytes += static_cast<char>(group >> 8 & 0xFF);
            *bytes += static_cast<char>(group & 0xFF);
            group = 0;
            digits = 0;
        }
    }
    if (digits == 2)
        *bytes += static_cast<char>(group >> 4);
    if (digits == 3) {
        *bytes += static_cast<char>(group >> 10);
        *bytes += static_cast<char>(group >> 2 & 0xFF);
    }
    return base64(*bytes) == text;
}

// text with the root written as "{root}" inside each {"bytes":"..."}.
std::string root_in_bytes_masked(const std::string& text, const std::string& root)
{
    const std::string open = "{\"bytes\":\"";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, from)) {
        std::size_t start = at + open.size();
        std::size_t end = text.find('"', start);
        if (end == std::string::npos)
            break;
        std::string bytes;
        out.append(text, from, start - from);
        std::string digits = text.substr(start, end - start);
        if (from_base64(digits, &bytes) && bytes.find(root) != std::string::npos)
            out += base64(replaced(bytes, root, root_mark));
        else
            out += digits;
        from = end;
    }
    return out.append(text, from, std::string::npos);
}

// The root as a trash record's Path spells it: every byte but the letters,
// digits and "-_.~/" as %XX.
std::string percent_encoded(const std::string& path)
{
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            std::strchr("-_./~", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

// A record's content with a deletion date that falls within the run, by
// the local clock as the record gives it, written as "{time of the run}".
std::string date_masked(std::string content, const run_marks& run)
{
    const std::string key = "\nDeletionDate=";
    constexpr std::size_t date_len = sizeof "2024-01-31T23:59:59" - 1;
    std::size_t at = content.find(key);
    if (at == std::string::npos)
        return content;
    std::string date = content.substr(at + key.size(), date_len);
    for (std::time_t t = run.started; t <= run.ended; ++t) {
        struct tm local;
        char text[date_len + 1];
        if (localtime_r(&t, &local) != nullptr &&
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == date_len && date == text) {
            content.replace(at + key.size(), date_len, "{time of the run}");
            break;
        }
    }
    return content;
}

// name with the run's process id, as a whole run of digits, as "{pid}".
std::string pid_masked(const std::string& name, pid_t pid)
{
    const std::string digits = std::to_string(pid);
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t end = i;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        if (end == i) {
            out += name[i++];
            continue;
        }
        out += name.compare(i, end - i, digits) == 0 && end - i == digits.size() ? "{pid}" : name.substr(i, end - i);
        i = end;
    }
    return out;
}

// Whether the entry at rel (relative to the root) is in the info directory
// of a trash.
bool in_trash_info(const std::string& rel)
{
    std::size_t slash = rel.rfind('/');
    return slash != std::string::npos && (rel.compare(0, slash, "Trash/info") == 0 ||
                                          (slash >= 11 && rel.compare(slash - 11, 11, "/Trash/info") == 0));
}

} // namespace

std::string masked_stream(const std::string& text, const run_marks& run)
{
    return replaced(root_in_bytes_masked(text, run.root), run.root, root_mark);
}

std::vector<left_entry> masked_entries(std::vector<left_entry> entries, const run_marks& run)
{
    for (left_entry& e : entries) {
        if (!in_trash_info(e.n.path))
            continue;
        std::size_t slash = e.n.path.rfind('/');
        e.n.path = e.n.path.substr(0, slash + 1) + pid_masked(e.n.path.substr(slash + 1), run.pid);
        if (e.n.kind != node::file)
            continue;
        std::string content = replaced(e.head, run.root, root_mark);
        content = replaced(content, percent_encoded(run.root), root_mark);
        e.head = date_masked(content, run);
    }
    // Listed in the order of the names as masked.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const left_entry& a, const left_entry& b) { return a.n.path < b.n.path; });
    return entries;
}

} // namespace differential
