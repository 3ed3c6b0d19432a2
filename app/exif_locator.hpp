// Where a file keeps the TIFF structure of its EXIF block: the whole file for TIFF-family
// files, the APP1 "Exif" segment of a JPEG file, the "eXIf" chunk of a PNG file, the "EXIF"
// chunk of a WebP file and the Exif item of a HEIF-family file. Read by offset, never whole.
// Any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/file_reader.hpp"

namespace kestrane {

// A stretch of a file, checked to lie inside it.
struct FileRegion {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The TIFF structure of the file's EXIF block, told from the file's content; none for any
// other content, a damaged container or a failed read.
[[nodiscard]] std::optional<FileRegion> find_exif_block(const platform::FileReader& file,
                                                        std::uint64_t file_length);

// The JPEG case alone: the first APP1 segment that begins "Exif" 00 00, found by walking the
// segments from offset 2 until the start of scan.
[[nodiscard]] std::optional<FileRegion> find_jpeg_exif_block(const platform::FileReader& file,
                                                             std::uint64_t file_length);

}  // namespace kestrane
