// The record every decoding path produces, the two decoding modes, and the pixel operations
// the paths share: fitting into a box, the box reduction and the EXIF orientation transforms.
// Pure functions; any thread. The caller owns every image it receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrane {

enum class DecodeMode : std::uint8_t { Full = 0, Thumbnail = 1 };

// 8-bit RGBA rows from the top, not premultiplied: exactly width x height x 4 bytes.
struct DecodedImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The pixels are fewer than the source that was decoded offers.
    bool reduced = false;
};

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// RGBA bytes of a picture, in 64-bit arithmetic so that no header can overflow it.
[[nodiscard]] constexpr std::uint64_t rgba_bytes(std::uint64_t width, std::uint64_t height) {
    return width * height * 4;
}

// The size of `source` fitted into a square of `max_side` (0 counts as 1), never enlarged:
// the ratio min(S/w, S/h), each side rounded half away from zero and at least 1.
[[nodiscard]] PixelSize fitted_size(PixelSize source, std::uint32_t max_side);

// Reduces `image` to `target`: every output pixel is the area-weighted average of the source
// pixels it covers, taken over premultiplied colour so that transparent pixels lend no colour
// to their neighbours. Requires a target no larger than the source on either side.
[[nodiscard]] DecodedImage reduce_box(const DecodedImage& image, PixelSize target);

// In Thumbnail mode, shrinks a picture larger than `max_side` into that square and marks it
// reduced; in Full mode returns it unchanged with `reduced` false.
[[nodiscard]] DecodedImage fit_and_convert_rgba(DecodedImage image, DecodeMode mode,
                                                std::uint32_t max_side);

// The picture turned as the EXIF orientation value says (2 mirror, 3 half turn, 4 flip,
// 5 transpose, 6 quarter turn clockwise, 7 transverse, 8 quarter turn counter-clockwise);
// 1 and any other value leave it as it is. 5 to 8 swap the sides.
[[nodiscard]] DecodedImage apply_orientation(DecodedImage image, std::uint32_t orientation);

// Widens decoded samples to RGBA in place: `channels` is 1 (grey), 2 (grey, alpha), 3 (RGB)
// or 4 (RGBA), and `image.rgba` holds width x height x channels bytes on entry.
void expand_to_rgba(DecodedImage& image, unsigned channels);

}  // namespace kestrane
