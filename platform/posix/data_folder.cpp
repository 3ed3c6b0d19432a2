#include "platform/data_folder.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace kestrane::platform {
namespace {

constexpr const char* folder_name = "Kestrane";

// The value of an environment variable when it is set to an absolute path.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::filesystem::path temporary_fallback() {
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

long process_id() {
    return static_cast<long>(getpid());
}

}  // namespace kestrane::platform
