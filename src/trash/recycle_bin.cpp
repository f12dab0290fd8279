// The Recycle Bin on Windows (see recycle_bin.h).

#include "trash/recycle_bin.h"

#include "fs/windows/error.h"
#include "fs/windows/paths.h"

#include <shellapi.h>

#include <cstdint>
#include <cstdio>

namespace {

// A folder is refused with the reason DeleteFileA gives for one, so that
// both modes say the same of it.
constexpr DWORD folder_error = ERROR_ACCESS_DENIED;
constexpr DWORD recycle_flags = FOF_NO_UI | FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE | FOFX_EARLYFAILURE;

bool is_not_found(HRESULT hr)
{
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// Why the move of item must not go ahead, or nothing. Without confirmation the
// shell deletes for good a file the Recycle Bin cannot take (a volume
// without one, a file too large); it says so beforehand, by leaving
// TSF_DELETE_RECYCLE_IF_POSSIBLE out. Only a file goes: a folder in its
// place came since the listing, and would take whatever is below it.
trash_error refusal_before_delete(DWORD flags, IShellItem* item)
{
    if ((flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) == 0)
        return trash_reason::recycle_refused;
    SFGAOF attributes = 0;
    HRESULT hr = item != nullptr ? item->GetAttributes(SFGAO_FOLDER, &attributes) : E_POINTER;
    // Not known to be a file: kept, with the reason.
    if (FAILED(hr))
        return windows_error(static_cast<DWORD>(hr));
    return (attributes & SFGAO_FOLDER) != 0 ? trash_error(windows_error(folder_error)) : trash_error();
}

// Watches one recycling, and stops it where refusal_before_delete says so.
// A COM interface is a class by its nature; this one lives on the caller's
// stack for the one operation, which is released before it goes.
struct recycle_watch final : IFileOperationProgressSink {
    // Why the sink stopped the move, or nothing.
    trash_error refusal;
    bool recycled = false;
    HRESULT result = E_FAIL;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IFileOperationProgressSink) {
            *out = static_cast<IFileOperationProgressSink*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem* item) override
    {
        refusal = refusal_before_delete(flags, item);
        return refusal ? E_ABORT : S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT hr, IShellItem* in_bin) override
    {
        result = hr;
        // in_bin is the file in the Recycle Bin; null when it was deleted.
        recycled = SUCCEEDED(hr) && in_bin != nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return E_ABORT; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return E_ABORT; }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override { return E_ABORT; }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return E_ABORT; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT, IShellItem*) override
    {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

// Sends the file at path to the Recycle Bin through the shell, watched.
HRESULT recycle(const wchar_t* path, recycle_watch& watch, file_operation_factory make)
{
    IFileOperation* op = nullptr;
    IShellItem* item = nullptr;
    DWORD cookie = 0;
    HRESULT hr = make(&op);
    if (SUCCEEDED(hr))
        hr = op->SetOperationFlags(recycle_flags);
    if (SUCCEEDED(hr))
        hr = op->Advise(&watch, &cookie);
    if (SUCCEEDED(hr))
        hr = SHCreateItemFromParsingName(path, nullptr, IID_PPV_ARGS(&item));
    if (SUCCEEDED(hr))
        hr = op->DeleteItem(item, nullptr);
    if (SUCCEEDED(hr))
        hr = op->PerformOperations();
    if (item != nullptr)
        item->Release();
    if (cookie != 0)
        op->Unadvise(cookie);
    if (op != nullptr)
        op->Release();
    return hr;
}

// What the operation did to the file at path, listed with file ID id, from
// what the sink saw, what the operation returned (done) and whether that
// file is gone from the path now.
trash_result outcome(const recycle_watch& watch, HRESULT done, const char* path, std::uint64_t id)
{
    bool gone = check_entry(path, id).gone;
    if (watch.refusal) {
        // A file that went before the sink could look at it is nobody's
        // failure.
        if (gone && is_not_found(static_cast<HRESULT>(watch.refusal.fs().system_code())))
            return {trash_status::already_gone, windows_error(ERROR_FILE_NOT_FOUND)};
        return {trash_status::failed, watch.refusal};
    }
    if (watch.recycled && gone)
        return {trash_status::moved, {}};
    if (gone && (is_not_found(done) || is_not_found(watch.result)))
        return {trash_status::already_gone, windows_error(ERROR_FILE_NOT_FOUND)};
    if (gone)
        return {trash_status::failed, trash_reason::recycle_deleted};
    HRESULT reason = FAILED(done) ? done : FAILED(watch.result) ? watch.result : E_FAIL;
    return {trash_status::failed, windows_error(static_cast<DWORD>(reason))};
}

// The system's object: CoCreateInstance of CLSID_FileOperation.
HRESULT system_file_operation(IFileOperation** out)
{
    return CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL, IID_PPV_ARGS(out));
}

} // namespace

// One run's Recycle Bin: COM, initialised by open_trash for this thread, and
// the maker of the file operation each move makes.
struct trash_bin {
    file_operation_factory make;
};

trash_opening open_recycle_bin(file_operation_factory make)
{
    trash_opening opened{};
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    bool com = SUCCEEDED(hr);
    IFileOperation* op = nullptr;
    if (com)
        hr = make(&op);
    if (SUCCEEDED(hr))
        hr = op->SetOperationFlags(recycle_flags);
    if (op != nullptr)
        op->Release();
    if (SUCCEEDED(hr)) {
        opened.bin.reset(new trash_bin{make});
        return opened;
    }
    if (com)
        CoUninitialize();
    // Wine 8 has the object but none of its operations.
    std::snprintf(opened.why, sizeof opened.why, "the Recycle Bin cannot be reached (%s)",
                  error_text(windows_error(static_cast<DWORD>(hr))));
    return opened;
}

trash_inputs read_trash_inputs()
{
    return {};
}

trash_opening open_trash(const trash_inputs&)
{
    return open_recycle_bin(system_file_operation);
}

void close_trash(trash_bin* bin)
{
    if (bin == nullptr)
        return;
    delete bin;
    CoUninitialize();
}

namespace {

// The path of the entry that a move hands the shell: into path and wide;
// 0, or why it cannot be made.
DWORD shell_path(const listing* l, const dir_entry& entry, char (&path)[path_limit], wchar_t (&wide)[path_limit])
{
    if (DWORD refused = entry_action_path(l, entry, path))
        return refused;
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, path_limit) == 0)
        return GetLastError();
    return 0;
}

} // namespace

trash_result check_trash_entry(trash_bin&, listing* l, const dir_entry& entry)
{
    // Whether the Recycle Bin takes a file (its volume has one, it is not
    // too large) the shell tells only during the move.
    char path[path_limit];
    wchar_t wide[path_limit];
    if (DWORD refused = shell_path(l, entry, path, wide))
        return {trash_status::failed, windows_error(refused)};
    return {trash_status::moved, {}};
}

trash_result trash_entry(trash_bin& bin, listing* l, const dir_entry& entry)
{
    char path[path_limit];
    wchar_t wide[path_limit];
    if (DWORD refused = shell_path(l, entry, path, wide))
        return {trash_status::failed, windows_error(refused)};
    recycle_watch watch;
    HRESULT done = recycle(wide, watch, bin.make);
    return outcome(watch, done, path, listed_file_id(l, entry));
}
