// Our own BMP reader and writer, over bytes in memory. Pure functions; any thread.
//
// The reader takes the BITMAPCOREHEADER (12 bytes), BITMAPINFOHEADER (40), its V2 and V3
// extensions (52, 56), the OS/2 2.x header (64, uncompressed only), BITMAPV4HEADER (108) and
// BITMAPV5HEADER (124); 1-, 4- and 8-bit palettes, 16, 24 and 32 bits per pixel, bit-field
// masks, RLE4 and RLE8; bottom-up and top-down rows. Every size and offset is checked against
// the length of the data in 64-bit arithmetic before it is used.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace kestrane {

// A picture with 8-bit samples, rows top to bottom and tightly packed: R, G, B per pixel, and
// A after them when `has_alpha` is set.
struct BmpImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool has_alpha = false;
    std::vector<std::uint8_t> pixels;  // width * height * (has_alpha ? 4 : 3) bytes

    [[nodiscard]] std::uint32_t channels() const { return has_alpha ? 4 : 3; }
};

// What the headers of a BMP file say, without decoding its pixels.
struct BmpInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits_per_pixel = 0;
    bool has_alpha = false;  // the decoded picture will carry an alpha channel
};

inline constexpr std::uint64_t no_bmp_limit = std::numeric_limits<std::uint64_t>::max();

// Reads and checks the headers. The error text is a short English reason ("truncated BMP").
[[nodiscard]] std::expected<BmpInfo, std::string> read_bmp_info(
    std::span<const std::uint8_t> bytes);

// Decodes a whole BMP file. A picture whose decoded pixels would take more than
// `max_pixel_bytes` is refused before anything is allocated.
[[nodiscard]] std::expected<BmpImage, std::string> decode_bmp(
    std::span<const std::uint8_t> bytes, std::uint64_t max_pixel_bytes = no_bmp_limit);

// Encodes bottom-up, rows padded to 4 bytes, resolution fields 0: RGB as 24 bits per pixel
// with a 40-byte BITMAPINFOHEADER; RGBA as 32 bits with a 108-byte BITMAPV4HEADER, bit-field
// masks and the sRGB colour space. Fails when the picture does not fit a BMP file.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_bmp(
    const BmpImage& image);

}  // namespace kestrane
