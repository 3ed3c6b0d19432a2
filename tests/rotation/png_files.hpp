// PNG files for the turn tests, written and read back with libpng itself. Test thread only.
#pragma once

#include <png.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::testing {

using Bytes = std::vector<std::uint8_t>;

struct PngSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    Bytes rows;  // as stored: packed, big-endian 16-bit samples
    std::vector<png_color> palette = {};
    Bytes transparency = {};  // tRNS for a palette
    // Sets further chunks on the info structure before it is written.
    std::function<void(png_structp, png_infop)> chunks = {};
};

// Empty when libpng refuses the source (the test fails).
[[nodiscard]] Bytes write_png(const PngSource& source);

// A PNG file as libpng reads it without transformations.
struct PngContent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = -1;
    int bit_depth = 0;
    int interlace = 0;
    Bytes rows;
    std::optional<Bytes> profile;
    std::map<std::string, std::pair<int, std::string>> texts;  // key -> compression, text
    std::optional<png_fixed_point> gamma;
    std::optional<std::vector<png_fixed_point>> chromaticities;
    std::optional<int> srgb_intent;
    std::optional<std::vector<png_uint_32>> physical;  // x, y, unit
    std::optional<Bytes> exif;
    std::optional<png_time> time;
    bool has_background = false;
};

// Fails the test and returns none when libpng cannot read the bytes.
[[nodiscard]] std::optional<PngContent> read_png(const Bytes& file);

// Decoded with expansion (palette to RGB/RGBA, low-bit grey to 8 bits, tRNS to alpha).
[[nodiscard]] std::optional<PngContent> read_png_expanded(const Bytes& file);

}  // namespace kestrane::testing
