// Animated GIF files written with giflib's encoder, frame by frame as the tests lay them out.
// Test thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::testing {

// The palette of every file: 0 red, 1 green, 2 blue, 3 white.
inline constexpr std::uint8_t gif_red = 0;
inline constexpr std::uint8_t gif_green = 1;
inline constexpr std::uint8_t gif_blue = 2;
inline constexpr std::uint8_t gif_white = 3;

// One frame: a rectangle filled with one palette index, shown for `delay_centiseconds`, then
// disposed of by `disposal` (0 or 1 keep, 2 clear, 3 restore what was under it).
struct GifFrameSpec {
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    std::uint8_t colour = gif_red;
    std::uint16_t delay_centiseconds = 10;
    std::uint8_t disposal = 1;
    // Stored interlaced, with every odd row white so that the order of the rows shows.
    bool interlaced = false;
};

// A GIF89a file of the canvas and frames, with a loop extension saying `loop_count` when
// there is one.
[[nodiscard]] std::string animated_gif(std::uint16_t width, std::uint16_t height,
                                       const std::vector<GifFrameSpec>& frames,
                                       std::optional<std::uint16_t> loop_count = std::nullopt);

}  // namespace kestrane::testing
