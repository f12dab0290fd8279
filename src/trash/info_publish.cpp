// Publishing a trash record so that it appears whole or not at all: the
// text is written to a temporary file of info/ that no trash client reads
// (its name does not end in ".trashinfo"), which is then linked to
// info/NAME.trashinfo without replacing anything there and unlinked. Once
// the record exists the name is the mover's, for every tool that keeps the
// same layout. Where the file system has no hard links the temporary is
// renamed with RENAME_NOREPLACE instead; where it refuses that too, the
// record is created with O_EXCL and written in place, as the only way left.

#include "trash/freedesktop.h"

#include "fs/posix/shims.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr mode_t info_file_mode = 0600;
// The temporary info file: ".varsweep-PID.tmp", or with "-N" before ".tmp"
// when one of that name is left from a killed run of the same process id.
constexpr char temp_prefix[] = ".varsweep-";
constexpr unsigned temp_names_tried = 100;
constexpr std::size_t temp_name_size = sizeof ".varsweep--.tmp" + 2 * sizeof "4294967295";

// The file system has no hard links (linkat's answer on FAT, for one).
bool links_refused(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Creates file in info/ holding text, whole and closed, or not at all (a
// kill part way is the one thing that can leave it partial). Never over an
// entry of that name.
trash_error write_new_file(int info_fd, const char* file, const char* text, std::size_t len)
{
    int fd = openat(info_fd, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info_file_mode);
    if (fd < 0)
        return sys(errno);
    trash_error error;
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
trash_error write_temporary(trash_bin& bin, int info_fd, const char* text, std::size_t len,
                            char (&temp)[temp_name_size])
{
    trash_error error = sys(EEXIST);
    for (unsigned i = 0; i < temp_names_tried && error == sys(EEXIST); ++i) {
        auto pid = static_cast<long>(getpid());
        if (bin.temp_number == 1)
            std::snprintf(temp, sizeof temp, "%s%ld.tmp", temp_prefix, pid);
        else
            std::snprintf(temp, sizeof temp, "%s%ld-%u.tmp", temp_prefix, pid, bin.temp_number);
        error = write_new_file(info_fd, temp, text, len);
        if (error == sys(EEXIST))
            ++bin.temp_number;
    }
    return error;
}

// Gives the written temporary temp of info/ the name info_name, never over
// an entry there: {} (*temp_gone when the temporary was renamed), EEXIST
// when the name is taken, or the error. A file system without the call
// asked is asked the next way, and not again: without hard links, a rename
// that does not replace; without that either, the text written in place.
trash_error name_info_file(trash_dir& t, const char* temp, bool* temp_gone, const char* info_name, const char* text,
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

} // namespace

trash_error publish_info(trash_bin& bin, trash_dir& t, const char* name, const char* text, std::size_t len,
                         unsigned* number, char (&unique)[NAME_MAX + 1], char (&info_name)[NAME_MAX + 1])
{
    char temp[temp_name_size];
    bool temp_gone = true;
    if (t.naming != info_naming::exclusive) {
        trash_error error = write_temporary(bin, t.info_fd, text, len, temp);
        if (error)
            return error;
        temp_gone = false;
    }
    trash_error error = sys(EEXIST);
    for (; *number <= last_name_number && error == sys(EEXIST); ++*number) {
        candidate_names(name, *number, unique, info_name);
        error = name_info_file(t, temp, &temp_gone, info_name, text, len);
        if (error != sys(EEXIST))
            break;
    }
    if (!temp_gone)
        unlinkat(t.info_fd, temp, 0);
    return error == sys(EEXIST) ? trash_reason::names_used_up : error;
}

trash_error rewrite_info(trash_bin& bin, trash_dir& t, const char* info_name, const char* text, std::size_t len)
{
    char temp[temp_name_size];
    trash_error error = write_temporary(bin, t.info_fd, text, len, temp);
    if (error)
        return error;
    if (renameat(t.info_fd, temp, t.info_fd, info_name) == 0)
        return {};
    error = sys(errno);
    unlinkat(t.info_fd, temp, 0);
    return error;
}
