// The names of a Windows listing (names.cpp): the form the "A" calls take
// them in, and which of them the Windows build may put in a path, the rule
// behind dir_entry::usable on Windows, apart from the name that two entries
// of one listing share, which the listing finds itself.
#pragma once

#include <cstddef>
#include <vector>

// Appends the name a directory gives in UTF-16 (wide_len units) to names,
// in the form the "A" calls take in code page page (the process's: UTF-8,
// as the manifest asks, or a legacy one); its length in bytes, 0 when
// nothing could be made of it. *exact is false where that form cannot hold
// the name (an unpaired surrogate, a character the code page lacks): what
// was appended is then a stand-in with replacement characters, which no
// call would find.
std::size_t append_name(std::vector<char>& names, const wchar_t* wide, int wide_len, unsigned page, bool* exact);

// True when name, len bytes as the "A" calls take it, names that very
// entry once it is put in a path. False for a name Windows reads as
// something else or refuses: one holding a character Windows forbids in
// names (< > : " / \ | ? * and the controls 1 to 31; ':' would name a
// stream of another file), a reserved device name with or without an
// extension (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, and the
// COM and LPT with a superscript 1, 2 or 3 that Windows reserves too), or one
// ending in '.' or a space, which Windows drops. Only a disk Windows does not
// own (a Linux one under Wine) holds such names.
bool windows_usable_name(const char* name, std::size_t len);
