// Quarter turns of PNG and BMP pictures by their pixels, from the file's bytes to the bytes of
// the turned file. Pure functions over memory (libpng and our BMP codec); any thread, though
// only the engine thread turns photos.
#pragma once

#include <cstdint>
#include <ctime>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace kestrane {

using Bytes = std::vector<std::uint8_t>;

// A picture as rows of equal-sized pixels, top row first, tightly packed.
struct PixelGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pixel_size = 0;  // bytes per pixel
    Bytes samples;
};

// The picture mirrored left to right when `mirrored`, then turned `quarter_turns` times
// clockwise (0 to 3): the steps an EXIF orientation names, plus the turn asked for.
[[nodiscard]] PixelGrid turn_grid(const PixelGrid& grid, bool mirrored, int quarter_turns);

// True when the bytes "acTL" occur anywhere: such a PNG may be animated, and a rewrite would
// keep only its first frame.
[[nodiscard]] bool holds_animation_control(std::span<const std::uint8_t> bytes);

// A PNG turned by a quarter turn (clockwise when `right`), re-encoded at the highest compression
// with adaptive filtering. Kept: the ICC profile, text chunks, gAMA, cHRM, sRGB, pHYs (its axes
// swapped) and eXIf; an orientation that eXIf gives is applied to the pixels first and eXIf then
// says 1. A new tIME says `now`. The error text is a short English reason.
[[nodiscard]] std::expected<Bytes, std::string> turn_png(std::span<const std::uint8_t> file,
                                                         bool right, std::time_t now);

// A BMP turned by a quarter turn; written as 24-bit RGB, or 32-bit RGBA when it has alpha.
[[nodiscard]] std::expected<Bytes, std::string> turn_bmp(std::span<const std::uint8_t> file,
                                                         bool right);

inline constexpr const char* animated_png_text = "animated PNG files are never written";

}  // namespace kestrane
