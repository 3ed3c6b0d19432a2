// The per-user store of named text values (the interface language picked in the settings
// window, read again by the file-manager command): the file "user_values" in the data folder,
// one "name=value" line per value. Any thread; each call reads or replaces the whole file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace kestrane::platform {

// The longest value that reads back, in UTF-16 code units (the store this one stands in for
// reads into a fixed buffer of 32 units with its terminating NUL).
inline constexpr std::size_t user_value_max_units = 31;

// The value stored under `name`. None when there is no data folder or no readable store, when
// the name is not there, and when the value is too long or not text (a control character).
[[nodiscard]] std::optional<std::string> read_user_value(std::string_view name);

// Stores `value` under `name`, keeping the other values; the store is replaced atomically and
// its folder created when missing. A name that is empty or holds '=', and a name or value
// holding a control character, give EINVAL; no data folder gives ENOENT.
SysResult<void> write_user_value(std::string_view name, std::string_view value);

}  // namespace kestrane::platform
