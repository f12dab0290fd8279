// The freedesktop.org trash, on descriptors (see posix_trash.h).
//
// A move writes info/NAME.trashinfo with O_EXCL first (once that file exists
// the name is the mover's, for every tool that keeps the same layout), then
// renames the entry from its own directory into files/NAME without replacing
// anything there. When the rename fails the info file is taken back, so a
// failed move leaves nothing behind. A name already taken in the trash gets
// NAME.2, NAME.3 and so on, the same base in files/ and info/.
//
// Which trash: the home trash when the file is on the home trash's device;
// otherwise the trash at the top directory of the file's own file system,
// $topdir/.Trash/$uid when an administrator made a sticky $topdir/.Trash,
// else $topdir/.Trash-$uid. Every directory of it must be on the file's
// device, and the top-directory ones must be real directories (never links)
// of the user's own. When none of them can be used the file stays.
//
// The top directory is found by climbing ".." from the file's directory while
// the device stays the same. That works on every POSIX system, needs no more
// than search permission on the directories above, and is answered by the
// same kernel lookups that put the file where it is; the mount table would be
// Linux-only text to match against path strings. Within the trash's info file
// the original path is written relative to the top directory, so that the
// disk can be mounted elsewhere and its trash still restores.
//
// Lookups are done on first use and remembered: each trash by the directory
// it sits in, and the trash of the last directory a file came from, so that a
// run moving many files does one fstat, one small file and one rename each.

#include "fs/posix_trash.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace {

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

#ifdef O_PATH
// Enough to look below a directory and fstat it; no read permission needed.
constexpr int lookup_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int lookup_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int trash_dir_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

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

// One trash in use, or one that was found unusable (error set).
struct trash_dir {
    trash_dir* next;
    // The device its directories are on. For the home trash when it cannot
    // be made: the device of the nearest directory on its way.
    dev_t dev;
    // A top-directory trash: who the top directory is, and its path as the
    // report spells it. Empty for the home trash.
    ino_t top_ino;
    char* top_path;
    std::size_t top_len;
    int files_fd;
    int info_fd;
    int error;
    bool home;
    bool dev_known;
    // The file system refuses renameat2's flags: check, then rename.
    bool plain_rename;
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
dir_memo memo;

// --- Small helpers ---------------------------------------------------------

int close_keeping_errno(int fd)
{
    int saved = errno;
    if (fd >= 0)
        close(fd);
    errno = saved;
    return -1;
}

// An error of a lookup that must not read as "the entry was already gone".
int lookup_error(int error, int instead)
{
    return error == ENOENT ? instead : error;
}

bool entry_present(int dir_fd, const char* name)
{
    struct stat st;
    return fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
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
// NAME.2 ...), and its info file's name. The name is shortened, never inside
// a UTF-8 character, so that the info file's name fits a directory entry.
void candidate_names(const char* name, unsigned number, char (&in_files)[NAME_MAX + 1],
                     char (&in_info)[NAME_MAX + 1])
{
    std::size_t len = std::strlen(name);
    const std::size_t longest = NAME_MAX - info_suffix_len - number_room;
    if (len > longest) {
        len = longest;
        while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80)
            --len;
    }
    std::memcpy(in_files, name, len);
    in_files[len] = '\0';
    if (number > 1)
        std::snprintf(in_files + len, sizeof in_files - len, ".%u", number);
    std::snprintf(in_info, sizeof in_info, "%s%s", in_files, info_suffix);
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

// Opens files/ and info/ of the trash directory open as fd. 0, or the error.
int open_trash_parts(int fd, dev_t dev, uid_t owner, trash_dir& t)
{
    t.files_fd = open_trash_dir(fd, "files", dev, owner);
    if (t.files_fd < 0)
        return errno;
    t.info_fd = open_trash_dir(fd, "info", dev, owner);
    if (t.info_fd < 0) {
        int error = errno;
        close(t.files_fd);
        t.files_fd = -1;
        return error;
    }
    return 0;
}

// The user's trash directory name below parent (".Trash-$uid", or "$uid"
// inside an administrator's ".Trash"), with its parts. 0, or the error.
int open_user_trash(int parent, const char* name, dev_t dev, trash_dir& t)
{
    uid_t uid = geteuid();
    int fd = open_trash_dir(parent, name, dev, uid);
    if (fd < 0)
        return errno;
    int error = open_trash_parts(fd, dev, uid, t);
    close(fd);
    return error;
}

// $topdir/.Trash/$uid: only below a .Trash that is a real directory with the
// sticky bit, on the file's device.
int open_admin_trash(int top_fd, dev_t dev, trash_dir& t)
{
    int admin = openat(top_fd, admin_trash_name, lookup_flags | O_NOFOLLOW);
    if (admin < 0)
        return errno;
    struct stat st;
    int error = 0;
    if (fstat(admin, &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode) || (st.st_mode & S_ISVTX) == 0 || st.st_dev != dev)
        error = EPERM;
    if (error == 0) {
        char uid_name[sizeof "4294967295"];
        std::snprintf(uid_name, sizeof uid_name, "%lu", static_cast<unsigned long>(geteuid()));
        error = open_user_trash(admin, uid_name, dev, t);
    }
    close(admin);
    return error;
}

// The trash of the top directory t.top_path, which must still be the
// directory t.dev and t.top_ino name. 0, or why it cannot be used.
int open_top_trash(trash_dir& t)
{
    int top_fd = open(t.top_path, lookup_flags);
    if (top_fd < 0)
        return errno == ENOMEM ? ENOMEM : trash_path_mismatch;
    struct stat st;
    if (fstat(top_fd, &st) != 0 || st.st_dev != t.dev || st.st_ino != t.top_ino) {
        close(top_fd);
        return trash_path_mismatch;
    }
    int error = open_admin_trash(top_fd, t.dev, t);
    if (error != 0) {
        char name[sizeof user_trash_prefix + sizeof "4294967295"];
        std::snprintf(name, sizeof name, "%s%lu", user_trash_prefix, static_cast<unsigned long>(geteuid()));
        error = open_user_trash(top_fd, name, t.dev, t);
    }
    close(top_fd);
    return error == 0 || error == ENOMEM ? error : trash_none_usable;
}

// --- The home trash --------------------------------------------------------

// The home trash's path, and how much of it is the base directory that must
// exist or may be made ($XDG_DATA_HOME may be made with its parents; $HOME
// must exist). False when neither variable names an absolute directory.
bool home_trash_path(char (&path)[PATH_MAX], std::size_t* base_len, bool* make_base)
{
    const char* base = std::getenv("XDG_DATA_HOME");
    const char* below = trash_below_data_home;
    *make_base = true;
    if (base == nullptr || base[0] != '/') {
        base = std::getenv("HOME");
        below = trash_below_home;
        *make_base = false;
        if (base == nullptr || base[0] != '/')
            return false;
    }
    int len = std::snprintf(path, sizeof path, "%s%s", base, below);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof path)
        return false;
    *base_len = std::strlen(base);
    return true;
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
        int error = errno;
        if (slash != nullptr)
            *slash = '/';
        if ((made != 0 && error != EEXIST) || slash == nullptr)
            return;
    }
}

// When the home trash cannot be made: the device of the nearest directory on
// its way, not above the base directory, so that the files it should take
// are refused rather than sent to another trash of that file system.
void find_home_device(char* path, std::size_t base_len, trash_dir& t)
{
    struct stat st;
    for (std::size_t len = std::strlen(path); len >= base_len && len > 0; --len) {
        if (path[len] != '\0' && path[len] != '/')
            continue;
        char kept = path[len];
        path[len] = '\0';
        int found = stat(path, &st);
        path[len] = kept;
        if (found == 0) {
            t.dev = st.st_dev;
            t.dev_known = true;
            return;
        }
    }
}

void open_home_trash(trash_dir& t)
{
    char path[PATH_MAX];
    std::size_t base_len = 0;
    bool make_base = false;
    if (!home_trash_path(path, &base_len, &make_base))
        return;
    make_directories(path, make_base ? 0 : base_len);
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        t.error = errno == ENOMEM ? ENOMEM : trash_home_unusable;
        close_keeping_errno(fd);
        find_home_device(path, base_len, t);
        return;
    }
    t.dev = st.st_dev;
    t.dev_known = true;
    int error = open_trash_parts(fd, st.st_dev, static_cast<uid_t>(-1), t);
    close(fd);
    if (error != 0)
        t.error = error == ENOMEM ? ENOMEM : trash_home_unusable;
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
// dir_path: remembered, or looked up now. Null when memory ran out.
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
    t->error = open_top_trash(*t);
    return t;
}

// Drops a trash that was removed while in use; the next move looks it up
// again (and makes it anew).
void forget_trash(trash_dir* gone)
{
    for (trash_dir** at = &trashes; *at != nullptr; at = &(*at)->next) {
        if (*at == gone) {
            *at = gone->next;
            break;
        }
    }
    if (gone->files_fd >= 0)
        close(gone->files_fd);
    if (gone->info_fd >= 0)
        close(gone->info_fd);
    forget_numbers(gone->numbers);
    std::free(gone->top_path);
    std::free(gone);
    memo.valid = false;
}

// --- Where a directory's files go ------------------------------------------

// Climbs ".." from the directory dir (open as dir_fd) while the device stays
// dir's: how many levels up its file system's top directory is, and who.
int climb_to_top(int dir_fd, const struct stat& dir, unsigned* levels, struct stat* top)
{
    char up[PATH_MAX];
    std::size_t len = 0;
    *top = dir;
    *levels = 0;
    for (;;) {
        const char* step = len == 0 ? ".." : "/..";
        std::size_t step_len = std::strlen(step);
        if (step_len >= sizeof up - len)
            return trash_path_mismatch;
        std::memcpy(up + len, step, step_len + 1);
        len += step_len;
        struct stat parent;
        if (fstatat(dir_fd, up, &parent, 0) != 0)
            return lookup_error(errno, trash_path_mismatch);
        // A device boundary, or the root, whose ".." is itself.
        if (parent.st_dev != top->st_dev || parent.st_ino == top->st_ino)
            return 0;
        *top = parent;
        ++*levels;
    }
}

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

// The trash at the top of the file system the directory dir is on, reached
// through the mount it was found in (not by its device alone).
int top_place(int dir_fd, const struct stat& dir, const char* dir_path, std::size_t path_len,
              dir_place* place)
{
    unsigned levels = 0;
    struct stat top;
    int error = climb_to_top(dir_fd, dir, &levels, &top);
    if (error != 0)
        return error;
    std::size_t top_len = without_components(dir_path, path_len, levels);
    if (top_len == 0)
        return trash_path_mismatch;
    trash_dir* t = top_trash(top, dir_path, top_len);
    if (t == nullptr)
        return ENOMEM;
    place->trash = t;
    place->rel_at = levels == 0 ? path_len : top_len == 1 ? 1 : top_len + 1;
    return 0;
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

// Where the files of the directory dir go: the home trash when it is on the
// home trash's device, else its file system's own. The path the info file
// will hold must lead to the directory, or restoring would put files
// elsewhere.
int find_place(int dir_fd, const struct stat& dir, const char* dir_path, dir_place* place)
{
    std::size_t path_len = std::strlen(dir_path);
    if (remembered_place(dir, dir_path, path_len, place))
        return 0;
    struct stat named;
    if (dir_path[0] != '/' || path_len >= PATH_MAX || stat(dir_path, &named) != 0 ||
        named.st_dev != dir.st_dev || named.st_ino != dir.st_ino)
        return trash_path_mismatch;
    trash_dir* home = home_trash();
    if (home == nullptr)
        return ENOMEM;
    if (home->dev_known && home->dev == dir.st_dev) {
        *place = {home, 0};
    } else {
        int error = top_place(dir_fd, dir, dir_path, path_len, place);
        if (error != 0)
            return error;
    }
    remember_place(dir, dir_path, path_len, *place);
    return 0;
}

// --- The move --------------------------------------------------------------

// The info file's text for the entry name of the directory spelled dir (an
// absolute path; or relative to the top directory, then maybe empty).
int compose_info(const char* dir, const char* name, char* text, std::size_t* len)
{
    std::time_t now = std::time(nullptr);
    struct tm local;
    char date[date_len + 1];
    if (localtime_r(&now, &local) == nullptr || std::strftime(date, sizeof date, date_format, &local) != date_len)
        return EOVERFLOW;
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
    return out.full ? ENAMETOOLONG : 0;
}

// Creates info_name in info/ holding text, whole and closed, or not at all.
int write_info(int info_fd, const char* info_name, const char* text, std::size_t len)
{
    int fd = openat(info_fd, info_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info_file_mode);
    if (fd < 0)
        return errno;
    int error = 0;
    for (std::size_t done = 0; done < len && error == 0;) {
        ssize_t n = write(fd, text + done, len - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        unlinkat(info_fd, info_name, 0);
    return error;
}

// Renames the entry into files/ under unique, never over an entry there.
int rename_into(trash_dir& t, int dir_fd, const char* name, const char* unique)
{
#ifdef SYS_renameat2
    if (!t.plain_rename) {
        if (syscall(SYS_renameat2, dir_fd, name, t.files_fd, unique, rename_noreplace) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        t.plain_rename = true;
    }
#endif
    // Without the kernel's check: the info file holds the name for every
    // tool that writes it first, so only a stray entry can be in the way.
    struct stat st;
    if (fstatat(t.files_fd, unique, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return renameat(dir_fd, name, t.files_fd, unique) == 0 ? 0 : errno;
}

// One try of one name: 0, EEXIST for "take the next name", or the outcome.
int try_name(trash_dir& t, int dir_fd, const char* name, const char* text, std::size_t len, unsigned number)
{
    char unique[NAME_MAX + 1];
    char info_name[NAME_MAX + 1];
    candidate_names(name, number, unique, info_name);
    int error = write_info(t.info_fd, info_name, text, len);
    if (error != 0)
        return error == ENOENT ? trash_went_away : error;
    error = rename_into(t, dir_fd, name, unique);
    if (error == 0)
        return 0;
    unlinkat(t.info_fd, info_name, 0);
    if (error == ENOENT && entry_present(dir_fd, name))
        return trash_went_away;
    return error;
}

int move_into(trash_dir& t, int dir_fd, const char* dir_rel, const char* name)
{
    if (t.error != 0)
        return t.error;
    char text[info_capacity];
    std::size_t len = 0;
    int error = compose_info(dir_rel, name, text, &len);
    if (error != 0)
        return error;
    for (unsigned number = first_number_for(t.numbers, name); number <= last_name_number; ++number) {
        error = try_name(t, dir_fd, name, text, len, number);
        if (error == EEXIST)
            continue;
        if (error == 0 && number > 1)
            remember_number(t.numbers, name, number + 1);
        return error;
    }
    return trash_names_used_up;
}

int move_once(int dir_fd, const char* dir_path, const char* name)
{
    struct stat dir;
    if (fstat(dir_fd, &dir) != 0)
        return errno;
    dir_place place;
    int error = find_place(dir_fd, dir, dir_path, &place);
    if (error != 0)
        return error;
    error = move_into(*place.trash, dir_fd, dir_path + place.rel_at, name);
    if (error == EXDEV && place.trash->home) {
        // The home trash's device, but another mount of it (a bind mount):
        // the file system's own top-directory trash is reachable by rename.
        std::size_t path_len = std::strlen(dir_path);
        error = top_place(dir_fd, dir, dir_path, path_len, &place);
        if (error != 0)
            return error;
        remember_place(dir, dir_path, path_len, place);
        error = move_into(*place.trash, dir_fd, dir_path + place.rel_at, name);
    }
    if (error == trash_went_away)
        forget_trash(place.trash);
    return error;
}

} // namespace

int move_to_trash(int dir_fd, const char* dir_path, const char* name)
{
#ifdef __APPLE__
    (void)dir_fd;
    (void)dir_path;
    (void)name;
    return ENOTSUP;
#else
    int error = trash_went_away;
    for (int i = 0; i < moves_tried && error == trash_went_away; ++i)
        error = move_once(dir_fd, dir_path, name);
    return error;
#endif
}

const char* trash_error_text(int code)
{
    switch (code) {
    case trash_none_usable:
        return "no usable trash on its file system";
    case trash_home_unusable:
        return "the home trash cannot be made or opened";
    case trash_names_used_up:
        return "every name for it is taken in the trash";
    case trash_path_mismatch:
        return "its folder is no longer where its path says";
    case trash_went_away:
        return "the trash was removed while in use";
    default:
        return nullptr;
    }
}

int trash_available(const char** why)
{
#ifdef __APPLE__
    // Its Trash can be reached simply only by path strings, and files put
    // there by hand cannot be put back where they came from.
    *why = "moving to the macOS Trash is not built in";
    return 0;
#else
    (void)why;
    return 1;
#endif
}
