// A read-only view of a folder: the folder bind-mounted read-only on a fresh mount point, so
// tests see a real read-only volume. Test thread only; needs the right to mount (tests run as
// root), and `mounted()` says whether it worked so a test can skip where it cannot.
#pragma once

#include <filesystem>

namespace kestrane::testing {

class ReadOnlyMount {
  public:
    ReadOnlyMount(const std::filesystem::path& source, const std::filesystem::path& mount_point);
    ~ReadOnlyMount();
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }

  private:
    std::filesystem::path mount_point_;
    bool mounted_ = false;
};

}  // namespace kestrane::testing
