#include "platform/user_store.hpp"

#include <windows.h>

#include <array>

#include "platform/windows/wide_text.hpp"

namespace kestrane::platform {
namespace {

constexpr const wchar_t* store_key = L"Software\\Kestrane";

}  // namespace

std::optional<std::string> read_user_value(std::string_view name) {
    // Room for the longest value and its terminating NUL; a longer value fails to read.
    std::array<wchar_t, user_value_max_units + 1> buffer{};
    DWORD size = sizeof buffer;
    const std::wstring value_name = wide_from_utf8(name);
    if (RegGetValueW(HKEY_CURRENT_USER, store_key, value_name.c_str(), RRF_RT_REG_SZ, nullptr,
                     buffer.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Up to the first NUL, or the whole buffer when a value stored without one filled it.
    std::wstring_view text(buffer.data(), buffer.size());
    text = text.substr(0, text.find(L'\0'));
    return utf8_from_wide(text);
}

}  // namespace kestrane::platform
