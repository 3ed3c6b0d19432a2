#include "shell_extension/tests/shell_test_support.hpp"

#include <shellapi.h>
#include <shlobj.h>

#include <fstream>
#include <stdexcept>

#include "platform/windows/wide_text.hpp"
#include "shell_extension/interface_ids.hpp"

namespace kestrane::shell::testing {
namespace {

constexpr const wchar_t* language_key = L"Software\\Kestrane";
constexpr const wchar_t* language_value = L"Language";

// Keeps the closing backslash: `C:\a\b.exe` gives `C:\a\`. A path that already ends in one comes
// back unchanged, and one without any gives an empty text, since npos + 1 is zero.
std::wstring parent_folder(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Throws because its callers return values, where a fatal test assertion cannot be used. Success
// codes other than S_OK pass.
void check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        throw std::runtime_error(what);
    }
}

}  // namespace

std::wstring own_folder() {
    std::wstring path(32768, L'\0');
    // The call returns the number of characters written without the terminator, so the resize cuts
    // the buffer to the path itself.
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return parent_folder(path);
}

ShellLibrary& ShellLibrary::get() {
    // Built on the first call, even if several threads make it at once. If the constructor throws,
    // the next call tries again.
    static ShellLibrary library;
    return library;
}

ShellLibrary::ShellLibrary() {
    // The test program lives in tests\, the library in bin\ beside it.
    const std::wstring tests = own_folder();
    // The closing backslash is dropped first, or `parent_folder` would return the same folder:
    // `C:\out\tests\` becomes `C:\out\tests`, then `C:\out\`, then `C:\out\bin\`.
    folder_ = parent_folder(tests.substr(0, tests.size() - 1)) + L"bin\\";
    module_ = LoadLibraryW((folder_ + L"kestrane_shell.dll").c_str());
    if (module_ == nullptr) {
        throw std::runtime_error("kestrane_shell.dll did not load");
    }
    get_class_object_ = reinterpret_cast<decltype(get_class_object_)>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    can_unload_now_ = reinterpret_cast<decltype(can_unload_now_)>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
    if (get_class_object_ == nullptr || can_unload_now_ == nullptr) {
        throw std::runtime_error("kestrane_shell.dll lacks its exports");
    }
}

HRESULT ShellLibrary::get_class_object(const CLSID& class_id, const IID& id, void** out) const {
    return get_class_object_(class_id, id, out);
}

HRESULT ShellLibrary::can_unload_now() const {
    return can_unload_now_();
}

ComPtr<IClassFactory> ShellLibrary::factory() const {
    ComPtr<IClassFactory> factory;
    check(get_class_object(open_folder_command_class, IID_IClassFactory, &factory),
          "no class factory");
    return factory;
}

ComPtr<IExplorerCommand> ShellLibrary::command() const {
    ComPtr<IExplorerCommand> command;
    // The factory is a temporary released at the end of this statement, so the caller holds the
    // command alone. Tests that ask whether the library may unload depend on this.
    check(factory()->CreateInstance(nullptr, IID_IExplorerCommand, &command), "no command");
    return command;
}

TempFolder::TempFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    static int made = 0;
    // The process number keeps parallel runs apart and the counter keeps the folders of one run
    // apart: process 1234 makes `kestrane-shell-1234-1`, then `kestrane-shell-1234-2`.
    path_ =
        std::filesystem::path(base) / (L"kestrane-shell-" + std::to_wstring(GetCurrentProcessId()) +
                                       L"-" + std::to_wstring(++made));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code is used because a destructor must not throw; a folder that
    // cannot be removed is left behind.
    std::filesystem::remove_all(path_, ignored);
}

std::wstring TempFolder::make_folder(std::wstring_view name) const {
    const std::filesystem::path folder = path_ / name;
    std::filesystem::create_directories(folder);
    return folder.wstring();
}

std::wstring TempFolder::make_file(std::wstring_view name) const {
    const std::filesystem::path file = path_ / name;
    // The stream is a temporary, so the file is written and closed before the path is returned.
    std::ofstream(file) << "x";
    return file.wstring();
}

void store_language_text(std::wstring_view text) {
    // A string_view need not end in a terminator, while REG_SZ data should. The size is in bytes
    // and includes it: "fr" is stored as (2 + 1) * 2 = 6 bytes.
    const std::wstring terminated(text);
    RegSetKeyValueW(HKEY_CURRENT_USER, language_key, language_value, REG_SZ, terminated.c_str(),
                    static_cast<DWORD>((terminated.size() + 1) * sizeof(wchar_t)));
}

void store_language_number(DWORD number) {
    RegSetKeyValueW(HKEY_CURRENT_USER, language_key, language_value, REG_DWORD, &number,
                    sizeof number);
}

void remove_stored_language() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, language_key, language_value);
}

ComPtr<IShellItemArray> selection_of(const std::vector<std::wstring>& paths) {
    std::vector<PIDLIST_ABSOLUTE> items;
    for (const std::wstring& path : paths) {
        PIDLIST_ABSOLUTE item = nullptr;
        check(SHParseDisplayName(path.c_str(), nullptr, &item, 0, nullptr), "unparsed path");
        items.push_back(item);
    }
    ComPtr<IShellItemArray> selection;
    const HRESULT result = SHCreateShellItemArrayFromIDLists(
        static_cast<UINT>(items.size()), const_cast<PCIDLIST_ABSOLUTE_ARRAY>(items.data()),
        &selection);
    // The lists are freed before the result is checked, because `check` may throw and skip
    // whatever follows it.
    for (PIDLIST_ABSOLUTE item : items) {
        ILFree(item);
    }
    check(result, "no selection");
    return selection;
}

ComPtr<IShellItemArray> selection_of(IShellItem* item) {
    ComPtr<IShellItemArray> selection;
    check(SHCreateShellItemArrayFromShellItem(item, IID_IShellItemArray, &selection),
          "no selection");
    return selection;
}

// Takes over the text: it is freed here and must not be used by the caller afterwards. Null gives
// an empty string, and CoTaskMemFree accepts null.
std::wstring take_task_string(LPWSTR text) {
    std::wstring copy = text != nullptr ? std::wstring(text) : std::wstring();
    CoTaskMemFree(text);
    return copy;
}

std::wstring wide(std::string_view utf8) {
    return platform::wide_from_utf8(utf8);
}

StartRecorder::StartRecorder() : StartRecorder(ShellLibrary::get().folder()) {}

StartRecorder::StartRecorder(std::wstring folder) : folder_(std::move(folder)) {
    DeleteFileW((folder_ + L"command_line.txt").c_str());
    done_ = CreateEventW(nullptr, FALSE, FALSE, L"KestraneShellRecorderDone");

    // An inheritable handle: the stand-in finds it only if handles were handed down.
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    probe_file_ = std::filesystem::path(base) /
                  (L"kestrane-probe-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    probe_ = CreateFileW(probe_file_.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                         CREATE_ALWAYS, 0, nullptr);
    std::wofstream(std::filesystem::path(folder_ + L"probe_handle.txt"))
        << reinterpret_cast<ULONG_PTR>(probe_) << L"\n"
        << probe_file_.wstring() << L"\n";
}

StartRecorder::~StartRecorder() {
    CloseHandle(done_);
    CloseHandle(probe_);
    DeleteFileW(probe_file_.c_str());
    DeleteFileW((folder_ + L"probe_handle.txt").c_str());
}

std::optional<StartRecord> StartRecorder::wait() {
    if (WaitForSingleObject(done_, 60'000) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    std::ifstream file(std::filesystem::path(folder_ + L"command_line.txt"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The record is raw UTF-16, so the bytes are copied straight into wide characters, two for
    // each: 40 bytes make 20 characters. Binary mode keeps line ends from being translated.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::copy(bytes.begin(), bytes.begin() + text.size() * sizeof(wchar_t),
              reinterpret_cast<char*>(text.data()));

    StartRecord record;
    const std::size_t line_end = text.find(L'\n');
    record.command_line = text.substr(0, line_end);
    // The whole remainder is compared, since a search for "inherited" would also find it in "not
    // inherited".
    record.inherited_probe_handle = text.substr(line_end + 1) == L"inherited";
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(record.command_line.c_str(), &count);
    for (int index = 0; index < count; ++index) {
        record.arguments.emplace_back(arguments[index]);
    }
    LocalFree(arguments);
    return record;
}

}  // namespace kestrane::shell::testing
