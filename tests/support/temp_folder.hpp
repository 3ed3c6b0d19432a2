// A fresh folder under the system's temporary folder, removed with everything in it when the
// test ends, with helpers to write and read files by name. Test thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::testing {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
        return path_ / name;
    }

    // Writes `bytes` to the file `name` (folders on the way are created); returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

// The whole content of a file; fails the test when it cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// Writes `bytes` to `path`, replacing it; fails the test when it cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kestrane::testing
