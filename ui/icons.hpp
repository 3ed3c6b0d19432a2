// The vector icons of the interface: a few strokes each, around the centre of a button's
// rectangle, at a fixed design size. `icon_shapes` gives the geometry (pure, any thread);
// `paint_icon` adds it to a toolkit draw list (UI thread only).
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawList;

namespace kestrane::ui {

enum class IconKind : std::uint8_t {
    FolderOpen = 0,
    FolderReveal = 1,
    RefreshArrows = 2,
    UndoArrow = 3,
    RotateArrow = 4,
    ZoomIn = 5,
    ThumbSmaller = 6,
    ThumbLarger = 7,
    OrderAscending = 8,
    OrderDescending = 9,
    SettingsKeyboard = 10,
    KeepAllList = 11,
    RejectAllList = 12,
    FolderKept = 13,
    FolderRejected = 14,
    ZoomOut = 15,
    ExpandCorners = 16,
    CollapseCorners = 17,
};

struct IconPoint {
    float x = 0;
    float y = 0;
    bool operator==(const IconPoint&) const = default;
};

// One shape of an icon, in points relative to the centre (y grows downwards).
struct IconShape {
    enum class Type : std::uint8_t {
        Polyline,      // open, stroked centred on the line
        Circle,        // `points[0]` centre, stroked, not filled
        FilledCircle,  // `points[0]` centre, filled, no stroke
        RectInside,    // `points[0]`, `points[1]` corners; stroke inside the edge
        RectCentred,   // the same with the stroke centred on the edge
    };
    Type type = Type::Polyline;
    std::vector<IconPoint> points;
    float stroke = 1.5F;
    float radius = 0;  // circle radius or corner radius
    bool operator==(const IconShape&) const = default;
};

// The shapes of an icon, in drawing order.
[[nodiscard]] std::vector<IconShape> icon_shapes(IconKind kind);

// Paints the icon centred in the rectangle, in `colour` (packed RGBA with premultiplied alpha,
// as the toolkit's draw list takes it).
void paint_icon(ImDrawList& painter, float min_x, float min_y, float max_x, float max_y,
                IconKind kind, std::uint32_t colour);

}  // namespace kestrane::ui
