#include "shell_extension/open_folder_command.hpp"

#include <shlwapi.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/translation.hpp"
#include "app/ui_language.hpp"
#include "platform/windows/wide_text.hpp"
#include "shell_extension/command_line.hpp"
#include "shell_extension/error_origin.hpp"

namespace kestrane::shell {
namespace {

constexpr std::wstring_view program_file_name = L"kestrane.exe";
constexpr std::wstring_view first_icon_suffix = L",0";
constexpr std::string_view title_text = "Open with Kestrane";
constexpr std::string_view tooltip_text = "Open this photo folder in Kestrane";
// The longest path the system can hand over, in UTF-16 units.
constexpr DWORD module_path_capacity = 32768;

struct ReleaseInterface {
    void operator()(IUnknown* object) const { object->Release(); }
};
struct FreeTaskMemory {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// A copy of `text` in COM task memory, which the file manager frees.
HRESULT to_co_task_string(std::wstring_view text, LPWSTR* out) {
    const std::wstring terminated(text);
    return SHStrDupW(terminated.c_str(), out);
}

// The label in the user's language, asked afresh each time so that a language picked in the
// program shows at the next menu.
HRESULT write_label(std::string_view english, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    const bool is_french = detect_ui_language() == UiLanguage::French;
    return to_co_task_string(platform::wide_from_utf8(translate(is_french, english)), out);
}

// The full path of kestrane.exe in the folder of this library, kept in UTF-16 as the system
// gave it (a path need not be valid Unicode).
std::expected<std::wstring, HRESULT> main_program_path() {
    HMODULE module = nullptr;
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&DllGetClassObject), &module)) {
        return std::unexpected(hresult_from_last_error());
    }
    std::wstring path(module_path_capacity, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), module_path_capacity);
    if (length == 0 || length >= module_path_capacity) {
        return std::unexpected(hresult_from_last_error());
    }
    path.resize(length);
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return std::unexpected(E_INVALIDARG);
    }
    path.resize(separator + 1);
    path += program_file_name;
    return path;
}

bool is_separator(wchar_t unit) {
    return unit == L'\\' || unit == L'/';
}

// A drive with its root ("C:\") or a network share ("\\server\share").
bool is_absolute(std::wstring_view path) {
    const bool drive =
        path.size() >= 3 &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && is_separator(path[2]);
    const bool share = path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]);
    return drive || share;
}

// Opening the path itself (not a link) with backup semantics follows links, as the program
// will when it lists the folder.
bool is_existing_directory(const std::wstring& path) {
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileInformationByHandle(handle, &information) != FALSE;
    CloseHandle(handle);
    return read && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The one folder of the selection, exactly as the file manager names it.
std::expected<std::wstring, HRESULT> selected_folder(IShellItemArray* items, ErrorInfoSlot& slot) {
    if (items == nullptr) {
        return std::unexpected(E_POINTER);
    }
    DWORD count = 0;
    if (const HRESULT result = items->GetCount(&count); FAILED(result)) {
        slot.take();
        return std::unexpected(result);
    }
    if (count != 1) {
        return std::unexpected(E_INVALIDARG);
    }
    IShellItem* first = nullptr;
    if (const HRESULT result = items->GetItemAt(0, &first); FAILED(result)) {
        slot.take();
        return std::unexpected(result);
    }
    const std::unique_ptr<IShellItem, ReleaseInterface> item(first);
    wchar_t* name = nullptr;
    if (const HRESULT result = item->GetDisplayName(SIGDN_FILESYSPATH, &name); FAILED(result)) {
        slot.take();
        return std::unexpected(result);
    }
    const std::unique_ptr<wchar_t, FreeTaskMemory> owned_name(name);
    std::wstring folder(name);
    if (!is_absolute(folder) || !is_existing_directory(folder)) {
        return std::unexpected(E_INVALIDARG);
    }
    return folder;
}

// "<system message> (os error N)", the form every system error takes in the program's texts.
std::wstring system_error_text(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    std::wstring text(message != nullptr ? message : L"", length);
    LocalFree(message);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    text += L" (os error " + std::to_wstring(error) + L")";
    return text;
}

// Starts the program without handing it any of the file manager's handles, and with the
// program named as the application, so that nothing on the search path can stand in for it.
HRESULT start_main_program(const std::wstring& program, const std::wstring& folder,
                           ErrorInfoSlot& slot) {
    std::wstring command_line = command_line_for(program, folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        originate_error(E_FAIL, system_error_text(error));
        slot.take();
        return E_FAIL;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return S_OK;
}

HRESULT open_folder_in_main_program(IShellItemArray* items, ErrorInfoSlot& slot) {
    const auto folder = selected_folder(items, slot);
    if (!folder) {
        return folder.error();
    }
    const auto program = main_program_path();
    if (!program) {
        return program.error();
    }
    return start_main_program(*program, *folder, slot);
}

}  // namespace

HRESULT OpenFolderCommand::GetTitle(IShellItemArray*, LPWSTR* name) {
    return guarded([&] { return write_label(title_text, name); });
}

HRESULT OpenFolderCommand::GetIcon(IShellItemArray*, LPWSTR* icon) {
    return guarded([&] {
        if (icon == nullptr) {
            return E_POINTER;
        }
        *icon = nullptr;
        const auto program = main_program_path();
        if (!program) {
            return program.error();
        }
        return to_co_task_string(*program + std::wstring(first_icon_suffix), icon);
    });
}

HRESULT OpenFolderCommand::GetToolTip(IShellItemArray*, LPWSTR* tooltip) {
    return guarded([&] { return write_label(tooltip_text, tooltip); });
}

HRESULT OpenFolderCommand::GetCanonicalName(GUID* name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    *name = open_folder_command_class;
    return S_OK;
}

HRESULT OpenFolderCommand::GetState(IShellItemArray* items, BOOL, EXPCMDSTATE* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    DWORD count = 0;
    const bool one_item = items != nullptr && SUCCEEDED(items->GetCount(&count)) && count == 1;
    *state = one_item ? ECS_ENABLED : ECS_HIDDEN;
    return S_OK;
}

HRESULT OpenFolderCommand::Invoke(IShellItemArray* items, IBindCtx*) {
    ErrorInfoSlot slot;
    const HRESULT result = guarded([&] { return open_folder_in_main_program(items, slot); });
    slot.put_back();
    return result;
}

HRESULT OpenFolderCommand::GetFlags(EXPCMDFLAGS* flags) {
    if (flags == nullptr) {
        return E_POINTER;
    }
    *flags = ECF_DEFAULT;
    return S_OK;
}

HRESULT OpenFolderCommand::EnumSubCommands(IEnumExplorerCommand**) {
    return E_NOTIMPL;
}

}  // namespace kestrane::shell
