/*
 * Creates a folder and any missing parents. It tries the full path first and climbs only when the
 * system reports a missing component, so an existing parent costs no extra call.
 */
#include "platform/folders.hpp"

#include <sys/stat.h>

#include "platform/posix/system_call.hpp"

namespace kestrane::platform {
namespace {

int make_folder(const std::filesystem::path& folder, unsigned permissions) {
    return posix::through_seam(faults::Op::make_folder, folder, [&] {
        return ::mkdir(folder.c_str(), static_cast<mode_t>(permissions));
    });
}

bool is_folder(const std::filesystem::path& path) {
    struct stat status {};
    return posix::through_seam(faults::Op::file_status, path,
                               [&] { return ::stat(path.c_str(), &status); }) == 0 &&
           S_ISDIR(status.st_mode);
}

}  // namespace

SysResult<void> make_folders(const std::filesystem::path& folder, unsigned permissions) {
    std::filesystem::path path = folder.lexically_normal();
    // "a/b/" has an empty last component and becomes "a/b"; the root has no relative part and
    // stays as it is.
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();  // a trailing separator names the same folder
    }
    if (path.empty() || make_folder(path, permissions) == 0) {
        return {};
    }
    SysError error = last_error();
    // For "a/b/c" with only "a" present, the call recurses to create "a/b" and then tries "a/b/c"
    // again. The comparison with the parent stops the recursion at the root.
    if (error.code == ENOENT && path.has_parent_path() && path.parent_path() != path) {
        if (auto parent = make_folders(path.parent_path(), permissions); !parent) {
            return parent;
        }
        if (make_folder(path, permissions) == 0) {
            return {};
        }
        error = last_error();
    }
    // Also covers a folder that another process made in the meantime.
    if (error.code == EEXIST) {
        return is_folder(path) ? SysResult<void>() : std::unexpected(SysError{ENOTDIR});
    }
    return std::unexpected(error);
}

}  // namespace kestrane::platform
