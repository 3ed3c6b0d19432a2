// JPEG streams through TurboJPEG, with DCT scaling for thumbnails. Any thread: each thread
// keeps its own decompressor for its whole life.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "app/decode_budget.hpp"
#include "app/decoded_image.hpp"

namespace kestrane {

// The DCT scaling factor (numerator of n/8) for a frame: the smallest of 1/8, 1/4 and 1/2
// whose result still covers `cover_side` on the longer side, else 8/8. 0 means full size.
[[nodiscard]] unsigned jpeg_scale_eighths(PixelSize frame, std::uint32_t cover_side);

// Whether a thumbnail is decoded at a reduced scale straight from the DCT.
enum class DctScaling : std::uint8_t { none, cover_box };

// Decodes one JPEG stream to RGBA, in Thumbnail mode with `cover_box` at the scale
// jpeg_scale_eighths chooses for `max_side`, else at full size. The header is checked before
// anything is allocated: the frame rules of `mode`, the decoder's memory for the frame (progressive
// streams keep every coefficient) and the process budget; progressive streams with too many scans
// are refused. CMYK and YCCK streams are converted to RGB, Adobe's inverted CMYK included. A stream
// that ends before its end-of-image marker is refused; other warnings keep the decoded picture.
struct JpegDecoding {
    HeldImage held;
    PixelSize frame;  // the stream's own size, before any DCT scaling
};
[[nodiscard]] std::expected<JpegDecoding, std::string> decode_jpeg(
    std::span<const std::uint8_t> stream, DecodeMode mode, std::uint32_t max_side,
    DctScaling scaling);

}  // namespace kestrane
