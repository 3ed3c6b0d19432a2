// Decoding the JPEG previews stored inside RAW files (find_embedded_jpegs finds and measures
// them). Stateless; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/decoded_image.hpp"
#include "app/embedded.hpp"

namespace kestrane {

// The most bytes read for one preview whose length the file does not state.
inline constexpr std::uint64_t preview_read_limit = 64ull * 1024 * 1024;

// Decodes one of `candidates` (in size order, the largest last): in Thumbnail mode starting
// with the smallest whose longer side reaches `max_side`, in Full mode with the largest; then
// the larger ones, then the smaller ones, nearest first. The picture is fitted into the box in
// Thumbnail mode and turned by the RAW file's EXIF orientation. It counts as reduced unless it
// is the largest preview, was not scaled, and reaches the sensor's size (a sensor size that
// cannot be read counts as not reached).
[[nodiscard]] std::expected<DecodedImage, std::string> decode_embedded_preview(
    const std::filesystem::path& path, const std::vector<EmbeddedJpeg>& candidates, DecodeMode mode,
    std::uint32_t max_side);

}  // namespace kestrane
