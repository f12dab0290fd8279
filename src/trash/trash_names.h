// Names in the freedesktop.org trash: the candidates tried for a file
// (its own name, then NAME.2, NAME.3 ...), shortened so that the info
// file's name fits a directory entry, and the numbers a run has already
// found taken. Pure: nothing here touches the disk.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <unordered_map>

inline constexpr char info_suffix[] = ".trashinfo";
inline constexpr std::size_t info_suffix_len = sizeof info_suffix - 1;
// NAME.2 up to NAME.last_name_number are tried after NAME.
inline constexpr unsigned last_name_number = 999999;
inline constexpr std::size_t number_room = sizeof ".999999" - 1;
// The longest part of a name kept in the trash, so that the number and the
// info file's suffix fit after it.
inline constexpr std::size_t longest_kept_name = NAME_MAX - info_suffix_len - number_room;

// The number-th name tried for name in the trash (1: the name itself, then
// NAME.2 ...; number at most last_name_number), and its info file's name.
// The name is shortened to longest_kept_name bytes, never inside a UTF-8
// character, and never to nothing: a name whose bytes at the cut are no
// character's (more continuation bytes than a character has) is cut where
// it must be.
void candidate_names(const char* name, unsigned number, char (&in_files)[NAME_MAX + 1],
                     char (&in_info)[NAME_MAX + 1]);

// The next number to try for each name already met in one trash, so that
// the hundredth file of one name is not tried against the 99 before it.
struct name_numbers {
    std::unordered_map<std::string, unsigned> next;
};

// The first number to try for name: 1 for a name not met yet.
unsigned first_number_for(const name_numbers& numbers, const char* name);

// Remembers that the numbers below next are taken for name. Running out of
// memory here costs only tries later, so it is not an error.
void remember_number(name_numbers& numbers, const char* name, unsigned next);
