// The image library: every format the system codecs do not take, told by its first bytes
// (the extension only when no signature matches), decoded at full size, turned by the file's
// EXIF orientation and fitted into the box in Thumbnail mode. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "app/decoded_image.hpp"

namespace kestrane {

enum class ImageFormat : std::uint8_t { Unknown, Jpeg, Png, Gif, WebP, Tiff, Bmp };

// The format the first bytes announce; Unknown when none matches.
[[nodiscard]] ImageFormat format_from_signature(std::span<const std::uint8_t> head);
// The format an extension names; Unknown for any other.
[[nodiscard]] ImageFormat format_from_extension(const std::filesystem::path& path);

// Decodes `path`: the system's text when the file cannot be read, else the decoder's
// (unknown format, a limit exceeded, corrupt data). The texts are not translated.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_with_image_library(
    const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side);

}  // namespace kestrane
