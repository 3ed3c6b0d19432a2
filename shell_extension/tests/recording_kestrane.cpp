// Stands in for kestrane.exe in the shell extension's suite. It writes beside itself how it was
// started (its command line as UTF-16, then a line saying whether it received the handle that
// probe_handle.txt names) and then signals the event the suite waits on.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::wstring own_folder() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

bool same_file(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return GetFileInformationByHandle(first, &a) && GetFileInformationByHandle(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// probe_handle.txt holds a handle value of the suite's process and the path of the file it
// refers to. When this process can reach that file through the same value, it was inherited.
bool received_probe_handle(const std::wstring& folder) {
    std::wifstream probe(std::filesystem::path(folder + L"probe_handle.txt"));
    unsigned long long value = 0;
    std::wstring path;
    if (!(probe >> value) || !std::getline(probe >> std::ws, path)) {
        return false;
    }
    HANDLE own = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (own == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = same_file(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)), own);
    CloseHandle(own);
    return same;
}

}  // namespace

int main() {
    const std::wstring folder = own_folder();
    std::wstring record = GetCommandLineW();
    record += received_probe_handle(folder) ? L"\ninherited" : L"\nnot inherited";

    HANDLE file = CreateFileW((folder + L"command_line.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(file);

    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"KestraneShellRecorderDone");
    if (done != nullptr) {
        SetEvent(done);
        CloseHandle(done);
    }
    return 0;
}
