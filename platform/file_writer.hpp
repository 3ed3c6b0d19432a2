// Writing into an existing file at chosen offsets: the in-place edits of a few bytes and the
// appends that a lossless turn makes, each flushed to the disk when asked. One writer belongs
// to the thread that uses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "platform/error.hpp"

namespace kestrane::platform {

class FileWriter {
  public:
    // Opens an existing file for writing (following links); never creates or truncates one.
    [[nodiscard]] static SysResult<FileWriter> open_existing(const std::filesystem::path& path);

    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&& other) noexcept;
    ~FileWriter();

    // Writes all of `bytes` at `offset` (a short write goes on with the rest); bytes written
    // before a failure stay written.
    SysResult<void> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);

    // Flushes what was written to the disk.
    SysResult<void> sync();

  private:
    FileWriter(int descriptor, std::filesystem::path path);
    int descriptor_ = -1;
    std::filesystem::path path_;  // for the fault seam's filters
};

}  // namespace kestrane::platform
