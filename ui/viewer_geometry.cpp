/*
 * Does the viewer's arithmetic without drawing. A photo's files and the area first give a decode
 * size in pixels; once the texture exists, its size gives the display size in points, which bounds
 * the pan and finally places the rectangle. The preload functions choose which neighbours go
 * through the same decode step. Odd turn counts swap width and height, both when choosing the
 * decode size and when computing the display size.
 */
#include "ui/viewer_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "app/catalog.hpp"
#include "app/file_kinds.hpp"
#include "app/photo.hpp"

namespace kestrane::ui {
namespace {

bool finite_positive(float value) {
    return std::isfinite(value) && value > 0;
}

// The fit arithmetic divides by the aspect; only a finite positive one may reach it.
float usable_aspect(float aspect) {
    return finite_positive(aspect) ? aspect : default_aspect_ratio;
}

float clamp_axis(float pan, float excess) {
    // `std::clamp` would let NaN through, and since the viewer adds movements to the stored
    // offset, it would never recover.
    if (std::isnan(pan)) {
        return 0;
    }
    // The excess is split over both sides: a picture 1500 wide in an area of 1000 may move 250
    // either way. One that fits has a half of 0 and stays centred.
    const float half = std::max(excess, 0.0F) * 0.5F;
    return std::clamp(pan, -half, half);
}

}  // namespace

const std::filesystem::path& fit_file(const std::vector<std::filesystem::path>& files) {
    return display_file(files, false);
}

const std::filesystem::path& full_size_file(const std::vector<std::filesystem::path>& files) {
    return display_file(files, true);
}

std::uint32_t viewer_decode_size(const std::vector<std::filesystem::path>& files,
                                 float aspect_ratio, std::uint8_t turns, float width, float height,
                                 float pixels_per_point) {
    // Animated GIF files are always decoded whole.
    if (extension_key(fit_file(files).native()) == "gif") {
        return 0;
    }
    const float aspect = usable_aspect(aspect_ratio);
    const ViewerVec box = turns % 2 == 1 ? ViewerVec{1, aspect} : ViewerVec{aspect, 1};
    float pixels = 0;
    if (finite_positive(width) && finite_positive(height) && finite_positive(pixels_per_point)) {
        const float s = std::min(width / box.x, height / box.y);
        // The longer fitted side in pixels: aspect 1.5 in 1200 by 900 points fits as 1200 by 800,
        // and at 2 pixels per point needs 2400.
        pixels = std::max(box.x * s, box.y * s) * pixels_per_point;
    }
    // Takes the first step that is large enough, so the steps must be in ascending order. An
    // unusable area leaves `pixels` at 0 and gets the first step.
    for (const std::uint32_t step : viewer_decode_steps) {
        if (pixels <= static_cast<float>(step)) {
            return step;
        }
    }
    return largest_viewer_decode_size;
}

std::optional<ViewerVec> viewer_display_size(std::uint32_t texture_width,
                                             std::uint32_t texture_height, std::uint8_t turns,
                                             ViewerVec area, bool native, float pixels_per_point) {
    if (texture_width == 0 || texture_height == 0) {
        return std::nullopt;
    }
    auto w = static_cast<float>(texture_width);
    auto h = static_cast<float>(texture_height);
    if (turns % 2 == 1) {
        std::swap(w, h);
    }
    if (native) {
        const float ppp = finite_positive(pixels_per_point) ? pixels_per_point : 1.0F;
        // One texture pixel covers one screen pixel: 4000 pixels at 2 per point are 2000 points
        // wide.
        return ViewerVec{w / ppp, h / ppp};
    }
    // The scale may exceed 1, so small pictures are enlarged to fit; a negative area gives 0
    // instead of a mirrored picture.
    const float s = std::max(std::min(area.x / w, area.y / h), 0.0F);
    if (!std::isfinite(s)) {
        return std::nullopt;
    }
    return ViewerVec{w * s, h * s};
}

ViewerVec clamp_pan(ViewerVec pan, ViewerVec display_size, ViewerVec area) {
    return {clamp_axis(pan.x, display_size.x - area.x), clamp_axis(pan.y, display_size.y - area.y)};
}

ViewerRect picture_rect(const ViewerRect& area, ViewerVec display_size, ViewerVec pan) {
    const ViewerVec centre = area.centre();
    const ViewerVec middle{centre.x + pan.x, centre.y + pan.y};
    return {{middle.x - display_size.x / 2, middle.y - display_size.y / 2},
            {middle.x + display_size.x / 2, middle.y + display_size.y / 2}};
}

// The order is the next photo, the one after it, then the previous: 5 of 12 gives 6, 7 and 4. At
// index 0 the last target is photo 0 itself. Adding to `current` avoids `count - 1`, which would
// wrap for an empty list.
std::vector<PreloadTarget> preload_targets(std::uint64_t current, std::uint64_t count) {
    std::vector<PreloadTarget> targets;
    if (current + 1 < count) {
        targets.push_back({current + 1, false});
    }
    if (current + 2 < count) {
        targets.push_back({current + 2, true});
    }
    if (current < count) {
        targets.push_back({current == 0 ? 0 : current - 1, false});
    }
    return targets;
}

bool preload_wanted(const PreloadTarget& target, std::uint32_t size) {
    const std::uint64_t side = size;
    // Only the photo two ahead is held to the limit. The 64-bit `side` matters: 16 * 16384 * 16384
    // is already 2^32 and would overflow 32 bits.
    return !target.two_ahead || 16 * side * side <= preload_two_ahead_limit;
}

}  // namespace kestrane::ui
