// The decode dispatcher: one photo file to 8-bit RGBA, fitted into a square for a thumbnail or
// at the file's own size for the viewer, by the path its kind calls for. Called on the decoder
// threads, any number at once; keeps no state apart from the texture limit set at start-up.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "app/decoded_image.hpp"

namespace kestrane {

// The longest side a texture may have on this machine's GPU; set once at start-up, before the
// decoder threads run. Larger pictures are reduced to it on the decoder thread without being
// marked reduced for it. 0 (the start value) means no limit.
void set_max_texture_side(std::uint32_t side);
[[nodiscard]] std::uint32_t max_texture_side();

// Decodes `path` in `mode`; `max_side` is the box side of a thumbnail (ignored in Full mode).
//  - HEIC, HEIF, AVIF: the system codecs alone.
//  - RAW: in Thumbnail mode first the embedded previews when the largest one, with 32 pixels
//    of slack, reaches `max_side` (and the picture decoded does too); then the system codecs;
//    when they fail, the previews (largest first in Full mode) with the codecs' error kept.
//  - JPEG extension, Thumbnail mode: the system codecs, then as every other file.
//  - JPEG XL extension: libjxl.
//  - Everything else: the image library.
[[nodiscard]] std::expected<DecodedImage, std::string> decode_image(
    const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side);

}  // namespace kestrane
