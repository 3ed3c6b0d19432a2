// Picture sizes read from file headers, told by the file's content: JPEG XL (libjxl's basic
// information, its own orientation applied), PNG, GIF, WebP, BMP and TIFF. No pixel is
// decoded. Stateless; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane {

struct HeaderSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The stored size of a PNG, GIF, WebP, BMP or TIFF picture (before any EXIF orientation);
// none for other content, a zero side or a failed read.
[[nodiscard]] std::optional<HeaderSize> image_header_size(const std::filesystem::path& path);

// The displayed size of a JPEG XL picture: its header's orientation 5 to 8 swaps the sides.
[[nodiscard]] std::optional<HeaderSize> jxl_displayed_size(const std::filesystem::path& path);

}  // namespace kestrane
