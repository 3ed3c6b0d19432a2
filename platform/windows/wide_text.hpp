// Conversions between the UTF-8 text of the program and the UTF-16 text of Windows. Pure
// functions: any thread.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::platform {

// UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf8_from_wide(std::wstring_view wide);

// UTF-8 to UTF-16 units; every ill-formed sequence becomes U+FFFD.
[[nodiscard]] std::wstring wide_from_utf8(std::string_view utf8);

}  // namespace kestrane::platform
