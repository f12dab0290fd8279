// An in-memory stand-in for the file-system seam, for sweep tests that want
// entries no disk here can make: names the Windows path rules would change,
// system folders, a directory whose path is too long for the platform's
// calls, a listing that fails part way, identities of its own choosing. The
// disk is a value the test makes (fake_disk in fake_fs.h, its tree built in
// fake_tree.cpp) and hands to the run (run_on); the fake records in it what
// the run asked.

#include "fake_fs.h"

#include "fs/fs.h"
#include "fs/process.h"
#include "run/varsweep.h"
#include "text/fold.h"
#include "text/order.h"
#include "trash/trash.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

struct listing {
    // The disk it was opened on.
    fake_disk* disk;
    fake_node* node;
    std::string path;
    std::vector<fake_node*> entries;
    std::size_t next = 0;
    dir_entry current{};
};

namespace {

const std::string fake_root_path = "/fake";

// The disk of the run under way (run_on): open_start, the trash and standard
// input take nothing that could name one, as the seam's verbs are free
// functions. Each listing keeps the disk it was opened on.
fake_disk* disk_of_the_run = nullptr;

fake_disk& run_disk()
{
    if (disk_of_the_run == nullptr) {
        std::fputs("the fake seam was asked outside a run on a fake disk\n", stderr);
        std::abort();
    }
    return *disk_of_the_run;
}

listing* list(fake_disk* disk, fake_node* node, std::string path)
{
    auto* l = new listing{disk, node, std::move(path), {}};
    for (fake_node& child : node->children) {
        if (!child.gone)
            l->entries.push_back(&child);
    }
    std::sort(l->entries.begin(), l->entries.end(), [](const fake_node* a, const fake_node* b) {
        return listing_order(a->name.c_str(), b->name.c_str());
    });
    if (node->fails_after >= 0 && static_cast<std::size_t>(node->fails_after) < l->entries.size())
        l->entries.resize(static_cast<std::size_t>(node->fails_after));
    return l;
}

fake_node* child_named(fake_node* node, const char* name)
{
    for (fake_node& child : node->children) {
        if (!child.gone && child.name == name)
            return &child;
    }
    return nullptr;
}

// The entry of l named as entry is, if it is still there.
fake_node* listed_child(listing* l, const dir_entry& entry)
{
    auto& children = l->node->children;
    auto at = std::find_if(children.begin(), children.end(),
                           [&entry](const fake_node& n) { return !n.gone && n.name == entry.name; });
    return at == children.end() ? nullptr : &*at;
}

} // namespace

int run_on(fake_disk& disk, int argc, char** argv)
{
    disk_of_the_run = &disk;
    int status = varsweep_main(argc, argv);
    disk_of_the_run = nullptr;
    return status;
}

open_result open_start(const char*)
{
    fake_disk& disk = run_disk();
    disk.asked.opened.push_back(fake_root_path);
    return {list(&disk, &disk.root, fake_root_path), open_status::opened, {}};
}

open_result open_again(const listing* l)
{
    l->disk->asked.opened.push_back(l->path);
    return {list(l->disk, l->node, l->path), open_status::opened, {}};
}

open_result open_child(listing* parent, const dir_entry& entry, bool follow_links, const char* name_ending)
{
    parent->disk->asked.opened.push_back(parent->path + path_separator + entry.name);
    fake_node* node = child_named(parent->node, entry.name);
    if (node == nullptr)
        return {nullptr, open_status::not_found, fs_error::system(ENOENT)};
    bool directory = node->kind == entry_kind::directory || (follow_links && node->kind == entry_kind::directory_link);
    if (!directory || !node->usable)
        return {nullptr, open_status::not_found, fs_error::system(ENOTDIR)};
    if (node->too_long)
        return {nullptr, open_status::too_long, fs_error::system(ENAMETOOLONG)};
    if (node->open_error != 0)
        return {nullptr, open_status::failed, fs_error::system(node->open_error)};
    listing* l = list(parent->disk, node, parent->path + path_separator + node->name);
    if (name_ending != nullptr && !node->ignores_ending) {
        std::erase_if(l->entries, [name_ending](const fake_node* n) { return !ends_with_nocase(n->name.c_str(), name_ending); });
    }
    return {l, open_status::opened, {}};
}

const dir_entry* next_entry(listing* l)
{
    if (l->next >= l->entries.size())
        return nullptr;
    const fake_node* n = l->entries[l->next++];
    l->current = {n->name.c_str(), n->name.size(), n->kind, n->system, n->usable};
    return &l->current;
}

void rewind_listing(listing* l)
{
    l->next = 0;
}

fs_error listing_error(const listing* l)
{
    return l->node->fails_after >= 0 ? fs_error::system(EIO) : fs_error();
}

const char* listing_path(const listing* l)
{
    return l->path.c_str();
}

std::size_t listing_path_len(const listing* l)
{
    return l->path.size();
}

dir_identity listing_identity(const listing* l)
{
    return l->node->identity;
}

std::uint64_t listing_birth(const listing* l)
{
    return l->node->birth;
}

void close_listing(listing* l)
{
    delete l;
}

remove_result delete_entry(listing* l, const dir_entry& entry)
{
    if (!entry.usable)
        return {remove_status::failed, fs_error::system(EINVAL)};
    fake_node* node = listed_child(l, entry);
    if (node != nullptr && node->vanishes)
        node->gone = true;
    if (node == nullptr || node->vanishes)
        return {remove_status::already_gone, {}};
    if (node->delete_error != 0)
        return {remove_status::failed, fs_error::system(node->delete_error)};
    // The listing holds pointers to its names: marked, not erased.
    node->gone = true;
    l->disk->asked.deleted.push_back(l->path + path_separator + entry.name);
    return {remove_status::done, {}};
}

// The fake's trash holds nothing: what it moved is in its disk's record.
struct trash_bin {};

trash_inputs read_trash_inputs()
{
    return {};
}

trash_opening open_trash(const trash_inputs&)
{
    trash_opening opened{};
    if (run_disk().has_trash)
        opened.bin.reset(new trash_bin);
    else
        std::snprintf(opened.why, sizeof opened.why, "%s", "no trash in the fake");
    return opened;
}

void close_trash(trash_bin* bin)
{
    delete bin;
}

// The fake's trash takes every file there is: a dry run's check finds
// nothing in the way.
trash_result check_trash_entry(trash_bin&, listing* l, const dir_entry& entry)
{
    if (!entry.usable)
        return {trash_status::failed, fs_error::system(EINVAL)};
    fake_node* node = listed_child(l, entry);
    if (node == nullptr)
        return {trash_status::already_gone, {}};
    return {trash_status::moved, {}};
}

trash_result trash_entry(trash_bin&, listing* l, const dir_entry& entry)
{
    if (!entry.usable)
        return {trash_status::failed, fs_error::system(EINVAL)};
    fake_node* node = listed_child(l, entry);
    if (node != nullptr && node->vanishes)
        node->gone = true;
    if (node == nullptr || node->vanishes)
        return {trash_status::already_gone, {}};
    if (node->delete_error != 0)
        return {trash_status::failed, fs_error::system(node->delete_error)};
    node->gone = true;
    l->disk->asked.trashed.push_back(l->path + path_separator + entry.name);
    return {trash_status::moved, {}};
}

const char* error_text(fs_error error)
{
    return error.is_own() ? "the fake's own reason" : std::strerror(error.system_code());
}


void start_console() {}

bool stream_is_terminal(int)
{
    return false;
}

void watch_interrupts() {}

int interrupt_status()
{
    return 0;
}

platform_facts help_facts()
{
    return {nullptr, 0};
}

std::uint64_t entry_size(listing* l, const dir_entry& entry)
{
    fake_node* node = child_named(l->node, entry.name);
    return node != nullptr ? node->size : 0;
}

input_result read_input_byte()
{
    fake_disk& disk = run_disk();
    if (disk.while_waiting) {
        std::function<void()> change = std::move(disk.while_waiting);
        disk.while_waiting = nullptr;
        change();
    }
    if (disk.input.empty())
        return {disk.input_fails ? input_status::failed : input_status::end, 0};
    char c = disk.input.front();
    disk.input.erase(0, 1);
    return {input_status::read, c};
}

write_result write_stream(int stream, const char* data, std::size_t len)
{
    ssize_t n = write(stream, data, len);
    if (n > 0)
        return {write_status::written, static_cast<std::size_t>(n), {}};
    return {write_status::failed, 0, fs_error::system(n < 0 ? errno : EIO)};
}

bool stream_is_pipe(int)
{
    return false;
}
