// The text of a freedesktop.org trash's info record ("NAME.trashinfo"):
//
//   [Trash Info]
//   Path=/the/directory/NAME
//   DeletionDate=YYYY-MM-DDThh:mm:ss
//
// the path escaped as a URI's (RFC 2396's unreserved characters and "/"
// kept, every other byte %XX), the date in local time. Pure: nothing here
// touches the disk or reads the clock.
#pragma once

#include <climits>
#include <cstddef>
#include <ctime>

inline constexpr std::size_t info_date_len = sizeof "YYYY-MM-DDThh:mm:ss" - 1;
// The longest info text: a whole path, every byte of it escaped.
inline constexpr std::size_t info_capacity =
    sizeof "[Trash Info]\nPath=" + 3 * (PATH_MAX + NAME_MAX) + sizeof "\nDeletionDate=" + info_date_len + 1;

// True for the bytes the record keeps as they are.
bool kept_unescaped(unsigned char c);

// The deletion date of a record made at the local time when, into date;
// false when it does not come out as YYYY-MM-DDThh:mm:ss.
bool info_date(const struct tm& when, char (&date)[info_date_len + 1]);

// The record's text for the entry name of the directory spelled dir (an
// absolute path; or relative to its file system's top directory, then
// maybe empty), deleted at date: into text (capacity bytes), *len bytes.
// False, and nothing to use, when it does not fit.
bool compose_info(const char* dir, const char* name, const char* date, char* text, std::size_t capacity,
                  std::size_t* len);
