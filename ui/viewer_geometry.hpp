// The viewer's arithmetic: which file of a photo it shows, the size it asks the decoders for,
// where the picture lies in the area fitted or at 100 %, how far it can be panned, and which
// neighbours are preloaded. Pure functions over plain values, used on the UI thread; no toolkit
// call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kestrane::ui {

// A point or a size in points.
struct ViewerVec {
    float x = 0;
    float y = 0;
    bool operator==(const ViewerVec&) const = default;
};

struct ViewerRect {
    ViewerVec min;
    ViewerVec max;
    [[nodiscard]] ViewerVec size() const { return {max.x - min.x, max.y - min.y}; }
    [[nodiscard]] ViewerVec centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
    bool operator==(const ViewerRect&) const = default;
};

// The decode sizes the viewer asks for, smallest first; above the last the largest side is
// capped at `largest_viewer_decode_size`.
inline constexpr std::uint32_t viewer_decode_steps[] = {384, 512, 800, 1600, 3200};
inline constexpr std::uint32_t largest_viewer_decode_size = 4096;
// The photo two ahead is not preloaded when a decode of its size could take this many bytes.
inline constexpr std::uint64_t preload_two_ahead_limit = 201'326'592;

// The file shown fitted: the first JPEG file, else the main file. REQUIRES: `files` not empty.
[[nodiscard]] const std::filesystem::path& fit_file(
    const std::vector<std::filesystem::path>& files);
// The file shown at 100 %: the first RAW file, else the first JPEG, else the main file.
[[nodiscard]] const std::filesystem::path& full_size_file(
    const std::vector<std::filesystem::path>& files);

// The longest side to decode for a photo fitted into a `width` x `height` point area at
// `pixels_per_point`; 0 (native size) for a GIF. An aspect that is not a finite positive
// number counts as the default one; an area or scale that is not finite and positive asks for
// the smallest step.
[[nodiscard]] std::uint32_t viewer_decode_size(const std::vector<std::filesystem::path>& files,
                                               float aspect_ratio, std::uint8_t turns, float width,
                                               float height, float pixels_per_point);

// The picture's size in points: at native size one texture pixel per screen pixel, else
// fitted into `area` (small pictures enlarged, large ones reduced). An odd turn exchanges the
// texture's sides. None for a texture without pixels, which is not drawn.
[[nodiscard]] std::optional<ViewerVec> viewer_display_size(std::uint32_t texture_width,
                                                           std::uint32_t texture_height,
                                                           std::uint8_t turns, ViewerVec area,
                                                           bool native, float pixels_per_point);

// The pan held inside the range that lets the picture's edge reach the area's edge and no
// further; 0 on an axis where the picture fits (a fitted picture is always centred). A pan
// that is not a number becomes 0.
[[nodiscard]] ViewerVec clamp_pan(ViewerVec pan, ViewerVec display_size, ViewerVec area);

// The picture's rectangle: centred on the area's centre moved by the pan.
[[nodiscard]] ViewerRect picture_rect(const ViewerRect& area, ViewerVec display_size,
                                      ViewerVec pan);

// One neighbour to preload, in request order.
struct PreloadTarget {
    std::uint64_t index = 0;
    bool two_ahead = false;  // skipped at the largest decode size
    bool operator==(const PreloadTarget&) const = default;
};
// The next photo, the one after, and the previous one (the current photo itself at the
// start), each only when it lies in a list of `count`.
[[nodiscard]] std::vector<PreloadTarget> preload_targets(std::uint64_t current,
                                                         std::uint64_t count);
// Whether a neighbour of decode size `size` is requested.
[[nodiscard]] bool preload_wanted(const PreloadTarget& target, std::uint32_t size);

}  // namespace kestrane::ui
