/*
 * Binds a folder onto a mount point and remounts that bind read-only, undoing the mount if the
 * second step fails.
 */
#include "tests/support/read_only_mount.hpp"

#include <sys/mount.h>

#include <system_error>

namespace kestrane::testing {

ReadOnlyMount::ReadOnlyMount(const std::filesystem::path& source,
                             const std::filesystem::path& mount_point)
    : mount_point_(mount_point) {
    std::error_code ignored;
    std::filesystem::create_directories(mount_point, ignored);
    if (mount(source.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return;
    }
    mounted_ = true;
    // Linux ignores MS_RDONLY while a bind mount is being created, so it takes this second,
    // remounting call to make it read-only.
    if (mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0) {
        umount2(mount_point.c_str(), MNT_DETACH);
        mounted_ = false;
    }
}

ReadOnlyMount::~ReadOnlyMount() {
    if (mounted_) {
        umount2(mount_point_.c_str(), MNT_DETACH);
    }
}

}  // namespace kestrane::testing
