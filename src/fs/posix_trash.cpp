// The freedesktop.org trash, on descriptors (see posix_trash.h).
//
// A move looks at the entry first (a directory is never moved), then makes
// its info file: the text is written to a temporary file of info/ that no
// trash client reads (its name does not end in ".trashinfo"), which is then
// linked to info/NAME.trashinfo without replacing anything there and
// unlinked, so that the info file appears whole or not at all. Once it exists
// the name is the mover's, for every tool that keeps the same layout. Where
// the file system has no hard links the temporary is renamed with
// RENAME_NOREPLACE instead; where it refuses that too, the info file is
// created with O_EXCL and written in place, as the only way left. Then the
// entry is renamed from its own directory into files/NAME without replacing
// anything there. When the rename fails the info file is taken back, so a
// failed move leaves nothing behind. A name already taken in the trash gets
// NAME.2, NAME.3 and so on, the same base in files/ and info/.
//
// After the rename the move checks what it moved: a directory (another
// program put one in the file's place since it was looked at) is moved back
// without replacing anything and its info file removed. And it checks that
// the directory's path still leads to the directory: when a folder on the way
// was renamed, the true path is found from the descriptor up (".." and the
// parent's listing, level by level) and the info file is written again.
//
// Which trash: the home trash when the file is on the home trash's device;
// otherwise the trash at the top directory of the file's own mount,
// $topdir/.Trash/$uid when an administrator made a sticky $topdir/.Trash,
// else $topdir/.Trash-$uid. Every directory of it must be on the file's
// device, and the top-directory ones must be real directories (never links)
// of the user's own. When none of them can be used the file stays. When the
// home trash cannot be used, the files of its file system stay too, with the
// reason: they are never sent to another trash.
//
// The top directory is found by climbing ".." from the file's directory, one
// descriptor at a time, while the device stays the same and, where the kernel
// tells (statx's mount id), the mount too: a bind mount of a folder of the
// file system is a mount of its own, whose root is its top directory, and
// the only trash a rename from inside it can reach. That works on every
// POSIX system, needs no more than search permission on the directories
// above, and is answered by the same kernel lookups that put the file where
// it is; the mount table would be Linux-only text to match against path
// strings. Within the trash's info file the original path is written relative
// to the top directory, so that the disk can be mounted elsewhere and its
// trash still restores.
//
// Lookups are done on first use and remembered: each trash by the directory
// it sits in, and the trash of the last directory a file came from, so that a
// run moving many files does a few fstatat, a stat of the directory's path,
// one small file and one rename each.

#include "fs/posix_trash.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace {

// The system's number, as a move hands it back.
constexpr fs_error sys(int code)
{
    return fs_error::system(code);
}

constexpr mode_t private_dir_mode = 0700;
constexpr mode_t info_file_mode = 0600;
constexpr char info_suffix[] = ".trashinfo";
constexpr std::size_t info_suffix_len = sizeof info_suffix - 1;
constexpr char admin_trash_name[] = ".Trash";
constexpr char user_trash_prefix[] = ".Trash-";
constexpr char trash_below_data_home[] = "/Trash";
constexpr char trash_below_home[] = "/.local/share/Trash";
constexpr char info_head[] = "[Trash Info]\nPath=";
constexpr char date_key[] = "\nDeletionDate=";
constexpr char date_format[] = "%Y-%m-%dT%H:%M:%S";
constexpr std::size_t date_len = sizeof "YYYY-MM-DDThh:mm:ss" - 1;
// NAME.2 up to NAME.last_name_number are tried after NAME.
constexpr unsigned last_name_number = 999999;
constexpr std::size_t number_room = sizeof ".999999" - 1;
// The longest info text: a whole path, every byte of it escaped.
constexpr std::size_t escaped_byte_len = 3;
constexpr std::size_t info_capacity = sizeof info_head + escaped_byte_len * (PATH_MAX + NAME_MAX) +
                                      sizeof date_key + date_len + 1;
// The first size of a trash's table of name numbers; it doubles when half full.
constexpr std::size_t first_table_capacity = 64;
// A move retried once when the trash it used was removed under it.
constexpr int moves_tried = 2;
// A UTF-8 character has at most three bytes after its first.
constexpr std::size_t most_continuation_bytes = 3;
// The temporary info file: ".varsweep-PID.tmp", or with "-N" before ".tmp"
// when one of that name is left from a killed run of the same process id.
constexpr char temp_prefix[] = ".varsweep-";
constexpr unsigned temp_names_tried = 100;
constexpr std::size_t temp_name_size = sizeof ".varsweep--.tmp" + 2 * sizeof "4294967295";
// Finding a directory's path from its descriptor, retried when a rename
// during the walk made the path it found wrong.
constexpr int path_walks_tried = 3;

#ifdef O_PATH
// Enough to look below a directory and fstat it; no read permission needed.
constexpr int lookup_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int lookup_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int trash_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int list_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

#ifdef RENAME_NOREPLACE
constexpr unsigned rename_noreplace = RENAME_NOREPLACE;
#else
constexpr unsigned rename_noreplace = 1;
#endif

// The next number to try for a name already met in a trash during this run,
// so that the hundredth file of one name is not tried against the 99 before.
struct name_number {
    char* name;
    unsigned next;
};

struct name_numbers {
    name_number* slots;
    std::size_t capacity; // zero or a power of two
    std::size_t used;
};

// How a trash's info files are given their name, from best to last resort;
// a file system that refuses one is not asked again.
enum class info_naming : std::uint8_t {
    // linkat the temporary to the name, which fails when the name is taken.
    link,
    // renameat2 with RENAME_NOREPLACE: file systems without hard links.
    rename,
    // O_EXCL create under the name and write in place: file systems without
    // either (some network file systems). A kill can leave it partial.
    exclusive,
};

// One trash in use, or one that was found unusable (error set).
struct trash_dir {
    trash_dir* next;
    // The device its directories are on. For the home trash when it cannot
    // be made: the device of the nearest existing directory on its way.
    dev_t dev;
    // A top-directory trash: who the top directory is, and its path as the
    // report spells it. Empty for the home trash.
    ino_t top_ino;
    char* top_path;
    std::size_t top_len;
    // The absolute path of files/, for a line that names an entry there;
    // null when memory ran out.
    char* files_path;
    // Open while the trash is in use (the home trash for the whole run);
    // -1 otherwise.
    int files_fd;
    int info_fd;
    fs_error error;
    bool home;
    bool dev_known;
    // The file system refuses renameat2's flags: check, then rename.
    bool plain_rename;
    info_naming naming;
    name_numbers numbers;
};

// Where the files of one directory go, and how much of the directory's path
// the info file records (from rel_at: all of it for the home trash).
struct dir_place {
    trash_dir* trash;
    std::size_t rel_at;
};

// The last directory a file was moved from.
struct dir_memo {
    bool valid;
    dev_t dev;
    ino_t ino;
    dir_place place;
    std::size_t path_len;
    char path[PATH_MAX];
};

trash_dir* trashes = nullptr;
// The one top-directory trash whose directories are open, if any.
trash_dir* open_top = nullptr;
dir_memo memo;
// The paths a move hands back (see trash_result), valid until the next.
char found_path[PATH_MAX];
std::size_t found_len = 0;
char stuck_path[PATH_MAX + NAME_MAX + 2];
// The number tried after a temporary name found taken; kept for the run.
unsigned temp_number = 1;

// --- Small helpers ---------------------------------------------------------

int close_keeping_errno(int fd)
{
    int saved = errno;
    if (fd >= 0)
        close(fd);
    errno = saved;
    return -1;
}

// A lack of descriptors or memory: a condition of this moment, said as it
// is and never remembered as the trash being unusable.
bool is_transient(fs_error error)
{
    return error == sys(EMFILE) || error == sys(ENFILE) || error == sys(ENOMEM);
}

// An error of a lookup that must not read as "the entry was already gone".
fs_error lookup_error(fs_error error, fs_reason instead)
{
    return error == sys(ENOENT) ? instead : error;
}

bool entry_present(int dir_fd, const char* name)
{
    struct stat st;
    return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// True when path (absolute, len bytes) leads to the directory dir now.
bool leads_to(const char* path, std::size_t len, const struct stat& dir)
{
    struct stat named;
    return path[0] == '/' && len < PATH_MAX && stat(path, &named) == 0 && same_file(named, dir);
}

// The mount id of the directory open as fd, where the kernel gives it
// (Linux 5.8 and later): false elsewhere.
bool mount_id_of(int fd, std::uint64_t* id)
{
#if defined(__linux__) && defined(STATX_MNT_ID)
    struct statx stx;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID) != 0) {
        *id = stx.stx_mnt_id;
        return true;
    }
#else
    (void)fd;
    (void)id;
#endif
    return false;
}

// renameat2 with RENAME_NOREPLACE: 0, or -1 with errno set (ENOSYS where the
// system has no such call, EINVAL where the file system refuses the flag).
int rename_without_replacing(int from_fd, const char* from, int to_fd, const char* to)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return renameat2(from_fd, from, to_fd, to, rename_noreplace);
#elif defined(SYS_renameat2)
    return static_cast<int>(syscall(SYS_renameat2, from_fd, from, to_fd, to, rename_noreplace));
#else
    (void)from_fd;
    (void)from;
    (void)to_fd;
    (void)to;
    (void)rename_noreplace;
    errno = ENOSYS;
    return -1;
#endif
}

// The kernel or the file system does not take RENAME_NOREPLACE.
bool noreplace_refused(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The file system has no hard links (linkat's answer on FAT, for one).
bool links_refused(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Bytes the info file keeps as they are: RFC 2396's unreserved characters
// and the path separator; every other byte is written %XX.
bool kept_unescaped(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != '\0' && std::strchr("-_.!~*'()/", c) != nullptr;
}

// Text written into a fixed buffer; full is set, and nothing more written,
// once something did not fit.
struct text_out {
    char* at;
    std::size_t len;
    std::size_t capacity;
    bool full;
};

void put(text_out& out, const char* text, std::size_t len)
{
    if (out.full || len > out.capacity - out.len) {
        out.full = true;
        return;
    }
    std::memcpy(out.at + out.len, text, len);
    out.len += len;
}

void put_escaped(text_out& out, const char* text, std::size_t len)
{
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (kept_unescaped(c)) {
            put(out, text + i, 1);
        } else {
            const char escaped[escaped_byte_len] = {'%', hex[c >> 4], hex[c & 0xF]};
            put(out, escaped, sizeof escaped);
        }
    }
}

// --- Names in the trash ----------------------------------------------------

std::size_t name_hash(const char* name)
{
    std::uint64_t h = 14695981039346656037u;
    for (; *name != '\0'; ++name)
        h = (h ^ static_cast<unsigned char>(*name)) * 1099511628211u;
    return static_cast<std::size_t>(h);
}

// The slot of name in a table whose capacity is not zero: its own, or the
// empty one where it would go.
name_number* slot_of(const name_numbers& t, const char* name)
{
    std::size_t mask = t.capacity - 1;
    for (std::size_t i = name_hash(name) & mask;; i = (i + 1) & mask) {
        name_number& s = t.slots[i];
        if (s.name == nullptr || std::strcmp(s.name, name) == 0)
            return &s;
    }
}

unsigned first_number_for(const name_numbers& t, const char* name)
{
    if (t.capacity == 0)
        return 1;
    const name_number* s = slot_of(t, name);
    return s->name != nullptr ? s->next : 1;
}

// Keeps the table at most half full. False when memory ran out: the table
// then stays as it was, still correct, only slower to use.
bool make_room(name_numbers& t)
{
    if (t.capacity != 0 && (t.used + 1) * 2 <= t.capacity)
        return true;
    std::size_t capacity = t.capacity == 0 ? first_table_capacity : t.capacity * 2;
    auto* slots = static_cast<name_number*>(std::calloc(capacity, sizeof(name_number)));
    if (slots == nullptr)
        return false;
    name_numbers grown = {slots, capacity, t.used};
    for (std::size_t i = 0; i < t.capacity; ++i) {
        if (t.slots[i].name != nullptr)
            *slot_of(grown, t.slots[i].name) = t.slots[i];
    }
    std::free(t.slots);
    t = grown;
    return true;
}

// Remembers that the numbers below next are taken for name. Running out of
// memory here costs only tries later, so it is not an error.
void remember_number(name_numbers& t, const char* name, unsigned next)
{
    if (!make_room(t))
        return;
    name_number* s = slot_of(t, name);
    if (s->name == nullptr) {
        s->name = strdup(name);
        if (s->name == nullptr)
            return;
        ++t.used;
    }
    s->next = next;
}

void forget_numbers(name_numbers& t)
{
    for (std::size_t i = 0; i < t.capacity; ++i)
        std::free(t.slots[i].name);
    std::free(t.slots);
    t = {};
}

// The number-th name tried for name in the trash (1: the name itself, then
// NAME.2 ...), and its info file's name. The name is shortened so that the
// info file's name fits a directory entry, never inside a UTF-8 character,
// and never to nothing: a name whose bytes at the cut are no character's
// (more continuation bytes than a character has) is cut where it must be.
void candidate_names(const char* name, unsigned number, char (&in_files)[NAME_MAX + 1],
                     char (&in_info)[NAME_MAX + 1])
{
    constexpr std::size_t longest = NAME_MAX - info_suffix_len - number_room;
    std::size_t len = std::strlen(name);
    if (len > longest) {
        len = longest;
        std::size_t cut = len;
        while (cut > longest - most_continuation_bytes && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        if ((static_cast<unsigned char>(name[cut]) & 0xC0) != 0x80)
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

// --- Directories of a trash -----------------------------------------------

// Opens the directory name below parent, made 0700 when missing. It must be
// a directory, not a link, on device dev, and (when owner is not -1) owned by
// owner. -1 with errno set otherwise.
int open_trash_dir(int parent, const char* name, dev_t dev, uid_t owner)
{
    if (mkdirat(parent, name, private_dir_mode) != 0 && errno != EEXIST)
        return -1;
    int fd = openat(parent, name, trash_dir_flags);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return close_keeping_errno(fd);
    if (!S_ISDIR(st.st_mode) || st.st_dev != dev || (owner != static_cast<uid_t>(-1) && st.st_uid != owner)) {
        errno = EPERM;
        return close_keeping_errno(fd);
    }
    return fd;
}

void close_parts(trash_dir& t)
{
    if (t.files_fd >= 0)
        close(t.files_fd);
    if (t.info_fd >= 0)
        close(t.info_fd);
    t.files_fd = -1;
    t.info_fd = -1;
}

// Opens files/ and info/ of the trash directory open as fd. 0, or the error.
fs_error open_trash_parts(int fd, dev_t dev, uid_t owner, trash_dir& t)
{
    t.files_fd = open_trash_dir(fd, "files", dev, owner);
    if (t.files_fd < 0)
        return sys(errno);
    t.info_fd = open_trash_dir(fd, "info", dev, owner);
    if (t.info_fd < 0) {
        fs_error error = sys(errno);
        close_parts(t);
        return error;
    }
    return {};
}

// Remembers where files/ of t is: dir, then below (which may be empty).
void set_files_path(trash_dir& t, const char* dir, const char* below)
{
    if (t.files_path != nullptr)
        return;
    std::size_t len = std::strlen(dir) + std::strlen(below) + sizeof "/files";
    t.files_path = static_cast<char*>(std::malloc(len));
    if (t.files_path != nullptr)
        std::snprintf(t.files_path, len, "%s%s/files", dir, below);
}

// The user's trash directory name below parent (".Trash-$uid", or "$uid"
// inside an administrator's ".Trash"), with its parts. 0, or the error.
fs_error open_user_trash(int parent, const char* name, dev_t dev, trash_dir& t)
{
    uid_t uid = geteuid();
    int fd = open_trash_dir(parent, name, dev, uid);
    if (fd < 0)
        return sys(errno);
    fs_error error = open_trash_parts(fd, dev, uid, t);
    close(fd);
    return error;
}

// $topdir/.Trash/$uid: only below a .Trash that is a real directory with the
// sticky bit, on the file's device.
fs_error open_admin_trash(int top_fd, dev_t dev, trash_dir& t, char (&uid_name)[sizeof "4294967295"])
{
    int admin = openat(top_fd, admin_trash_name, lookup_flags | O_NOFOLLOW);
    if (admin < 0)
        return sys(errno);
    struct stat st;
    fs_error error;
    if (fstat(admin, &st) != 0)
        error = sys(errno);
    else if (!S_ISDIR(st.st_mode) || (st.st_mode & S_ISVTX) == 0 || st.st_dev != dev)
        error = sys(EPERM);
    if (!error)
        error = open_user_trash(admin, uid_name, dev, t);
    close(admin);
    return error;
}

// Opens the directories of the trash of the top directory t.top_path, which
// must still be the directory t.dev and t.top_ino name. 0, or why it cannot
// be used: a lack of descriptors or memory as it is, anything else as no
// usable trash.
fs_error open_top_trash(trash_dir& t)
{
    int top_fd = open(t.top_path, lookup_flags);
    if (top_fd < 0)
        return is_transient(sys(errno)) ? sys(errno) : fs_reason::trash_path_mismatch;
    struct stat st;
    if (fstat(top_fd, &st) != 0 || st.st_dev != t.dev || st.st_ino != t.top_ino) {
        close(top_fd);
        return fs_reason::trash_path_mismatch;
    }
    char uid_name[sizeof "4294967295"];
    std::snprintf(uid_name, sizeof uid_name, "%lu", static_cast<unsigned long>(geteuid()));
    const char* top = t.top_len == 1 ? "" : t.top_path;
    fs_error error = open_admin_trash(top_fd, t.dev, t, uid_name);
    if (!error) {
        char below[sizeof "/.Trash/" + sizeof uid_name];
        std::snprintf(below, sizeof below, "/%s/%s", admin_trash_name, uid_name);
        set_files_path(t, top, below);
    } else if (!is_transient(error)) {
        char name[sizeof user_trash_prefix + sizeof uid_name];
        std::snprintf(name, sizeof name, "%s%s", user_trash_prefix, uid_name);
        error = open_user_trash(top_fd, name, t.dev, t);
        if (!error) {
            char below[sizeof name + 1];
            std::snprintf(below, sizeof below, "/%s", name);
            set_files_path(t, top, below);
        }
    }
    close(top_fd);
    return !error || is_transient(error) ? error : fs_reason::trash_none_usable;
}

// --- The home trash --------------------------------------------------------

// The home trash's path (malloc'ed into *path), and how much of it is the
// base directory that must exist or may be made ($XDG_DATA_HOME may be made
// with its parents; $HOME must exist). 0, or why there is none; *path is set
// for trash_home_too_long too, so that its file system can be found.
fs_error home_trash_path(char** path, std::size_t* base_len, bool* make_base)
{
    const char* base = std::getenv("XDG_DATA_HOME");
    const char* below = trash_below_data_home;
    *make_base = true;
    if (base == nullptr || base[0] != '/') {
        base = std::getenv("HOME");
        below = trash_below_home;
        *make_base = false;
        if (base == nullptr)
            return fs_reason::trash_home_unset;
        if (base[0] != '/')
            return fs_reason::trash_home_relative;
    }
    *base_len = std::strlen(base);
    std::size_t len = *base_len + std::strlen(below);
    *path = static_cast<char*>(std::malloc(len + 1));
    if (*path == nullptr)
        return sys(ENOMEM);
    std::memcpy(*path, base, *base_len);
    std::memcpy(*path + *base_len, below, len - *base_len + 1);
    return len < PATH_MAX ? fs_error() : fs_reason::trash_home_too_long;
}

// Makes the missing directories of path after the separator at byte from,
// 0700 each, as a user's data directories are made. Stops at the first that
// cannot be made.
void make_directories(char* path, std::size_t from)
{
    for (char* slash = path + from;;) {
        slash = std::strchr(slash + 1, '/');
        if (slash != nullptr)
            *slash = '\0';
        int made = mkdir(path, private_dir_mode);
        int made_error = errno;
        if (slash != nullptr)
            *slash = '/';
        if ((made != 0 && made_error != EEXIST) || slash == nullptr)
            return;
    }
}

// When the home trash cannot be used: the device of the nearest existing
// directory on its way (path; "/" when path is null), the file system it
// would be on, so that
// the files it should take are refused rather than sent to another trash.
void find_home_device(char* path, trash_dir& t)
{
    struct stat st;
    for (std::size_t len = path != nullptr ? std::strlen(path) : 0; len > 0; --len) {
        if (path[len] != '\0' && path[len] != '/')
            continue;
        char kept = path[len];
        path[len] = '\0';
        int found = stat(path, &st);
        path[len] = kept;
        if (found == 0 && S_ISDIR(st.st_mode)) {
            t.dev = st.st_dev;
            t.dev_known = true;
            return;
        }
    }
    if (stat("/", &st) == 0) {
        t.dev = st.st_dev;
        t.dev_known = true;
    }
}

void open_home_trash(trash_dir& t)
{
    char* path = nullptr;
    std::size_t base_len = 0;
    bool make_base = false;
    fs_error why = home_trash_path(&path, &base_len, &make_base);
    if (why) {
        t.error = why;
        // Without a path (HOME unset or relative): the file system of "/".
        if (why != sys(ENOMEM))
            find_home_device(path, t);
        std::free(path);
        return;
    }
    make_directories(path, make_base ? 0 : base_len);
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        t.error = is_transient(sys(errno)) ? sys(errno) : fs_reason::trash_home_unusable;
        close_keeping_errno(fd);
        find_home_device(path, t);
        std::free(path);
        return;
    }
    t.dev = st.st_dev;
    t.dev_known = true;
    fs_error error = open_trash_parts(fd, st.st_dev, static_cast<uid_t>(-1), t);
    close(fd);
    if (error)
        t.error = is_transient(error) ? error : fs_reason::trash_home_unusable;
    else
        set_files_path(t, path, "");
    std::free(path);
}

// --- Remembered trashes ----------------------------------------------------

trash_dir* new_trash_dir()
{
    auto* t = static_cast<trash_dir*>(std::calloc(1, sizeof(trash_dir)));
    if (t == nullptr)
        return nullptr;
    t->files_fd = -1;
    t->info_fd = -1;
    t->next = trashes;
    trashes = t;
    return t;
}

// Drops a trash that was removed while in use, or whose lookup failed for a
// lack of descriptors or memory; the next move looks it up again (and makes
// it anew).
void forget_trash(trash_dir* gone)
{
    for (trash_dir** at = &trashes; *at != nullptr; at = &(*at)->next) {
        if (*at == gone) {
            *at = gone->next;
            break;
        }
    }
    if (open_top == gone)
        open_top = nullptr;
    close_parts(*gone);
    forget_numbers(gone->numbers);
    std::free(gone->top_path);
    std::free(gone->files_path);
    std::free(gone);
    memo.valid = false;
}

// The home trash, looked up on first use; null when memory ran out.
trash_dir* home_trash()
{
    for (trash_dir* t = trashes; t != nullptr; t = t->next) {
        if (t->home)
            return t;
    }
    trash_dir* t = new_trash_dir();
    if (t != nullptr) {
        t->home = true;
        open_home_trash(*t);
    }
    return t;
}

// The trash of the top directory top, spelled as the first top_len bytes of
// dir_path: remembered, or a new record (opened by use_trash). Null when
// memory ran out.
trash_dir* top_trash(const struct stat& top, const char* dir_path, std::size_t top_len)
{
    for (trash_dir* t = trashes; t != nullptr; t = t->next) {
        if (!t->home && t->dev == top.st_dev && t->top_ino == top.st_ino && t->top_len == top_len &&
            std::memcmp(t->top_path, dir_path, top_len) == 0)
            return t;
    }
    char* path = static_cast<char*>(std::malloc(top_len + 1));
    trash_dir* t = path != nullptr ? new_trash_dir() : nullptr;
    if (t == nullptr) {
        std::free(path);
        return nullptr;
    }
    std::memcpy(path, dir_path, top_len);
    path[top_len] = '\0';
    t->dev = top.st_dev;
    t->top_ino = top.st_ino;
    t->top_path = path;
    t->top_len = top_len;
    return t;
}

// Makes t the trash in use: a top-directory trash's directories are opened
// (again), and those of the one used before closed, so that a run over many
// file systems holds two descriptors for them, not two for each. 0, or why
// it cannot be used; only a lasting reason is remembered.
fs_error use_trash(trash_dir& t)
{
    if (t.home || t.error || open_top == &t)
        return t.error;
    if (open_top != nullptr)
        close_parts(*open_top);
    open_top = nullptr;
    fs_error error = open_top_trash(t);
    if (!error)
        open_top = &t;
    else if (!is_transient(error))
        t.error = error;
    return error;
}

// --- Where a directory is -------------------------------------------------

// Who a directory is, and on which mount where the kernel tells.
struct dir_id {
    struct stat st;
    std::uint64_t mount;
    bool mount_known;
};

fs_error identify(int fd, dir_id* id)
{
    if (fstat(fd, &id->st) != 0)
        return sys(errno);
    id->mount_known = mount_id_of(fd, &id->mount);
    return {};
}

// True when parent is not on child's mount: another device, another mount of
// the same device, or child itself (the root, whose ".." is itself).
bool is_mount_boundary(const dir_id& child, const dir_id& parent)
{
    return parent.st.st_dev != child.st.st_dev || same_file(parent.st, child.st) ||
           (child.mount_known && parent.mount_known && parent.mount != child.mount);
}

// Climbs ".." from the directory open as dir_fd, a descriptor at a time, to
// the top directory of its mount: how many levels up it is, and who.
fs_error climb_to_top(int dir_fd, unsigned* levels, struct stat* top)
{
    dir_id at;
    fs_error error = identify(dir_fd, &at);
    if (error)
        return error;
    *levels = 0;
    int at_fd = -1; // dir_fd while at the start, not closed here
    for (;;) {
        int up_fd = openat(at_fd >= 0 ? at_fd : dir_fd, "..", lookup_flags);
        dir_id up;
        error = up_fd < 0 ? sys(errno) : identify(up_fd, &up);
        if (at_fd >= 0)
            close(at_fd);
        if (error) {
            close_keeping_errno(up_fd);
            return lookup_error(error, fs_reason::trash_path_mismatch);
        }
        if (is_mount_boundary(at, up)) {
            close(up_fd);
            *top = at.st;
            return {};
        }
        at_fd = up_fd;
        at = up;
        ++*levels;
    }
}

// The name under which the directory child is listed in the directory open
// as parent_fd, into name. First the entry whose inode number says so (the
// usual case), then every directory: a mount point's entry carries the inode
// of the directory it covers. 0, or the error (ENOENT: not there).
fs_error name_in_parent(int parent_fd, const struct stat& child, char (&name)[NAME_MAX + 1])
{
    int fd = openat(parent_fd, ".", list_flags);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (d == nullptr) {
        fs_error error = sys(errno);
        if (fd >= 0)
            close(fd);
        return error;
    }
    fs_error error = sys(ENOENT);
    for (int pass = 0; pass < 2 && error == sys(ENOENT); ++pass) {
        rewinddir(d);
        errno = 0;
        while (const dirent* e = readdir(d)) {
            bool candidate = pass == 0 ? e->d_ino == child.st_ino : e->d_type == DT_DIR || e->d_type == DT_UNKNOWN;
            struct stat st;
            if (candidate && !is_dot_or_dot_dot(e->d_name) &&
                fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, child)) {
                std::snprintf(name, sizeof name, "%s", e->d_name);
                error = {};
                break;
            }
            errno = 0;
        }
        if (error && errno != 0)
            error = sys(errno);
    }
    closedir(d);
    return error;
}

// One level of walk_up_path: opens the parent of the directory open as
// from_fd (identity here), then puts "/NAME" just before reversed[*at].
// *up_fd is the parent, or -1 at the root, where nothing is put.
fs_error climb_one_level(int from_fd, const struct stat& here, char (&reversed)[PATH_MAX], std::size_t* at,
                         int* up_fd, struct stat* up)
{
    *up_fd = -1;
    int fd = openat(from_fd, "..", lookup_flags);
    if (fd < 0 || fstat(fd, up) != 0) {
        fs_error error = sys(errno);
        close_keeping_errno(fd);
        return error;
    }
    if (same_file(*up, here)) {
        close(fd);
        return {};
    }
    char name[NAME_MAX + 1];
    fs_error error = name_in_parent(fd, here, name);
    std::size_t name_len = !error ? std::strlen(name) : 0;
    if (!error && name_len + 1 > *at)
        error = sys(ENAMETOOLONG);
    if (error) {
        close(fd);
        return error;
    }
    *at -= name_len;
    std::memcpy(reversed + *at, name, name_len);
    reversed[--*at] = '/';
    *up_fd = fd;
    return {};
}

// One walk from the directory open as dir_fd up to the root, naming each
// level in its parent's listing: its absolute path into path (*len bytes).
fs_error walk_up_path(int dir_fd, const struct stat& dir, char (&path)[PATH_MAX], std::size_t* len)
{
    char reversed[PATH_MAX];
    std::size_t at = sizeof reversed;
    struct stat here = dir;
    int here_fd = -1; // dir_fd while at the start, not closed here
    fs_error error;
    for (;;) {
        int up_fd = -1;
        struct stat up;
        error = climb_one_level(here_fd >= 0 ? here_fd : dir_fd, here, reversed, &at, &up_fd, &up);
        if (error || up_fd < 0)
            break;
        if (here_fd >= 0)
            close(here_fd);
        here_fd = up_fd;
        here = up;
    }
    if (here_fd >= 0)
        close(here_fd);
    if (error)
        return lookup_error(error, fs_reason::trash_path_mismatch);
    *len = sizeof reversed - at;
    if (*len == 0) {
        path[0] = '/';
        *len = 1;
    } else if (*len >= sizeof path) {
        return sys(ENAMETOOLONG);
    } else {
        std::memcpy(path, reversed + at, *len);
    }
    path[*len] = '\0';
    return {};
}

// The true absolute path of the directory dir (open as dir_fd), into
// found_path (untouched unless it is found): found from the descriptor up
// and checked to lead to it, again when a rename during the walk spoiled it.
// trash_path_mismatch when it has none that leads to it (a mount that was
// detached, a directory removed).
fs_error find_true_path(int dir_fd, const struct stat& dir)
{
    char walked[PATH_MAX];
    std::size_t len = 0;
    for (int i = 0; i < path_walks_tried; ++i) {
        // A folder above that cannot be read is no path either; only a lack
        // of descriptors or memory is said as it is.
        fs_error error = walk_up_path(dir_fd, dir, walked, &len);
        if (is_transient(error))
            return error;
        if (!error && leads_to(walked, len, dir)) {
            std::memcpy(found_path, walked, len + 1);
            found_len = len;
            return {};
        }
    }
    return fs_reason::trash_path_mismatch;
}

// --- Where a directory's files go ------------------------------------------

// The length of dir_path without its last levels components ("/" counts 1),
// or 0 when it has fewer.
std::size_t without_components(const char* dir_path, std::size_t len, unsigned levels)
{
    for (unsigned i = 0; i < levels; ++i) {
        while (len > 0 && dir_path[len - 1] != '/')
            --len;
        if (len == 0)
            return 0;
        --len;
    }
    return len == 0 ? 1 : len;
}

// Where the part of a path below its top directory starts: the path is
// path_len bytes, its top directory the first top_len of them.
std::size_t relative_start(unsigned levels, std::size_t top_len, std::size_t path_len)
{
    return levels == 0 ? path_len : top_len == 1 ? 1 : top_len + 1;
}

// The trash at the top of the mount the directory dir_fd is on, reached
// through the mount it was found in (not by its device alone).
fs_error top_place(int dir_fd, const char* dir_path, std::size_t path_len, dir_place* place)
{
    unsigned levels = 0;
    struct stat top;
    fs_error error = climb_to_top(dir_fd, &levels, &top);
    if (error)
        return error;
    std::size_t top_len = without_components(dir_path, path_len, levels);
    if (top_len == 0)
        return fs_reason::trash_path_mismatch;
    trash_dir* t = top_trash(top, dir_path, top_len);
    if (t == nullptr)
        return sys(ENOMEM);
    place->trash = t;
    place->rel_at = relative_start(levels, top_len, path_len);
    return {};
}

// Where the info file of trash t starts to record the directory's path
// dir_path: 0 for the home trash, below the top directory for another (which
// must still be t's own top).
fs_error relative_start_in(const trash_dir& t, int dir_fd, const char* dir_path, std::size_t path_len,
                      std::size_t* rel_at)
{
    *rel_at = 0;
    if (t.home)
        return {};
    unsigned levels = 0;
    struct stat top;
    fs_error error = climb_to_top(dir_fd, &levels, &top);
    if (error)
        return error;
    std::size_t top_len = without_components(dir_path, path_len, levels);
    if (top_len == 0 || top.st_dev != t.dev || top.st_ino != t.top_ino)
        return fs_reason::trash_path_mismatch;
    *rel_at = relative_start(levels, top_len, path_len);
    return {};
}

void remember_place(const struct stat& dir, const char* dir_path, std::size_t path_len, const dir_place& place)
{
    memo.valid = true;
    memo.dev = dir.st_dev;
    memo.ino = dir.st_ino;
    memo.place = place;
    memo.path_len = path_len;
    std::memcpy(memo.path, dir_path, path_len);
}

bool remembered_place(const struct stat& dir, const char* dir_path, std::size_t path_len, dir_place* place)
{
    if (!memo.valid || memo.dev != dir.st_dev || memo.ino != dir.st_ino || memo.path_len != path_len ||
        std::memcmp(memo.path, dir_path, path_len) != 0)
        return false;
    *place = memo.place;
    return true;
}

// The directory's path for the info file, when it is the one the move was
// given or found: *path and *path_len. Where the files of the directory dir
// go: the home trash when it is on the home trash's device, else its
// mount's own. The path must lead to the directory, or restoring would put
// files elsewhere: when it does not (a folder on its way was renamed), the
// true one is found from the descriptor and used instead.
fs_error find_place(int dir_fd, const struct stat& dir, const char** path, std::size_t* path_len, dir_place* place)
{
    if (remembered_place(dir, *path, *path_len, place))
        return {};
    if (!leads_to(*path, *path_len, dir)) {
        fs_error error = find_true_path(dir_fd, dir);
        if (error)
            return error;
        *path = found_path;
        *path_len = found_len;
        if (remembered_place(dir, *path, *path_len, place))
            return {};
    }
    trash_dir* home = home_trash();
    if (home == nullptr)
        return sys(ENOMEM);
    if (is_transient(home->error)) {
        fs_error error = home->error;
        forget_trash(home);
        return error;
    }
    if (home->dev_known && home->dev == dir.st_dev) {
        *place = {home, 0};
    } else {
        fs_error error = top_place(dir_fd, *path, *path_len, place);
        if (error)
            return error;
    }
    remember_place(dir, *path, *path_len, *place);
    return {};
}

// --- Info files ------------------------------------------------------------

// The info file's text for the entry name of the directory spelled dir (an
// absolute path; or relative to the top directory, then maybe empty).
fs_error compose_info(const char* dir, const char* name, char* text, std::size_t* len)
{
    std::time_t now = std::time(nullptr);
    struct tm local;
    char date[date_len + 1];
    if (localtime_r(&now, &local) == nullptr || std::strftime(date, sizeof date, date_format, &local) != date_len)
        return sys(EOVERFLOW);
    text_out out = {text, 0, info_capacity, false};
    put(out, info_head, sizeof info_head - 1);
    std::size_t dir_len = std::strlen(dir);
    put_escaped(out, dir, dir_len);
    if (dir_len > 0 && dir[dir_len - 1] != '/')
        put(out, "/", 1);
    put_escaped(out, name, std::strlen(name));
    put(out, date_key, sizeof date_key - 1);
    put(out, date, date_len);
    put(out, "\n", 1);
    *len = out.len;
    return out.full ? sys(ENAMETOOLONG) : fs_error();
}

// Creates file in info/ holding text, whole and closed, or not at all (a
// kill part way is the one thing that can leave it partial).
fs_error write_new_file(int info_fd, const char* file, const char* text, std::size_t len)
{
    int fd = openat(info_fd, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info_file_mode);
    if (fd < 0)
        return sys(errno);
    fs_error error;
    for (std::size_t done = 0; done < len && !error;) {
        ssize_t n = write(fd, text + done, len - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            error = sys(EIO);
        else if (errno != EINTR)
            error = sys(errno);
    }
    if (close(fd) != 0 && !error)
        error = sys(errno);
    if (error)
        unlinkat(info_fd, file, 0);
    return error;
}

// Writes text into a new temporary file of info/, named into temp. A name
// that is taken (left by a killed run of the same process id) is never
// written over: it may be a second link of a whole info file.
fs_error write_temporary(int info_fd, const char* text, std::size_t len, char (&temp)[temp_name_size])
{
    fs_error error = sys(EEXIST);
    for (unsigned i = 0; i < temp_names_tried && error == sys(EEXIST); ++i) {
        auto pid = static_cast<long>(getpid());
        if (temp_number == 1)
            std::snprintf(temp, sizeof temp, "%s%ld.tmp", temp_prefix, pid);
        else
            std::snprintf(temp, sizeof temp, "%s%ld-%u.tmp", temp_prefix, pid, temp_number);
        error = write_new_file(info_fd, temp, text, len);
        if (error == sys(EEXIST))
            ++temp_number;
    }
    return error;
}

// Gives the written temporary temp of info/ the name info_name, never over
// an entry there: 0 (*temp_gone when the temporary was renamed), EEXIST
// when the name is taken, or the error. A file system without the call
// asked is asked the next way, and not again: without hard links, a rename
// that does not replace; without that either, the text written in place.
fs_error name_info_file(trash_dir& t, const char* temp, bool* temp_gone, const char* info_name, const char* text,
                   std::size_t len)
{
    if (t.naming == info_naming::link) {
        if (linkat(t.info_fd, temp, t.info_fd, info_name, 0) == 0)
            return {};
        if (!links_refused(errno))
            return sys(errno);
        t.naming = info_naming::rename;
    }
    if (t.naming == info_naming::rename) {
        if (rename_without_replacing(t.info_fd, temp, t.info_fd, info_name) == 0) {
            *temp_gone = true;
            return {};
        }
        if (!noreplace_refused(errno))
            return sys(errno);
        t.naming = info_naming::exclusive;
    }
    return write_new_file(t.info_fd, info_name, text, len);
}

// Makes the info file of name in trash t, whole, under the first free name
// from *number on (the same name in files/ and info/, into unique and
// info_name; *number says which). The temporary is removed on every way out.
fs_error publish_info(trash_dir& t, const char* name, const char* text, std::size_t len, unsigned* number,
                 char (&unique)[NAME_MAX + 1], char (&info_name)[NAME_MAX + 1])
{
    char temp[temp_name_size];
    bool temp_gone = true;
    if (t.naming != info_naming::exclusive) {
        fs_error error = write_temporary(t.info_fd, text, len, temp);
        if (error)
            return error;
        temp_gone = false;
    }
    fs_error error = sys(EEXIST);
    for (; *number <= last_name_number && error == sys(EEXIST); ++*number) {
        candidate_names(name, *number, unique, info_name);
        error = name_info_file(t, temp, &temp_gone, info_name, text, len);
        if (error != sys(EEXIST))
            break;
    }
    if (!temp_gone)
        unlinkat(t.info_fd, temp, 0);
    return error == sys(EEXIST) ? fs_reason::trash_names_used_up : error;
}

// Writes the info file info_name of trash t again, with text: the new one
// takes the old one's place in one rename, whole or not at all.
fs_error rewrite_info(trash_dir& t, const char* info_name, const char* text, std::size_t len)
{
    char temp[temp_name_size];
    fs_error error = write_temporary(t.info_fd, text, len, temp);
    if (error)
        return error;
    if (renameat(t.info_fd, temp, t.info_fd, info_name) == 0)
        return {};
    error = sys(errno);
    unlinkat(t.info_fd, temp, 0);
    return error;
}

// --- The move --------------------------------------------------------------

// Renames from (of from_fd) to to (of to_fd), never over an entry there.
// 0, or the errno.
fs_error rename_exclusive(trash_dir& t, int from_fd, const char* from, int to_fd, const char* to)
{
    if (!t.plain_rename) {
        if (rename_without_replacing(from_fd, from, to_fd, to) == 0)
            return {};
        if (!noreplace_refused(errno))
            return sys(errno);
        t.plain_rename = true;
    }
    // Without the kernel's check: the info file holds the name for every
    // tool that writes it first, so only a stray entry can be in the way.
    struct stat st;
    if (fstatat(to_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return sys(EEXIST);
    if (errno != ENOENT)
        return sys(errno);
    return renameat(from_fd, from, to_fd, to) == 0 ? fs_error() : sys(errno);
}

// What a move hands back: why (nothing when it moved), and for trash_stuck
// where and why.
trash_result outcome(fs_error error)
{
    return {error, {}, nullptr, nullptr};
}

// Moves what was just moved into files/unique back to its place name of
// dir_fd, and takes its info file back. EISDIR (what the move says of a
// directory) or reason, when that worked; else trash_stuck, the info file
// kept so that a trash client can restore it.
trash_result move_back(trash_dir& t, int dir_fd, const char* name, const char* unique, const char* info_name,
                       fs_error reason)
{
    fs_error error = rename_exclusive(t, t.files_fd, unique, dir_fd, name);
    if (!error) {
        unlinkat(t.info_fd, info_name, 0);
        return outcome(reason);
    }
    const char* files = t.files_path != nullptr ? t.files_path : "files";
    int n = std::snprintf(stuck_path, sizeof stuck_path, "%s/%s", files, unique);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof stuck_path)
        std::snprintf(stuck_path, sizeof stuck_path, "%s", unique);
    return {fs_reason::trash_stuck, error, stuck_path, nullptr};
}

// After the rename: when the directory's path no longer leads to it, the
// info file is written again with the true path, which *path then names
// (and *rel_at the part the info file records). 0, or why that could not be
// done.
fs_error keep_path_true(trash_dir& t, int dir_fd, const struct stat& dir, const char** path, std::size_t* path_len,
                   std::size_t* rel_at, const char* name, const char* info_name)
{
    if (leads_to(*path, *path_len, dir))
        return {};
    fs_error error = find_true_path(dir_fd, dir);
    std::size_t start = 0;
    if (!error)
        error = relative_start_in(t, dir_fd, found_path, found_len, &start);
    char text[info_capacity];
    std::size_t len = 0;
    if (!error)
        error = compose_info(found_path + start, name, text, &len);
    if (!error)
        error = rewrite_info(t, info_name, text, len);
    if (error)
        return error;
    *path = found_path;
    *path_len = found_len;
    *rel_at = start;
    return {};
}

// Moves the entry name of the directory dir (open as dir_fd, its path *path)
// into place's trash, its info file recording the path from place.rel_at on.
trash_result move_into(dir_place& place, int dir_fd, const struct stat& dir, const char** path,
                       std::size_t* path_len, const char* name)
{
    trash_dir& t = *place.trash;
    fs_error error = use_trash(t);
    if (error)
        return outcome(error);
    // Only what is not a directory is moved: it may have become one since
    // it was listed.
    struct stat entry;
    if (fstatat(dir_fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return outcome(sys(errno));
    if (S_ISDIR(entry.st_mode))
        return outcome(sys(EISDIR));
    char text[info_capacity];
    std::size_t len = 0;
    error = compose_info(*path + place.rel_at, name, text, &len);
    if (error)
        return outcome(error);
    char unique[NAME_MAX + 1];
    char info_name[NAME_MAX + 1];
    unsigned number = first_number_for(t.numbers, name);
    for (;;) {
        error = publish_info(t, name, text, len, &number, unique, info_name);
        if (error)
            return outcome(error == sys(ENOENT) ? fs_reason::trash_went_away : error);
        error = rename_exclusive(t, dir_fd, name, t.files_fd, unique);
        if (!error)
            break;
        unlinkat(t.info_fd, info_name, 0);
        if (error != sys(EEXIST)) {
            if (error == sys(ENOENT) && entry_present(dir_fd, name))
                return outcome(fs_reason::trash_went_away);
            return outcome(error);
        }
        ++number;
    }
    if (number > 1)
        remember_number(t.numbers, name, number + 1);
    // A directory that took the file's place between the look and the
    // rename went in with it: it goes back.
    struct stat moved;
    if (fstatat(t.files_fd, unique, &moved, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(moved.st_mode))
        return move_back(t, dir_fd, name, unique, info_name, sys(EISDIR));
    error = keep_path_true(t, dir_fd, dir, path, path_len, &place.rel_at, name, info_name);
    if (error)
        return move_back(t, dir_fd, name, unique, info_name, error);
    return outcome({});
}

trash_result move_once(int dir_fd, const char* dir_path, const char* name)
{
    struct stat dir;
    if (fstat(dir_fd, &dir) != 0)
        return outcome(sys(errno));
    const char* path = dir_path;
    std::size_t path_len = std::strlen(dir_path);
    dir_place place;
    fs_error error = find_place(dir_fd, dir, &path, &path_len, &place);
    if (error)
        return outcome(error);
    trash_result r = move_into(place, dir_fd, dir, &path, &path_len, name);
    if (r.error == sys(EXDEV) && place.trash->home) {
        // The home trash's device, but another mount of it (a bind mount of
        // one of its folders), and a rename cannot cross mounts: the trash at
        // the top of the mount the file is in, found by its mount id, is the
        // one a rename reaches.
        error = top_place(dir_fd, path, path_len, &place);
        if (error)
            return outcome(error);
        remember_place(dir, path, path_len, place);
        r = move_into(place, dir_fd, dir, &path, &path_len, name);
    }
    // Still another mount: the system does not tell where the mount's top
    // directory is (no mount id from statx), and the climb went past it.
    if (r.error == sys(EXDEV))
        r.error = fs_reason::trash_other_mount;
    if (r.error == fs_reason::trash_went_away)
        forget_trash(place.trash);
    // The report names the place the info file holds.
    if (path != dir_path) {
        if (!r.error)
            remember_place(dir, path, path_len, place);
        r.dir_path = path;
    }
    return r;
}

} // namespace

trash_result move_to_trash(int dir_fd, const char* dir_path, const char* name)
{
#ifdef __APPLE__
    (void)dir_fd;
    (void)dir_path;
    (void)name;
    return outcome(sys(ENOTSUP));
#else
    trash_result r = outcome(fs_reason::trash_went_away);
    for (int i = 0; i < moves_tried && r.error == fs_reason::trash_went_away; ++i)
        r = move_once(dir_fd, dir_path, name);
    return r;
#endif
}

const char* trash_error_text(fs_reason reason)
{
    switch (reason) {
    case fs_reason::trash_none_usable:
        return "no usable trash on its file system";
    case fs_reason::trash_home_unusable:
        return "the home trash cannot be made or opened";
    case fs_reason::trash_names_used_up:
        return "every name for it is taken in the trash";
    case fs_reason::trash_path_mismatch:
        return "its folder is no longer where its path says";
    case fs_reason::trash_went_away:
        return "the trash was removed while in use";
    case fs_reason::trash_home_unset:
        return "it belongs in the home trash, and HOME is not set";
    case fs_reason::trash_home_relative:
        return "it belongs in the home trash, and HOME is not an absolute path";
    case fs_reason::trash_home_too_long:
        return "it belongs in the home trash, whose path is too long";
    case fs_reason::trash_other_mount:
        return "it is on another mount of its file system (a bind mount), whose top directory the system does "
               "not tell";
    case fs_reason::trash_stuck:
        return "a directory took its place and cannot be moved back from the trash";
    case fs_reason::directory_moved:
    case fs_reason::recycle_refused:
    case fs_reason::recycle_deleted:
        break;
    }
    return nullptr;
}

bool trash_available(const char** why)
{
#ifdef __APPLE__
    // Its Trash can be reached simply only by path strings, and files put
    // there by hand cannot be put back where they came from.
    *why = "moving to the macOS Trash is not built in";
    return false;
#else
    (void)why;
    return true;
#endif
}
