// JPEG streams stored inside a file (the previews and thumbnails of a RAW file): finding them
// and measuring their frames from the frame header, without decoding. Stateless; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/tiff_reader.hpp"
#include "platform/file_reader.hpp"

namespace kestrane {

// One measured JPEG stream. The member order is the natural order: offset, then length
// (absent first), width, height.
struct EmbeddedJpeg {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;  // as the file's own structures state it
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    auto operator<=>(const EmbeddedJpeg&) const = default;
    [[nodiscard]] std::uint32_t longer_side() const { return width > height ? width : height; }
};

// Frames larger than this (2^27 pixels), or with a zero side, are not taken.
inline constexpr std::uint64_t max_frame_area = 134'217'728;
[[nodiscard]] bool is_plausible_frame(std::uint32_t width, std::uint32_t height);

// The frame of the JPEG stream at `offset` of `source` (`length` bytes long, else running to
// the end): walks the markers from the start of image to the first start-of-frame, reading
// 9 bytes per marker. None for a lossless, arithmetic or otherwise unsupported frame, a
// stream that ends first or a failed read.
[[nodiscard]] std::optional<EmbeddedJpeg> jpeg_sof_size(const ByteSource& source,
                                                        std::uint64_t offset,
                                                        std::optional<std::uint64_t> length);
[[nodiscard]] std::optional<EmbeddedJpeg> jpeg_sof_size(const platform::FileReader& file,
                                                        std::uint64_t file_length,
                                                        std::uint64_t offset,
                                                        std::optional<std::uint64_t> length);

// Every JPEG stream of the file with a usable frame header, at most one per offset, ordered
// by the longer side and then by offset: the largest last. Candidates come from a RAF header
// or the TIFF IFDs; when none of them reaches 1024 pixels the file is scanned for FF D8 FF.
// Empty when the file cannot be read or is shorter than 92 bytes.
[[nodiscard]] std::vector<EmbeddedJpeg> find_embedded_jpegs(const std::filesystem::path& path);

}  // namespace kestrane
