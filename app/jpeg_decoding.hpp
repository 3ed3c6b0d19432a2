// JPEG streams through TurboJPEG, with DCT scaling for thumbnails. Any thread: each thread
// keeps its own decompressor for its whole life.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "app/decode_budget.hpp"
#include "app/decoded_image.hpp"

namespace kestrane {

// The DCT scaling factor (numerator of n/8) for a frame: the smallest of 1/8, 1/4 and 1/2
// whose result still covers `cover_side` on the longer side, else 8/8. 0 means full size.
[[nodiscard]] unsigned jpeg_scale_eighths(PixelSize frame, std::uint32_t cover_side);

// Follows a JPEG stream from its start-of-image marker to its end-of-image marker: segments
// by their lengths (so markers inside them, an EXIF thumbnail's, do not count) and the
// entropy-coded data of each scan byte by byte. Works over a buffer that grows between calls.
class JpegEndFinder {
  public:
    // Goes on over `stream` (the bytes seen before, perhaps followed by more): the position
    // just after the end-of-image marker once it is reached.
    [[nodiscard]] std::optional<std::size_t> advance(std::span<const std::uint8_t> stream);
    // The bytes are not a JPEG stream's structure: no end will be found.
    [[nodiscard]] bool malformed() const { return malformed_; }

  private:
    std::size_t position_ = 2;
    bool in_scan_ = false;
    bool malformed_ = false;
    std::optional<std::size_t> end_;
};

// Where the JPEG stream at the start of `stream` ends; none when it holds no complete one.
[[nodiscard]] std::optional<std::size_t> jpeg_stream_end(std::span<const std::uint8_t> stream);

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
