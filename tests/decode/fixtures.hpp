// Photo files for the decoding tests, made with each format's own encoder from a known
// picture, and the checks that compare a decoded picture with it. Test thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/decoded_image.hpp"

namespace kestrane::testing {

// Four flat quadrants: red top left, green top right, blue bottom left, light grey bottom
// right. With `alpha`, the quadrants' alpha is 255, 160, 0 and 96 in the same order.
[[nodiscard]] DecodedImage quadrants(std::uint32_t width, std::uint32_t height, bool alpha = false);

// The colour of a quadrant of `quadrants` (0 TL, 1 TR, 2 BL, 3 BR).
struct Rgba {
    int r, g, b, a;
};
[[nodiscard]] Rgba quadrant_colour(int quadrant, bool alpha = false);

// The pixel at (x, y).
[[nodiscard]] Rgba pixel_at(const DecodedImage& image, std::uint32_t x, std::uint32_t y);
// The largest difference of any sample between two pictures of the same size (-1 when the
// sizes differ), and the mean absolute difference.
[[nodiscard]] int largest_difference(const DecodedImage& a, const DecodedImage& b);
[[nodiscard]] double mean_difference(const DecodedImage& a, const DecodedImage& b);
// Every quadrant of `image`, sampled at its centre, within `tolerance` of the colour of
// quadrant `expected[i]` (the layout after a transform); alpha compared only with `alpha`.
[[nodiscard]] bool quadrants_match(const DecodedImage& image, const std::array<int, 4>& expected,
                                   int tolerance, bool alpha = false);
// Which quadrant of `quadrants` shows top left, top right, bottom left and bottom right once
// the EXIF orientation is applied (1 and values outside 2 to 8: unchanged).
[[nodiscard]] std::array<int, 4> quadrants_after(std::uint32_t orientation);

enum class JpegKind : std::uint8_t { s444, s422, s420, progressive, grey, cmyk };
[[nodiscard]] std::string jpeg_file(const DecodedImage& picture, JpegKind kind, int quality = 95);

enum class PngKind : std::uint8_t { rgb8, rgba8, rgb16, palette, grey_alpha };
[[nodiscard]] std::string png_file(const DecodedImage& picture, PngKind kind);

// Rows stored interlaced (four passes) when `interlaced` is set.
[[nodiscard]] std::string gif_file(const DecodedImage& picture, bool interlaced = false);

enum class WebpKind : std::uint8_t { lossy, lossless, lossy_alpha };
[[nodiscard]] std::string webp_file(const DecodedImage& picture, WebpKind kind);

// A TIFF written by libtiff, 8 or 16 bits a sample, with an Orientation field when not 1.
[[nodiscard]] std::string tiff_file(const DecodedImage& picture, int bits,
                                    std::uint16_t orientation = 1, bool alpha = false);

// 32 bits with alpha (BITMAPV4HEADER and masks), or 24 bits without.
[[nodiscard]] std::string bmp_file(const DecodedImage& picture, bool alpha = true);

// With an orientation other than 1 in its header when `orientation` says so.
[[nodiscard]] std::string jxl_file(const DecodedImage& picture, bool lossless,
                                   std::uint32_t orientation = 1);

// HEVC (HEIC) or AV1 (AVIF) through libheif, stored turned by `stored_orientation` (the EXIF
// numbering) through irot/imir, with an EXIF block that says `exif_orientation`. Empty when
// libheif has no encoder for the format here.
[[nodiscard]] std::string heif_file(const DecodedImage& picture, bool avif,
                                    int stored_orientation = 1, std::uint32_t exif_orientation = 1);

// A RAW-like TIFF container: IFD0 with an EXIF orientation and the first preview as its JPEG
// (513/514), IFD1 with the second as its thumbnail; further previews are appended without any
// structure pointing at them, to be found by the scan.
[[nodiscard]] std::string raw_like_tiff(const std::vector<std::string>& previews,
                                        std::uint32_t orientation = 1);

// `jpeg` with an APP1 EXIF segment saying `orientation`.
[[nodiscard]] std::string jpeg_with_orientation(const std::string& jpeg, std::uint32_t orientation);
// `png` with an eXIf chunk saying `orientation`, or with one tEXt chunk.
[[nodiscard]] std::string png_with_orientation(const std::string& png, std::uint32_t orientation);
[[nodiscard]] std::string png_with_text(const std::string& png, std::string_view key,
                                        std::string_view text);
// A TIFF structure with IFD0 holding only the Orientation field, for EXIF blocks.
[[nodiscard]] std::string orientation_exif(std::uint32_t orientation);

}  // namespace kestrane::testing
