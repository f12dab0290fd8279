// The file-system seam on Windows, its listings: the Windows calls
// themselves and the start directory as the disk spells it. Deletion is
// delete.cpp, the paths a file entry is acted on by paths.cpp, which names
// may be put in one names.cpp, the system's words for an error error.cpp,
// the console and the Ctrl handler console.cpp; the Recycle Bin is the
// trash's (src/trash/).
//
// A listing is read whole, through the handle to its directory, when it
// opens, and holds that handle, opened without FILE_SHARE_DELETE, until it
// closes: while the walk is inside a directory, no process can rename or
// delete it, or any directory above it up to the start, so no path the walk
// composes can come to lead somewhere else (a directory swapped for a
// junction). Paths are composed from the listing's own path and the name as
// listed, never resolved case-blind or relative to the working directory.
//
// Under Wine, Linux processes do not honour sharing modes, and
// FILE_FLAG_OPEN_REPARSE_POINT is ignored (a Linux symbolic link is always
// followed): there the native build is the one to use.

#include "fs/windows/listing.h"

#include "fs/fs.h"
#include "fs/listing_core.h"
#include "fs/windows/error.h"
#include "fs/windows/names.h"
#include "fs/windows/paths.h"
#include "text/fold.h"
#include "text/order.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

const listing_core& core_of(const listing* l)
{
    return *l;
}

listing_core& core_of(listing* l)
{
    return *l;
}

namespace {

// What a listing's path must leave room for: "\\*" and an ending.
constexpr char all_entries[] = "*";
// A name-surrogate reparse point (symbolic link, junction) stands for
// another place; others (cloud-file placeholders) are the file itself.
constexpr DWORD name_surrogate_bit = 0x20000000;
// What a listing's directory handle may do, and what it lets others do.
constexpr DWORD listing_access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
constexpr DWORD listing_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// ---- What a listed name is ----

bool is_link_tag(DWORD tag)
{
    // Wine shows a Linux symbolic link to a directory as attributes 0x410
    // and gives no tag: 0, or the 0 a record was started with.
    return tag == 0 || (tag & name_surrogate_bit) != 0;
}

// attributes and tag as the directory's information gives them: the tag is
// there only for a reparse point.
entry_kind kind_of(DWORD attributes, DWORD tag)
{
    bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a directory carries FILE_ATTRIBUTE_DIRECTORY whatever its
    // target, so it is a directory link even when the target is missing.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return reparse && is_link_tag(tag) ? entry_kind::directory_link : entry_kind::directory;
    return reparse && (tag & name_surrogate_bit) != 0 ? entry_kind::file_link : entry_kind::file;
}

// ---- Reading a listing ----

// One entry while the listing is read: its name as an offset into the
// names, which may still move.
struct read_entry {
    std::size_t name_at;
    dir_entry entry;
    std::uint64_t size;
    std::uint64_t id;
};

void keep_entry(listing& l, std::vector<read_entry>& read, const FILE_ID_BOTH_DIR_INFO& info, UINT page,
                const char* name_ending)
{
    std::size_t at = l.names.size();
    bool exact = false;
    std::size_t len = append_name(l.names, info.FileName, static_cast<int>(info.FileNameLength / sizeof(WCHAR)),
                                  page, &exact);
    l.names.resize(at + len);
    l.names.push_back('\0');
    const char* name = l.names.data() + at;
    // A NUL inside the name: never on a disk, and never put in a path.
    std::size_t shown = std::strlen(name);
    bool dots = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (shown == 0 || dots || (name_ending != nullptr && !ends_with_nocase(name, name_ending))) {
        l.names.resize(at);
        return;
    }
    // A reparse point's tag is where its extended attributes' size would be.
    DWORD tag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.EaSize : 0;
    dir_entry e{nullptr, shown, kind_of(info.FileAttributes, tag), (info.FileAttributes & FILE_ATTRIBUTE_SYSTEM) != 0,
                exact && shown == len && windows_usable_name(name, len)};
    // 0 is no file ID, nor is -1 (FILE_INVALID_FILE_ID), what is given for
    // one that does not fit 64 bits.
    std::uint64_t id = static_cast<std::uint64_t>(info.FileId.QuadPart);
    read.push_back({at, e, static_cast<std::uint64_t>(info.EndOfFile.QuadPart), id == ~std::uint64_t{0} ? 0 : id});
}

// Two entries that list under one name, byte for byte (under Wine two
// Linux names that are not UTF-8 both read as U+FFFD; on Windows, names
// with unpaired surrogates): a path with that name leads to one of them,
// and which is not known. None is usable. Of each kind one entry stays, so
// that the name is reported once and a folder among them still counts as
// an add-on folder. read is sorted: such entries are side by side.
void merge_shared_names(const std::vector<char>& names, std::vector<read_entry>& read)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        std::size_t first = i;
        while (i + 1 < read.size() && std::strcmp(&names[read[first].name_at], &names[read[i + 1].name_at]) == 0)
            ++i;
        std::size_t group = kept;
        for (std::size_t j = first; j <= i; ++j) {
            if (i > first)
                read[j].entry.usable = false;
            bool kind_seen = false;
            for (std::size_t k = group; k < kept; ++k)
                kind_seen = kind_seen || read[k].entry.kind == read[j].entry.kind;
            if (!kind_seen)
                read[kept++] = read[j];
        }
    }
    read.resize(kept);
}

void sort_entries(listing& l, std::vector<read_entry>& read)
{
    const char* names = l.names.data();
    std::sort(read.begin(), read.end(), [names](const read_entry& a, const read_entry& b) {
        return listing_order(names + a.name_at, names + b.name_at);
    });
    merge_shared_names(l.names, read);
    l.entries.reserve(read.size());
    l.sizes.reserve(read.size());
    l.ids.reserve(read.size());
    for (read_entry& r : read) {
        r.entry.name = names + r.name_at;
        l.entries.push_back(r.entry);
        l.sizes.push_back(r.size);
        l.ids.push_back(r.id);
    }
}

// The directory's information, a batch at a time, into the buffer.
constexpr std::size_t batch_size = 64 * 1024;

// Reads the whole directory into l, through the handle it holds; 0, or the
// error that kept it from being listed at all. An error part way is kept
// for listing_error.
DWORD read_listing(listing& l, const char* name_ending)
{
    std::vector<read_entry> read;
    std::vector<LONGLONG> buffer(batch_size / sizeof(LONGLONG));
    UINT page = GetACP();
    FILE_INFO_BY_HANDLE_CLASS batch = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(l.dir, batch, buffer.data(), batch_size)) {
        const char* at = reinterpret_cast<const char*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            keep_entry(l, read, *info, page, name_ending);
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
        batch = FileIdBothDirectoryInfo;
    }
    DWORD end = GetLastError();
    // A drive's root holds no "." to list: an empty one has nothing at all.
    bool first = batch == FileIdBothDirectoryRestartInfo;
    if (end != ERROR_NO_MORE_FILES && !(first && end == ERROR_FILE_NOT_FOUND)) {
        if (first)
            return end;
        l.error = windows_error(end);
    }
    sort_entries(l, read);
    return 0;
}

// ---- Directory handles and paths ----

// Who the directory is: the volume serial and the file ID. Free here, as
// the listing holds the handle anyway; the directory's information gives
// neither for the directory itself. Where the file ID does not fit 64 bits
// (ReFS) the identity is not known.
dir_identity identity_of(HANDLE dir)
{
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(dir, FileIdInfo, &id, sizeof id)) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        return {id.VolumeSerialNumber, low, high == 0};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(dir, &info))
        return {0, 0, false};
    return {info.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow, true};
}

// The Win32 form of the path the handle leads to, links resolved, into
// *out; false when there is none ("\\?\Volume{...}" without a drive).
bool final_path(HANDLE dir, std::string* out)
{
    char buffer[path_limit + 8];
    DWORD len = GetFinalPathNameByHandleA(dir, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (len == 0 || len >= sizeof buffer)
        return false;
    std::string path(buffer, len);
    if (path.rfind("\\\\?\\UNC\\", 0) == 0)
        path = "\\\\" + path.substr(8);
    else if (path.rfind("\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == ':')
        path = path.substr(4);
    else
        return false;
    // A drive's root keeps no separator: names are appended after one.
    if (path.size() == 3 && path[2] == '\\')
        path.resize(2);
    *out = path;
    return true;
}

// Opens dir_path for a listing. Without follow_links a link is refused with
// ERROR_FILE_NOT_FOUND: Windows opens the link itself and shows it by its
// reparse tag (Wine follows it regardless).
HANDLE open_directory(const char* dir_path, bool follow_links, DWORD* error)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE dir = CreateFileA(dir_path, listing_access, listing_sharing, nullptr, OPEN_EXISTING, flags, nullptr);
    if (dir == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return dir;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(dir, FileAttributeTagInfo, &tag, sizeof tag)) {
        *error = GetLastError();
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *error = ERROR_FILE_NOT_FOUND;
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(tag.ReparseTag)) {
        // Opened without following, so this is the link itself.
        *error = ERROR_FILE_NOT_FOUND;
    } else {
        return dir;
    }
    CloseHandle(dir);
    return INVALID_HANDLE_VALUE;
}

// What a listing's pattern adds to its directory's path: "\\*", the
// ending, the NUL.
std::size_t pattern_tail(const char* name_ending)
{
    return 1 + sizeof all_entries + (name_ending != nullptr ? std::strlen(name_ending) : 0);
}

open_result status_for_error(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return failure(open_status::not_found, windows_error(error));
    // Wine answers a path beyond MAX_PATH so, and gives no length.
    case ERROR_FILENAME_EXCED_RANGE:
        return failure(open_status::too_long, windows_error(error));
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return failure(open_status::out_of_memory, windows_error(ERROR_NOT_ENOUGH_MEMORY));
    default:
        return failure(open_status::failed, windows_error(error));
    }
}

// Opens the directory at l->work and reads it; l is deleted on failure.
open_result open_listing(listing* l, bool follow_links, const char* name_ending)
{
    DWORD error = 0;
    l->dir = open_directory(l->work.c_str(), follow_links, &error);
    if (l->dir == INVALID_HANDLE_VALUE) {
        delete l;
        return status_for_error(error);
    }
    // Below a followed link the calls take the place it leads to, resolved
    // now, once: the link cannot be pointed elsewhere part way.
    try {
        std::string resolved;
        if (follow_links && final_path(l->dir, &resolved))
            l->work = resolved;
        if (l->work.size() + pattern_tail(name_ending) > path_limit)
            error = ERROR_FILENAME_EXCED_RANGE;
        else
            error = read_listing(*l, name_ending);
    } catch (const std::bad_alloc&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error != 0) {
        close_listing(l);
        return status_for_error(error);
    }
    l->identity = identity_of(l->dir);
    return {l, open_status::opened, {}};
}

// ---- The start directory's spelling ----

// Length of the part of an absolute path that names its volume, its
// separator included: "C:\", "\\server\share\".
std::size_t root_length(const std::string& path)
{
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\')
        return 3;
    if (path.rfind("\\\\", 0) != 0 || path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0)
        return 0;
    std::size_t server_end = path.find('\\', 2);
    std::size_t share_end = server_end == std::string::npos ? server_end : path.find('\\', server_end + 1);
    return share_end == std::string::npos ? path.size() : share_end + 1;
}

// The component as the disk spells it: the entry that answers to probe, the
// exact spelling first, then one that differs in ASCII letter case (as
// Windows, and Wine on a case-sensitive disk, resolve it). As given when
// the directory above cannot be listed.
std::string disk_spelling(const std::string& probe, const std::string& component)
{
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileExA(probe.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return component;
    std::string spelled = component;
    bool found = false;
    do {
        if (component == data.cFileName) {
            spelled = component;
            break;
        }
        if (!found && equals_nocase(component.c_str(), data.cFileName)) {
            spelled = data.cFileName;
            found = true;
        }
        data = WIN32_FIND_DATAA{};
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return spelled;
}

// path with each component spelled as on the disk, as Explorer and the
// console spell the folder a program is started in.
std::string spelled_as_on_disk(const std::string& path)
{
    std::size_t root = root_length(path);
    if (root == 0)
        return path;
    std::string spelled = path.substr(0, root);
    if (root == 3)
        spelled[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(spelled[0])));
    std::size_t at = root;
    while (at < path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(at, end - at);
        if (!component.empty()) {
            if (spelled.back() != '\\')
                spelled += '\\';
            spelled += disk_spelling(spelled + component, component);
        }
        at = end + 1;
    }
    return spelled;
}

} // namespace

// ---- Listings ----

open_result open_start(const char* directory)
{
    if (directory != nullptr && !SetCurrentDirectoryA(directory))
        return failure(open_status::failed, windows_error(GetLastError()));
    char full[path_limit];
    DWORD len = GetFullPathNameA(".", sizeof full, full, nullptr);
    if (len == 0)
        return status_for_error(GetLastError());
    if (len >= sizeof full)
        return failure(open_status::too_long, windows_error(ERROR_FILENAME_EXCED_RANGE));
    listing* l = nullptr;
    try {
        l = new listing;
        l->path = spelled_as_on_disk(std::string(full, len));
        // A drive's root keeps no separator: names are appended after one.
        if (l->path.size() == 3 && l->path[1] == ':' && l->path[2] == '\\')
            l->path.resize(2);
        l->work = l->path;
        if (l->work.size() + pattern_tail(nullptr) > path_limit) {
            delete l;
            return failure(open_status::too_long, windows_error(ERROR_FILENAME_EXCED_RANGE));
        }
    } catch (const std::bad_alloc&) {
        delete l;
        return failure(open_status::out_of_memory, windows_error(ERROR_NOT_ENOUGH_MEMORY));
    }
    // The folder above may be reached through a link: resolved once, here.
    return open_listing(l, true, nullptr);
}

open_result open_again(const listing* l)
{
    // The calls list by path: the handle l holds keeps the directory from
    // being moved or removed meanwhile on Windows, and the identity of what
    // the path leads to now is checked against it where that handle does
    // not (under Wine). Where either identity is unknown, the handle's
    // sharing mode is what keeps the path to it.
    listing* again = nullptr;
    try {
        again = new listing;
        again->path = l->path;
        again->work = l->path;
    } catch (const std::bad_alloc&) {
        delete again;
        return failure(open_status::out_of_memory, windows_error(ERROR_NOT_ENOUGH_MEMORY));
    }
    open_result r = open_listing(again, true, nullptr);
    if (r.status == open_status::not_found)
        return failure(open_status::failed, fs_reason::directory_moved);
    if (r.opened == nullptr)
        return r;
    dir_identity now = r.opened->identity;
    if (now.known && l->identity.known && (now.volume != l->identity.volume || now.file != l->identity.file)) {
        close_listing(r.opened);
        return failure(open_status::failed, fs_reason::directory_moved);
    }
    return r;
}

open_result open_child(listing* parent, const dir_entry& entry, bool follow_links, const char* name_ending)
{
    // A name Windows would read as another is never put in a path.
    if (!entry.usable)
        return failure(open_status::not_found, windows_error(ERROR_INVALID_NAME));
    bool is_link = entry.kind == entry_kind::directory_link;
    if (entry.kind != entry_kind::directory && !(is_link && follow_links))
        return failure(open_status::not_found, windows_error(ERROR_FILE_NOT_FOUND));
    // "<path>\*<ending>" and its NUL must fit, for the path printed and
    // the path used.
    std::size_t longest = std::max(parent->path.size(), parent->work.size()) + 1 + entry.name_len;
    if (longest + pattern_tail(name_ending) > path_limit)
        return failure(open_status::too_long, windows_error(ERROR_FILENAME_EXCED_RANGE));
    listing* l = nullptr;
    try {
        l = new listing;
        l->path.append(parent->path).append(1, path_separator).append(entry.name, entry.name_len);
        l->work.append(parent->work).append(1, path_separator).append(entry.name, entry.name_len);
    } catch (const std::bad_alloc&) {
        delete l;
        return failure(open_status::out_of_memory, windows_error(ERROR_NOT_ENOUGH_MEMORY));
    }
    return open_listing(l, follow_links, name_ending);
}

const dir_entry* next_entry(listing* l)
{
    return l->next < l->entries.size() ? &l->entries[l->next++] : nullptr;
}

void close_listing(listing* l)
{
    if (l->dir != INVALID_HANDLE_VALUE)
        CloseHandle(l->dir);
    delete l;
}

// NTFS's file IDs carry a sequence number that changes when a record is used
// again, so the identity alone tells a directory made anew from the old one.
std::uint64_t listing_birth(const listing*)
{
    return 0;
}

// ---- What the overview asks ----

std::uint64_t entry_size(listing* l, const dir_entry& entry)
{
    std::size_t at = static_cast<std::size_t>(&entry - l->entries.data());
    return at < l->sizes.size() ? l->sizes[at] : 0;
}
