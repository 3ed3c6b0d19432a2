// Where the program keeps its own files (settings.json, the thumbnail cache, the per-user
// store). Any thread; reads the environment on every call and creates nothing.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/error.hpp"

namespace kestrane::platform {

// The per-user data folder "Kestrane":
// - inside LOCALAPPDATA when it is set to an absolute path (tests and portable set-ups);
// - else inside XDG_DATA_HOME when that is absolute, else inside $HOME/.local/share;
// - else, with neither variable usable, "Kestrane-<uid>" inside the temporary folder ($TMPDIR
//   when absolute, else /tmp). Whoever creates that one gives it mode 0700 and checks that it
//   belongs to the user, since other users can write to the temporary folder.
// None when no folder can be named at all.
[[nodiscard]] std::optional<std::filesystem::path> data_folder();

// True when `folder` is the temporary-folder fallback of data_folder().
[[nodiscard]] bool is_shared_temporary_location(const std::filesystem::path& folder);

// Creates the folder of one of the program's own files (the data folder, or the probe
// directory of a test mode) with the folders above it, new ones private (mode 0700). When it is
// the temporary-folder fallback, it must in the end be a real folder of this user that no one
// else may enter: anybody can create that name first. Otherwise EPERM.
SysResult<void> make_private_folder(const std::filesystem::path& folder);

// The id of this process.
[[nodiscard]] long process_id();

}  // namespace kestrane::platform
