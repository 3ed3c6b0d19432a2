// Reading a file by positioned reads: a file opened for reading only, its length and reads at
// chosen offsets that never move a shared file position. Any thread; one reader may serve
// several threads at once, since no read depends on an earlier one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/error.hpp"

namespace kestrane::platform {

class FileReader {
  public:
    // Opens the regular file at `path` for reading (a folder gives EISDIR, any other kind of
    // file EINVAL); other programs may go on reading, writing, renaming or removing it.
    [[nodiscard]] static SysResult<FileReader> open(const std::filesystem::path& path);

    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader();

    // The file's length in bytes now.
    [[nodiscard]] SysResult<std::uint64_t> size() const;

    // Reads into `out` from `offset` until `out` is full or the file ends (interrupted reads
    // are repeated); answers the number of bytes read, less than asked only at the end.
    [[nodiscard]] SysResult<std::size_t> read_at(std::uint64_t offset,
                                                 std::span<std::uint8_t> out) const;

    // As read_at, but anything short of `out.size()` bytes is a failure.
    [[nodiscard]] bool read_exactly(std::uint64_t offset, std::span<std::uint8_t> out) const;

  private:
    FileReader(int descriptor, std::filesystem::path path);
    int descriptor_ = -1;
    std::filesystem::path path_;  // for the fault seam
};

}  // namespace kestrane::platform
