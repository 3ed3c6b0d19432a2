/*
 * Names the per-user data folder from the environment and creates private folders. The name is
 * worked out afresh on each call, and make_private_folder() compares its argument with the
 * temporary fallback to decide whether ownership and mode must be checked after creation.
 */
#include "platform/data_folder.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/folders.hpp"
#include "platform/posix/system_call.hpp"

namespace kestrane::platform {
namespace {

constexpr const char* folder_name = "Kestrane";

// The value of an environment variable when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = getenv(name);
    // An empty value starts with the terminating NUL, so it counts as unset, as a relative path
    // does.
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path temporary_fallback() {
    // For user id 1000 without a usable TMPDIR this gives /tmp/Kestrane-1000.
    std::filesystem::path base = absolute_variable("TMPDIR").value_or("/tmp");
    return base / (std::string(folder_name) + "-" + std::to_string(getuid()));
}

}  // namespace

std::optional<std::filesystem::path> data_folder() {
    if (auto local = absolute_variable("LOCALAPPDATA")) {
        return *local / folder_name;
    }
    if (auto xdg = absolute_variable("XDG_DATA_HOME")) {
        return *xdg / folder_name;
    }
    if (auto home = absolute_variable("HOME")) {
        return *home / ".local" / "share" / folder_name;
    }
    return temporary_fallback();
}

bool is_shared_temporary_location(const std::filesystem::path& folder) {
    return folder == temporary_fallback();
}

SysResult<void> make_private_folder(const std::filesystem::path& folder) {
    if (auto made = make_folders(folder, 0700); !made) {
        return made;
    }
    if (!is_shared_temporary_location(folder)) {
        return {};
    }
    // Checked after creation because make_folders() also accepts a folder that already existed.
    // lstat describes a link itself, so a link under this name fails the S_ISDIR test.
    struct stat status {};
    if (posix::through_seam(faults::Op::file_status, folder,
                            [&] { return ::lstat(folder.c_str(), &status); }) != 0) {
        return std::unexpected(last_error());
    }
    // Mode 0750 leaves 0050 under the group and other mask and is refused; 0700 leaves 0.
    const bool private_folder = S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
                                (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    if (!private_folder) {
        return std::unexpected(SysError{EPERM});
    }
    return {};
}

long process_id() {
    return static_cast<long>(getpid());
}

}  // namespace kestrane::platform
