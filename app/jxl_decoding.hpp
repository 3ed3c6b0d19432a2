// JPEG XL files through libjxl. Any thread; nothing is shared between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "app/decoded_image.hpp"

namespace kestrane {

// The first frame of a JPEG XL file, oriented as its header says, as 8-bit RGBA; fitted into
// `max_side` in Thumbnail mode. libjxl aborts the process when an allocation fails instead of
// reporting it, so the header decides before anything is rendered: width x height x (colour +
// extra channels) x 4 bytes (its samples are 32-bit while it works; twice that for an
// animation, whose canvas it keeps beside the frame) must stay within 512 MiB.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_jxl_file(
    const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side);

}  // namespace kestrane
