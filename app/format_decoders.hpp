// Decoders of the image library, one per format, over a file's bytes in memory. Each checks
// the header before it allocates (the frame rules of its mode, the decoder allocation limit
// and the process budget, which also holds room for fitting the picture into `max_side`) and
// answers 8-bit RGBA at the file's own size, not yet turned, holding its budget. Any thread;
// nothing is shared between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "app/decode_budget.hpp"

namespace kestrane {

using Bytes = std::span<const std::uint8_t>;
using HeldResult = std::expected<HeldImage, std::string>;

// PNG of any bit depth and colour type; 16-bit samples without colour information are
// taken as sRGB.
[[nodiscard]] HeldResult decode_png(Bytes file, DecodeMode mode, std::uint32_t max_side);
// The first frame of a GIF file, composed onto its canvas (transparent outside the frame).
[[nodiscard]] HeldResult decode_gif_first_frame(Bytes file, DecodeMode mode,
                                                std::uint32_t max_side);
// Lossy, lossless and animated WebP (the first frame of an animation).
[[nodiscard]] HeldResult decode_webp(Bytes file, DecodeMode mode, std::uint32_t max_side);
// The first directory of a TIFF file, in its stored row order: the caller turns it by the
// file's EXIF orientation. libtiff's own allocations are capped at the decoder limit.
[[nodiscard]] HeldResult decode_tiff(Bytes file, DecodeMode mode, std::uint32_t max_side);
// Every BMP kind our own reader takes.
[[nodiscard]] HeldResult decode_bmp_file(Bytes file, DecodeMode mode, std::uint32_t max_side);

}  // namespace kestrane
