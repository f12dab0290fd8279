// The Recycle Bin's decision as a table of cases: what the progress sink
// lets the shell do, and what each answer of the shell becomes (moved, gone
// already, or kept with a reason). Wine's own file operation implements none
// of its operations, so a fake one stands in for it here, passed where the
// tool passes the system's; the files are real, in a folder of Wine's temp
// directory, listed by the tool's own listing. Built for Windows with the
// tool and run under Wine by the Wine suite, which fails when this program
// does not exit 0. Each failing case is named on standard output.

#include "fs/fs.h"
#include "trash/recycle_bin.h"

#include <windows.h>

#include <shobjidl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

// What is at the listed file's name when the move starts.
enum class before_move {
    file,
    // Deleted since the listing.
    gone,
    // Replaced by a folder of the same name since the listing.
    folder,
    // Replaced by another file of the same name since the listing.
    another_file,
};

// What the item answers when the sink asks whether it is a folder.
enum class attributes_read {
    answered,
    // Fails, the file still there.
    fails,
    // Fails as not found: the file went while the sink asked.
    fails_file_gone,
};

struct recycle_case {
    const char* name;
    before_move before;
    // What the factory answers; the fake is made only on S_OK.
    HRESULT create_result;
    // False when the operation fails before it reaches the item.
    bool reaches_item;
    // The flags the fake passes to PreDeleteItem.
    DWORD pre_flags;
    // When the sink lets it go ahead: whether the fake removes the file (to
    // the bin, or for good), the result it passes to PostDeleteItem, whether
    // it passes an item in the bin, and what PerformOperations returns.
    bool removes;
    HRESULT post_result;
    bool into_bin;
    HRESULT perform_result;
    // Expected: the outcome, the reason (its number; 0 when it is one of the
    // tool's own, then its text), and whether the name is still there.
    remove_status status;
    HRESULT error;
    const char* text;
    bool still_there;
    // Deleted, not moved: what the Recycle Bin's answer must be parallel to.
    bool delete_mode = false;
    attributes_read attributes = attributes_read::answered;
    // A dry run's check (check_trash_entry), which must ask the shell
    // nothing.
    bool dry_check = false;
};

constexpr DWORD recyclable = TSF_DELETE_RECYCLE_IF_POSSIBLE;
const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
const HRESULT sharing_violation = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
const HRESULT access_denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
const HRESULT cancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);
const char not_recyclable_text[] = "the Recycle Bin cannot take it, and it is not deleted instead";
const char deleted_instead_text[] = "the system deleted it instead of moving it to the Recycle Bin";

const recycle_case recycle_cases[] = {
    {"no TSF_DELETE_RECYCLE_IF_POSSIBLE: the shell would delete it for good, so it is kept and reported",
     before_move::file, S_OK, true, 0, true, S_OK, false, cancelled,
     remove_status::failed, 0, not_recyclable_text, true},
    {"success with the item in the Recycle Bin: moved",
     before_move::file, S_OK, true, recyclable, true, S_OK, true, S_OK,
     remove_status::done, 0, nullptr, false},
    {"success with no item in the Recycle Bin: deleted instead, reported as a failure",
     before_move::file, S_OK, true, recyclable, true, S_OK, false, S_OK,
     remove_status::failed, 0, deleted_instead_text, false},
    {"success with an item in the Recycle Bin but the name still there: not moved",
     before_move::file, S_OK, true, recyclable, false, S_OK, true, S_OK,
     remove_status::failed, E_FAIL, nullptr, true},
    {"the item fails and the operation does not: the item's reason",
     before_move::file, S_OK, true, recyclable, false, sharing_violation, false, S_OK,
     remove_status::failed, sharing_violation, nullptr, true},
    {"both fail: the operation's reason",
     before_move::file, S_OK, true, recyclable, false, sharing_violation, false, access_denied,
     remove_status::failed, access_denied, nullptr, true},
    {"the operation fails before it reaches the item: its reason",
     before_move::file, S_OK, false, recyclable, false, S_OK, false, access_denied,
     remove_status::failed, access_denied, nullptr, true},
    {"the file went during the move, the item says not found: gone already, not counted",
     before_move::file, S_OK, true, recyclable, true, not_found, false, S_OK,
     remove_status::already_gone, 0, nullptr, false},
    {"the file went before the move: gone already, not counted",
     before_move::gone, S_OK, true, recyclable, false, not_found, false, not_found,
     remove_status::already_gone, 0, nullptr, false},
    {"the shell's file operation cannot be made: its reason",
     before_move::file, REGDB_E_CLASSNOTREG, false, recyclable, false, S_OK, false, S_OK,
     remove_status::failed, REGDB_E_CLASSNOTREG, nullptr, true},
    {"a folder in the file's place: refused before the move, kept, with delete mode's reason for a folder",
     before_move::folder, S_OK, true, recyclable, true, S_OK, true, S_OK,
     remove_status::failed, HRESULT(ERROR_ACCESS_DENIED), nullptr, true},
    {"delete mode with a folder in the file's place: the same reason",
     before_move::folder, S_OK, false, 0, false, S_OK, false, S_OK,
     remove_status::failed, HRESULT(ERROR_ACCESS_DENIED), nullptr, true, true},
    {"delete mode with another file in the file's place: the file listed is gone, the other one is left",
     before_move::another_file, S_OK, false, 0, false, S_OK, false, S_OK,
     remove_status::already_gone, 0, nullptr, true, true},
    {"the item's attributes cannot be read: not known to be a file, refused before the move, kept, with that reason",
     before_move::file, S_OK, true, recyclable, true, S_OK, true, cancelled,
     remove_status::failed, access_denied, nullptr, true, false, attributes_read::fails},
    {"the file went while its attributes were read: gone already, not counted",
     before_move::file, S_OK, true, recyclable, true, S_OK, true, cancelled,
     remove_status::already_gone, 0, nullptr, false, false, attributes_read::fails_file_gone},
    {"a dry run's check: the move would go ahead, the shell is asked nothing and the file stays",
     before_move::file, S_OK, true, recyclable, true, S_OK, true, S_OK,
     remove_status::done, 0, nullptr, true, false, attributes_read::answered, true},
};

// The case the fake answers as, and what became of the fakes it made.
const recycle_case* current = nullptr;
HRESULT set_flags_result = S_OK;
int live_operations = 0;
int operations_made = 0;
bool still_advised = false;

// Removes the file an item stands for, as a move to the Recycle Bin or a
// deletion would.
void remove_item_file(IShellItem* item)
{
    wchar_t* path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        DeleteFileW(path);
        CoTaskMemFree(path);
    }
}

// The shell's item for the file, except that it cannot say whether it is a
// folder: the answer the current case gives instead. It lives on the
// fake's stack for the one call to the sink, which keeps no reference.
struct unreadable_item final : IShellItem {
    IShellItem* real;

    explicit unreadable_item(IShellItem* item) : real(item) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IShellItem) {
            *out = static_cast<IShellItem*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* context, REFGUID handler, REFIID iid, void** out) override
    {
        return real->BindToHandler(context, handler, iid, out);
    }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem** parent) override { return real->GetParent(parent); }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) override
    {
        return real->GetDisplayName(form, name);
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF* attributes) override
    {
        *attributes = 0;
        if (current->attributes == attributes_read::fails_file_gone) {
            remove_item_file(real);
            return not_found;
        }
        return access_denied;
    }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem* other, SICHINTF hint, int* order) override
    {
        return real->Compare(other, hint, order);
    }
};

// A file operation that answers as the current case says: it calls the
// sink as the shell does, and removes the file only where the sink let it.
struct fake_operation final : IFileOperation {
    LONG references = 1;
    IFileOperationProgressSink* sink = nullptr;
    IShellItem* item = nullptr;

    fake_operation() { ++live_operations; }
    ~fake_operation()
    {
        if (item != nullptr)
            item->Release();
        --live_operations;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IFileOperation) {
            *out = static_cast<IFileOperation*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&references);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE Advise(IFileOperationProgressSink* watching, DWORD* cookie) override
    {
        sink = watching;
        still_advised = true;
        *cookie = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override
    {
        sink = nullptr;
        still_advised = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetOperationFlags(DWORD) override { return set_flags_result; }
    HRESULT STDMETHODCALLTYPE SetProgressMessage(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProgressDialog(IOperationsProgressDialog*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProperties(IPropertyChangeArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOwnerWindow(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItem(IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ApplyPropertiesToItems(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameItem(IShellItem*, LPCWSTR, IFileOperationProgressSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenameItems(IUnknown*, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MoveItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MoveItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyItem(IShellItem*, IShellItem*, LPCWSTR, IFileOperationProgressSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CopyItems(IUnknown*, IShellItem*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteItem(IShellItem* to_delete, IFileOperationProgressSink*) override
    {
        to_delete->AddRef();
        item = to_delete;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteItems(IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NewItem(IShellItem*, DWORD, LPCWSTR, LPCWSTR, IFileOperationProgressSink*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PerformOperations() override
    {
        const recycle_case& c = *current;
        if (!c.reaches_item || item == nullptr || sink == nullptr)
            return c.perform_result;
        unreadable_item unreadable(item);
        IShellItem* asked = c.attributes == attributes_read::answered ? item : &unreadable;
        if (FAILED(sink->PreDeleteItem(c.pre_flags, asked)))
            return c.perform_result;
        if (c.removes)
            remove_item_file(item);
        sink->PostDeleteItem(c.pre_flags, item, c.post_result, c.into_bin ? item : nullptr);
        return c.perform_result;
    }
    HRESULT STDMETHODCALLTYPE GetAnyOperationsAborted(WINBOOL* aborted) override
    {
        *aborted = FALSE;
        return S_OK;
    }
};

HRESULT make_fake(IFileOperation** out)
{
    *out = nullptr;
    if (FAILED(current->create_result))
        return current->create_result;
    *out = new fake_operation;
    ++operations_made;
    return S_OK;
}

std::string temp_folder()
{
    char base[MAX_PATH];
    DWORD len = GetTempPathA(sizeof base, base);
    if (len == 0 || len >= sizeof base)
        return "";
    return std::string(base, len) + "varsweep-recycle-" + std::to_string(GetCurrentProcessId());
}

bool make_file(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    WriteFile(h, "x", 1, &written, nullptr);
    CloseHandle(h);
    return true;
}

bool name_there(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Puts the file's name as the case wants it before the move.
bool prepare(before_move before, const std::string& file)
{
    switch (before) {
    case before_move::file:
        return true;
    case before_move::gone:
        return DeleteFileA(file.c_str()) != 0;
    case before_move::folder:
        return DeleteFileA(file.c_str()) != 0 && CreateDirectoryA(file.c_str(), nullptr) != 0;
    case before_move::another_file:
        // Made before the listed one goes, so that it cannot get its file ID.
        return make_file(file + ".new") && DeleteFileA(file.c_str()) != 0 &&
               MoveFileA((file + ".new").c_str(), file.c_str()) != 0;
    }
    return false;
}

// Lists a folder holding Old.lua with the tool's own listing, readies the
// name as the case says, moves the entry through the fake, and checks what
// came of it. Returns what went wrong, or an empty string.
// What a deletion or a move came to, in the deletion's terms: the status,
// the error's number when it is the system's, and its words.
struct came_to {
    remove_status status;
    fs_error error;
    const char* text;
};

came_to deleted(listing* l, const dir_entry& entry)
{
    remove_result r = delete_entry(l, entry);
    return {r.status, r.error, error_text(r.error)};
}

came_to recycled(trash_bin& bin, listing* l, const dir_entry& entry, bool dry_check)
{
    trash_result r = dry_check ? check_trash_entry(bin, l, entry) : trash_entry(bin, l, entry);
    remove_status status = r.status == trash_status::moved          ? remove_status::done
                           : r.status == trash_status::already_gone ? remove_status::already_gone
                                                                    : remove_status::failed;
    return {status, r.error.fs(), trash_error_text(r.error)};
}

std::string run_case(trash_bin& bin, const recycle_case& c, const std::string& folder)
{
    const std::string file = folder + "\\Old.lua";
    if (!CreateDirectoryA(folder.c_str(), nullptr) || !make_file(file))
        return "cannot make " + file;
    std::string failure;
    open_result opened = open_start(folder.c_str());
    if (opened.status != open_status::opened)
        return "cannot list " + folder;
    const dir_entry* entry = next_entry(opened.opened);
    if (entry == nullptr || std::strcmp(entry->name, "Old.lua") != 0) {
        failure = "Old.lua not listed";
    } else if (!prepare(c.before, file)) {
        failure = "cannot ready the name";
    } else {
        current = &c;
        int made_before = operations_made;
        came_to r = c.delete_mode ? deleted(opened.opened, *entry) : recycled(bin, opened.opened, *entry, c.dry_check);
        if (c.dry_check && operations_made != made_before)
            failure += " the shell was asked";
        if (r.status != c.status)
            failure += " status " + std::to_string(static_cast<int>(r.status));
        if (c.error != 0 && r.error != fs_error::system(static_cast<int>(c.error)))
            failure += " reason " + std::to_string(r.error.system_code()) + " (" + r.text + ")";
        if (c.text != nullptr && std::strcmp(r.text, c.text) != 0)
            failure += std::string(" text \"") + r.text + "\"";
        if (name_there(file) != c.still_there)
            failure += c.still_there ? " the name is gone" : " the name is still there";
        if (live_operations != 0 || still_advised)
            failure += " the operation outlived the call";
        if (r.status == remove_status::failed)
            std::printf("  %s: %s: %s\n", c.name, c.delete_mode ? "Cannot delete" : "Cannot move to trash", r.text);
    }
    close_listing(opened.opened);
    // The listing made the folder the working directory, which Windows
    // does not remove.
    SetCurrentDirectoryA("\\");
    DeleteFileA(file.c_str());
    RemoveDirectoryA(file.c_str());
    RemoveDirectoryA(folder.c_str());
    return failure;
}

// Opening the trash with the fake: usable when the flags are taken (the
// trash that the cases then move with, owning COM), refused with the reason
// when not (as Wine's own answers).
int check_availability(trash_handle* bin)
{
    static const recycle_case made = {"", before_move::file, S_OK, true, 0, false, S_OK, false, S_OK,
                                      remove_status::done, 0, nullptr, false};
    current = &made;
    int failed = 0;
    set_flags_result = E_NOTIMPL;
    trash_opening refused = open_recycle_bin(make_fake);
    std::string expected = std::string("the Recycle Bin cannot be reached (") +
                           error_text(fs_error::system(static_cast<int>(E_NOTIMPL))) + ")";
    if (refused.bin != nullptr || expected != refused.why) {
        std::printf("FAILED: a file operation without the flags: %s\n", refused.bin != nullptr ? "usable" : refused.why);
        ++failed;
    }
    set_flags_result = S_OK;
    trash_opening opened = open_recycle_bin(make_fake);
    if (opened.bin == nullptr) {
        std::printf("FAILED: a file operation that takes the flags is refused: %s\n", opened.why);
        ++failed;
    }
    *bin = std::move(opened.bin);
    if (live_operations != 0) {
        std::printf("FAILED: the availability check keeps its file operation\n");
        ++failed;
    }
    return failed;
}

} // namespace

int main()
{
    trash_handle bin;
    int failed = check_availability(&bin);
    if (bin == nullptr)
        return 1;
    std::string base = temp_folder();
    if (base.empty() || !CreateDirectoryA(base.c_str(), nullptr)) {
        std::printf("FAILED: cannot make a folder in the temp directory\n");
        return 1;
    }
    int n = 0;
    for (const recycle_case& c : recycle_cases) {
        std::string failure = run_case(*bin, c, base + "\\case" + std::to_string(n++));
        if (!failure.empty()) {
            std::printf("FAILED: %s:%s\n", c.name, failure.c_str());
            ++failed;
        }
    }
    SetCurrentDirectoryA("\\");
    RemoveDirectoryA(base.c_str());
    std::printf("%d of %d recycle cases failed\n", failed,
                static_cast<int>(sizeof recycle_cases / sizeof recycle_cases[0]) + 2);
    return failed == 0 ? 0 : 1;
}
