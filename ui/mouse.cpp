/*
 * Draws a picture of a computer mouse whose two buttons are coloured green and red, with the
 * colours trading sides when `swapped` is set. The shapes are described once in a 34 by 46 design
 * space and flattened from cubic curves into point lists. `mouse_shapes` scales them into the
 * target rectangle without drawing, and `paint_mouse` sends the result to an ImGui draw list,
 * working from the body up to the details.
 */
#include "ui/mouse.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

#include <imgui.h>

namespace kestrane::ui {
namespace {

// The outlines and positions below are given in these units. `stroke` is not scaled with them and
// goes to the draw list as it is.
constexpr float design_width = 34;
constexpr float design_height = 46;
constexpr float stroke = 0.7F;
constexpr Rgba keep_green{63, 185, 80};
constexpr Rgba reject_red{248, 81, 73};
constexpr Rgba body_fill{28, 35, 44};
constexpr Rgba body_outline{139, 152, 165};
constexpr Rgba wheel_amber{210, 153, 34};
constexpr Rgba seam_colour{40, 48, 57};

using Segment = std::array<OutlinePoint, 3>;

// Each segment holds two control points and an end point, and starts where the previous one ended.
// Six segments give 1 + 6 × 10 = 61 points.
std::vector<OutlinePoint> outline_of(OutlinePoint start, std::initializer_list<Segment> segments) {
    std::vector<OutlinePoint> outline{start};
    for (const auto& [p1, p2, p3] : segments) {
        append_cubic(outline, p1, p2, p3);
    }
    return outline;
}

std::vector<OutlinePoint> body_outline_points() {
    return outline_of({17, 1}, {{{{8, 1}, {2, 6}, {2, 14}}},
                                {{{1, 19}, {1, 23}, {1, 29}}},
                                {{{1, 40}, {8, 45}, {17, 45}}},
                                {{{26, 45}, {33, 40}, {33, 29}}},
                                {{{33, 23}, {33, 19}, {32, 14}}},
                                {{{32, 6}, {26, 1}, {17, 1}}}});
}

// The curves end at (15.5, 23), below the start at (15.5, 3). The straight inner edge comes from
// closing the shape when it is painted.
std::vector<OutlinePoint> left_button_points() {
    return outline_of({15.5F, 3}, {{{{8, 3}, {4, 7}, {4, 14}}},
                                   {{{3.5F, 17}, {3, 19}, {3, 21}}},
                                   {{{6, 23}, {12, 24}, {15.5F, 23}}}});
}

// Decodes an sRGB channel to linear light from 0 to 1; `srgb_of` is the inverse and clamps its
// result.
float linear_of(std::uint8_t channel) {
    const float c = static_cast<float>(channel) / 255;
    return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
}

float srgb_of(float linear) {
    const float c =
        linear <= 0.0031308F ? linear * 12.92F : 1.055F * std::pow(linear, 1 / 2.4F) - 0.055F;
    return std::clamp(c, 0.0F, 1.0F);
}

ImU32 packed(Rgba colour) {
    return IM_COL32(colour.r, colour.g, colour.b, colour.a);
}

}  // namespace

void append_cubic(std::vector<OutlinePoint>& outline, OutlinePoint p1, OutlinePoint p2,
                  OutlinePoint p3) {
    // The last point serves as the start of the curve, so an empty outline has nothing to begin
    // from.
    assert(!outline.empty() && "Curve starts on the outline");
    const OutlinePoint p0 = outline.back();
    // Starts at step 1 because the start point is already in the list. At step 10, `u` is 0 and
    // the point is exactly `p3`, so the next curve joins without a gap.
    for (int step = 1; step <= 10; ++step) {
        const float t = static_cast<float>(step) / 10;
        const float u = 1 - t;
        const float a = u * u * u;
        const float b = 3 * u * u * t;
        const float c = 3 * u * t * t;
        const float d = t * t * t;
        outline.push_back(
            {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

MouseShapes mouse_shapes(float min_x, float min_y, float max_x, float max_y, bool swapped) {
    // The axes scale separately, so a rectangle of other proportions stretches the picture. A
    // rectangle of 68 by 92 at (10, 10) doubles both and maps (17, 26) to (44, 62).
    const float sx = (max_x - min_x) / design_width;
    const float sy = (max_y - min_y) / design_height;
    const auto map = [&](OutlinePoint p) {
        return OutlinePoint{min_x + p.x * sx, min_y + p.y * sy};
    };
    const auto mapped = [&](std::vector<OutlinePoint> points) {
        for (auto& point : points) {
            point = map(point);
        }
        return points;
    };
    const std::vector<OutlinePoint> left = left_button_points();
    std::vector<OutlinePoint> right;
    right.reserve(left.size());
    for (const auto& point : left) {
        // Mirrors around the centre line at x = 17, so 15.5 becomes 18.5. This happens in design
        // units, before the mapping to the target.
        right.push_back({design_width - point.x, point.y});
    }
    MouseShapes shapes;
    shapes.body = mapped(body_outline_points());
    shapes.left_button = mapped(left);
    shapes.right_button = mapped(std::move(right));
    shapes.left_colour = swapped ? reject_red : keep_green;
    shapes.right_colour = swapped ? keep_green : reject_red;
    shapes.wheel_min = map({15.8F, 9});
    shapes.wheel_max = map({18.2F, 18});
    shapes.seam_from = map({17, 26});
    shapes.seam_to = map({17, 32});
    return shapes;
}

// Scales the colour by `share` in linear light, but adds the background in encoded values. White
// at 0.45 over black gives 179, where plain mixing would give 115. A share of 0 yields the
// background and 1 the colour itself. Bright pairs can add up to more than 1, hence the clamp. The
// result is opaque, whatever alpha went in.
Rgba faded_colour_over(Rgba colour, float share, Rgba background) {
    const auto channel = [&](std::uint8_t value, std::uint8_t under) {
        const float premultiplied = srgb_of(linear_of(value) * share);
        const float mixed = premultiplied + (1 - share) * static_cast<float>(under) / 255;
        return static_cast<std::uint8_t>(std::lround(std::clamp(mixed, 0.0F, 1.0F) * 255));
    };
    return Rgba{channel(colour.r, background.r), channel(colour.g, background.g),
                channel(colour.b, background.b), 255};
}

void paint_mouse(ImDrawList& painter, float min_x, float min_y, float max_x, float max_y,
                 bool swapped) {
    const MouseShapes shapes = mouse_shapes(min_x, min_y, max_x, max_y, swapped);
    const auto closed_shape = [&](const std::vector<OutlinePoint>& outline, Rgba fill, Rgba line) {
        std::vector<ImVec2> points;
        points.reserve(outline.size());
        for (const auto& point : outline) {
            points.push_back({point.x, point.y});
        }
        painter.AddConvexPolyFilled(points.data(), static_cast<int>(points.size()), packed(fill));
        painter.AddPolyline(points.data(), static_cast<int>(points.size()), packed(line),
                            ImDrawFlags_Closed, stroke);
    };
    // Later shapes cover earlier ones, so the body has to come first. The button fills are already
    // mixed with `body_fill` and must follow it if that colour changes.
    closed_shape(shapes.body, body_fill, body_outline);
    closed_shape(shapes.left_button, faded_colour_over(shapes.left_colour, 0.45F, body_fill),
                 shapes.left_colour);
    closed_shape(shapes.right_button, faded_colour_over(shapes.right_colour, 0.45F, body_fill),
                 shapes.right_colour);
    painter.AddRectFilled({shapes.wheel_min.x, shapes.wheel_min.y},
                          {shapes.wheel_max.x, shapes.wheel_max.y}, packed(wheel_amber), 1);
    painter.AddLine({shapes.seam_from.x, shapes.seam_from.y}, {shapes.seam_to.x, shapes.seam_to.y},
                    packed(seam_colour), stroke);
}

}  // namespace kestrane::ui
