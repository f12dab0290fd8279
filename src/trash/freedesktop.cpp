// The run's freedesktop.org trash (see freedesktop.h): opened with what the
// run says of the user, handed each entry a run moves, closed at the end of
// the run with every descriptor it holds.

#include "trash/freedesktop.h"

#include "fs/posix/listing_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <unistd.h>

trash_bin::~trash_bin()
{
    for (trash_dir& t : trashes)
        close_parts(t);
}

trash_inputs read_trash_inputs()
{
    return {std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), static_cast<std::uint32_t>(geteuid())};
}

trash_opening open_trash(const trash_inputs& inputs)
{
    trash_opening opened{};
#ifdef __APPLE__
    // Its Trash can be reached simply only by path strings, and files put
    // there by hand cannot be put back where they came from.
    (void)inputs;
    std::snprintf(opened.why, sizeof opened.why, "%s", "moving to the macOS Trash is not built in");
#else
    trash_handle bin(new trash_bin);
    bin->home_set = inputs.home != nullptr;
    if (inputs.home != nullptr)
        bin->home = inputs.home;
    bin->data_home_set = inputs.data_home != nullptr;
    if (inputs.data_home != nullptr)
        bin->data_home = inputs.data_home;
    bin->user = static_cast<uid_t>(inputs.user);
    opened.bin = std::move(bin);
#endif
    return opened;
}

void close_trash(trash_bin* bin)
{
    delete bin;
}

// The trash of a dry run's checks, made on first use with what the run
// said of the user; null when memory ran out.
trash_bin* checks_of(trash_bin& bin)
{
    if (bin.checks != nullptr)
        return bin.checks.get();
    try {
        auto checks = std::make_unique<trash_bin>();
        checks->looks_only = true;
        checks->home_set = bin.home_set;
        checks->home = bin.home;
        checks->data_home_set = bin.data_home_set;
        checks->data_home = bin.data_home;
        checks->user = bin.user;
        bin.checks = std::move(checks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bin.checks.get();
}

trash_result check_trash_entry(trash_bin& bin, listing* l, const dir_entry& entry)
{
    int fd = listing_fd(l);
    if (fd < 0)
        return {trash_status::failed, fs_error(fs_reason::directory_moved)};
    trash_bin* checks = checks_of(bin);
    if (checks == nullptr)
        return {trash_status::failed, sys(ENOMEM)};
    move_result r = check_move(*checks, fd, listing_path(l), entry.name);
    if (r.dir_path != nullptr)
        listing_found_at(l, r.dir_path);
    if (!r.error)
        return {trash_status::moved, {}};
    if (r.error == fs_error::system(ENOENT))
        return {trash_status::already_gone, {}};
    return {trash_status::failed, r.error};
}

trash_result trash_entry(trash_bin& bin, listing* l, const dir_entry& entry)
{
    // What a dry run before found is not taken for true now: the question
    // of --interactive may have waited while the trash changed.
    bin.checks.reset();
    int fd = listing_fd(l);
    if (fd < 0)
        return {trash_status::failed, fs_error(fs_reason::directory_moved)};
    move_result r = move_to_trash(bin, fd, listing_path(l), entry.name);
    // The report names where the file really was, as its record in the
    // trash does.
    if (r.dir_path != nullptr)
        listing_found_at(l, r.dir_path);
    if (!r.error)
        return {trash_status::moved, {}, r.in_trash};
    if (r.error == fs_error::system(ENOENT))
        return {trash_status::already_gone, {}};
    if (r.error == trash_reason::stuck)
        return {trash_status::left_in_trash, r.back_error, r.in_trash};
    return {trash_status::failed, r.error};
}
