// A file opened for reading only and read from its start to its end. Any thread; one
// `ReadOnlyFile` belongs to the thread that uses it. Opening and every read pass through the
// platform fault seam (`open_file`, `read_file`), so tests can make them fail.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/error.hpp"

namespace kestrane {

class ReadOnlyFile {
  public:
    // Other programs may go on writing, renaming or removing the file meanwhile.
    [[nodiscard]] static platform::SysResult<ReadOnlyFile> open(const std::filesystem::path& path);

    // The length of the opened file now (not of whatever its path names later). Call it before
    // the first read.
    [[nodiscard]] platform::SysResult<std::uint64_t> size();

    // Reads the next bytes into `buffer` until it is full or the file ends; answers how many.
    [[nodiscard]] platform::SysResult<std::size_t> read(std::span<std::uint8_t> buffer);

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    ReadOnlyFile(std::filesystem::path path, std::FILE* file)
        : path_(std::move(path)), file_(file) {}

    std::filesystem::path path_;  // for the fault seam's filters
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace kestrane
