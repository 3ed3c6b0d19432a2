// The system codecs: what decodes a photo faster than the image library or where it cannot:
// TurboJPEG with DCT scaling for JPEG, libheif for HEIC, HEIF and AVIF, LibRaw for a full RAW
// decode. Any thread; nothing is shared between calls (each thread keeps its own TurboJPEG
// decompressor).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/decoded_image.hpp"

namespace kestrane {

// Decodes `path` with the codec of its kind: the HEIF family through libheif (which applies
// the file's own turns and mirrors; the EXIF orientation is not applied on top), RAW files
// through LibRaw, every other file as JPEG. Thumbnail mode fits the picture into `max_side`
// (JPEG through the largest DCT scaling that still covers it) and marks it reduced when it
// has fewer pixels than the frame. Frames of more than 2^27 pixels, and full-size pictures
// above 256 MiB of RGBA, are refused from the header. Errors read "Cannot decode {file}:
// {error}" in the interface language.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_with_system_codecs(
    const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side);

}  // namespace kestrane
