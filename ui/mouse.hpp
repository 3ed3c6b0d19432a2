// The mouse pictogram, the legend of the click rules: the button that keeps is green, the one
// that rejects red, exchanged when the buttons are swapped. `mouse_shapes` gives the geometry
// (pure, any thread); `paint_mouse` adds it to a toolkit draw list (UI thread only).
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawList;

namespace kestrane::ui {

struct OutlinePoint {
    float x = 0;
    float y = 0;
    bool operator==(const OutlinePoint&) const = default;
};

// A straight-alpha colour, 0 to 255 per channel.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

// Appends the cubic segment from the outline's last point through the control points `p1`,
// `p2` to `p3`, as the 10 points t = 0.1 ... 1.0. REQUIRES: the outline is not empty.
void append_cubic(std::vector<OutlinePoint>& outline, OutlinePoint p1, OutlinePoint p2,
                  OutlinePoint p3);

// The pictogram mapped into a rectangle; the shapes are closed.
struct MouseShapes {
    std::vector<OutlinePoint> body;  // 61 points
    std::vector<OutlinePoint> left_button;
    std::vector<OutlinePoint> right_button;
    Rgba left_colour;  // outline; the fill is the same colour at 45 %
    Rgba right_colour;
    OutlinePoint wheel_min;
    OutlinePoint wheel_max;
    OutlinePoint seam_from;
    OutlinePoint seam_to;
};

[[nodiscard]] MouseShapes mouse_shapes(float min_x, float min_y, float max_x, float max_y,
                                       bool swapped);

// A colour at `share` of its light (channels to linear light, scaled, back to sRGB, as a
// premultiplied colour of alpha `share`) laid over the opaque `background`: the buttons lie
// on the body, and a premultiplied colour brighter than its alpha has no straight-alpha form.
[[nodiscard]] Rgba faded_colour_over(Rgba colour, float share, Rgba background);

void paint_mouse(ImDrawList& painter, float min_x, float min_y, float max_x, float max_y,
                 bool swapped);

}  // namespace kestrane::ui
