// Names in the freedesktop.org trash (see trash_names.h).

#include "trash/trash_names.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A UTF-8 character has at most three bytes after its first.
constexpr std::size_t most_continuation_bytes = 3;

bool is_continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

void candidate_names(const char* name, unsigned number, char (&in_files)[NAME_MAX + 1],
                     char (&in_info)[NAME_MAX + 1])
{
    constexpr std::size_t longest = longest_kept_name;
    std::size_t len = std::strlen(name);
    if (len > longest) {
        len = longest;
        std::size_t cut = len;
        while (cut > longest - most_continuation_bytes && is_continuation(name[cut]))
            --cut;
        if (!is_continuation(name[cut]))
            len = cut;
    }
    std::memcpy(in_files, name, len);
    in_files[len] = '\0';
    if (number > 1) {
        // number <= last_name_number: ".%u" takes at most number_room bytes.
        int added = std::snprintf(in_files + len, number_room + 1, ".%u", number);
        if (added > 0 && static_cast<std::size_t>(added) <= number_room)
            len += static_cast<std::size_t>(added);
    }
    static_assert(longest + number_room + info_suffix_len == NAME_MAX, "an info file's name fits a name");
    std::memcpy(in_info, in_files, len);
    std::memcpy(in_info + len, info_suffix, info_suffix_len + 1);
}

unsigned first_number_for(const name_numbers& numbers, const char* name)
{
    try {
        auto found = numbers.next.find(name);
        return found != numbers.next.end() ? found->second : 1;
    } catch (const std::bad_alloc&) {
        // The key could not be made: every number is tried from the first.
        return 1;
    }
}

void remember_number(name_numbers& numbers, const char* name, unsigned next)
{
    try {
        numbers.next[name] = next;
    } catch (const std::bad_alloc&) {
    }
}
