// Whole files read into memory up to a bound. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/error.hpp"

namespace kestrane {

// The whole content of a file; a file longer than `max_bytes` is not read (EFBIG).
[[nodiscard]] platform::SysResult<std::vector<std::uint8_t>> read_file_bytes(
    const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace kestrane
