// Helpers of the shell extension's suite, which runs under Wine on the test program's main
// thread (a single-threaded apartment, as in the file manager's menu code).
#pragma once

#include <windows.h>

#include <shobjidl.h>
#include <wrl/client.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::shell::testing {

using Microsoft::WRL::ComPtr;

// The library as the file manager loads it: bin\kestrane_shell.dll, beside the stand-in
// kestrane.exe. Loaded once for the whole suite.
class ShellLibrary {
  public:
    static ShellLibrary& get();

    HRESULT get_class_object(const CLSID& class_id, const IID& id, void** out) const;
    HRESULT can_unload_now() const;
    // The folder of the library, ending in a backslash.
    const std::wstring& folder() const { return folder_; }

    ComPtr<IClassFactory> factory() const;
    ComPtr<IExplorerCommand> command() const;

  private:
    ShellLibrary();

    std::wstring folder_;
    HMODULE module_ = nullptr;
    HRESULT(STDAPICALLTYPE* get_class_object_)(const CLSID&, const IID&, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* can_unload_now_)() = nullptr;
};

// The folder of the running test program, ending in a backslash.
std::wstring own_folder();

// A new folder in the temporary folder, removed with its content at the end of the test.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::filesystem::path& path() const { return path_; }
    std::wstring make_folder(std::wstring_view name) const;
    std::wstring make_file(std::wstring_view name) const;

  private:
    std::filesystem::path path_;
};

// The stored interface language, HKEY_CURRENT_USER\Software\Kestrane\Language.
void store_language_text(std::wstring_view text);
void store_language_number(DWORD number);
void remove_stored_language();

// A selection of the given items, made by the system's shell as the file manager makes it.
ComPtr<IShellItemArray> selection_of(const std::vector<std::wstring>& paths);
ComPtr<IShellItemArray> selection_of(IShellItem* item);

// The text of a task-memory string, which is freed.
std::wstring take_task_string(LPWSTR text);

// UTF-8 bytes of the suite's expectations as UTF-16.
std::wstring wide(std::string_view utf8);

// How the stand-in kestrane.exe was started.
struct StartRecord {
    std::wstring command_line;
    std::vector<std::wstring> arguments;  // as the system's parser splits the command line
    bool inherited_probe_handle = false;
};

// Waits on the event the stand-in signals when it has written its record.
class StartRecorder {
  public:
    // `folder` holds the stand-in (ending in a backslash): the library's folder by default.
    StartRecorder();
    explicit StartRecorder(std::wstring folder);
    StartRecorder(const StartRecorder&) = delete;
    StartRecorder& operator=(const StartRecorder&) = delete;
    ~StartRecorder();

    // The record of the next start, or none when no start was recorded within a minute.
    std::optional<StartRecord> wait();

  private:
    std::wstring folder_;
    HANDLE done_;
    HANDLE probe_;
    std::filesystem::path probe_file_;
};

}  // namespace kestrane::shell::testing
