// Reading a whole small file into memory. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace kestrane::platform {

// The whole content of the regular file at `path`. A folder or any other kind of file gives
// EISDIR or EINVAL (a FIFO would block the reader); a file longer than `max_bytes` gives EFBIG.
[[nodiscard]] SysResult<std::string> read_file_contents(
    const std::filesystem::path& path, std::optional<std::size_t> max_bytes = std::nullopt);

}  // namespace kestrane::platform
