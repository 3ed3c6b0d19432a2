// Creating folders. Any thread.
#pragma once

#include <filesystem>

#include "platform/error.hpp"

namespace kestrane::platform {

// Creates `folder` and every missing folder above it, each new one with `permissions` (less
// the umask). An existing folder is no error; an existing file of that name is (ENOTDIR).
SysResult<void> make_folders(const std::filesystem::path& folder, unsigned permissions);

}  // namespace kestrane::platform
