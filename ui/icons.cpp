/*
 * Builds each icon as a short list of shapes in coordinates relative to its centre, then strokes
 * or fills them on a draw list. The small helpers make single shapes or append parts that several
 * icons share, and the switch puts them together for one kind. Painting asks for that list again
 * on every call and shifts each point by the rectangle's centre, so nothing is cached and no state
 * is kept. Shapes are painted in list order, later ones over earlier ones.
 */
#include "ui/icons.hpp"

#include <cmath>

#include <imgui.h>

namespace kestrane::ui {
namespace {

using Type = IconShape::Type;

IconShape polyline(std::vector<IconPoint> points, float stroke = 1.5F) {
    return IconShape{Type::Polyline, std::move(points), stroke, 0};
}

IconShape line(float x0, float y0, float x1, float y1, float stroke = 1.5F) {
    return polyline({{x0, y0}, {x1, y1}}, stroke);
}

IconShape rect(Type type, float x0, float y0, float x1, float y1, float radius,
               float stroke = 1.5F) {
    return IconShape{type, {{x0, y0}, {x1, y1}}, stroke, radius};
}

// The first point is repeated at the end because polylines are painted open; without it the left
// edge would be missing.
IconShape folder() {
    return polyline({{-9, -7}, {-3, -7}, {0, -4}, {9, -4}, {9, 7}, {-9, 7}, {-9, -7}});
}

// Points on a circle of `radius` about the centre, from `start` over `sweep` radians.
std::vector<IconPoint> arc(float radius, float start, float sweep, int count) {
    std::vector<IconPoint> points;
    for (int k = 0; k < count; ++k) {
        // Both ends are included, so the divisor is `count - 1` and `count` must be at least 2; a
        // count of 1 would divide zero by zero. With y growing downwards, a positive sweep runs
        // clockwise on screen.
        const float theta = start + sweep * static_cast<float>(k) / static_cast<float>(count - 1);
        points.push_back({radius * std::cos(theta), radius * std::sin(theta)});
    }
    return points;
}

void add_lens(std::vector<IconShape>& shapes) {
    // The last two values are stroke, then radius. The rim is 7 from (-3, -3), which on the
    // diagonal is about (1.95, 1.95), so the handle starting at (2, 2) touches it.
    shapes.push_back(IconShape{Type::Circle, {{-3, -3}}, 2, 7});
    shapes.push_back(line(2, 2, 10, 10, 3));
    shapes.push_back(line(-6.5F, -3, 0.5F, -3));
}

// The bars are the same for both orders, 4, 6 and 8 long from top to bottom; only the arrow drawn
// before them tells ascending from descending.
void add_order_bars(std::vector<IconShape>& shapes) {
    shapes.push_back(line(0, -6, 4, -6));
    shapes.push_back(line(0, 0, 6, 0));
    shapes.push_back(line(0, 6, 8, 6));
}

}  // namespace

std::vector<IconShape> icon_shapes(IconKind kind) {
    // Stays empty for a value that is no enumerator, as the switch has no default; such an icon
    // paints nothing.
    std::vector<IconShape> shapes;
    switch (kind) {
        case IconKind::FolderOpen:
            shapes = {folder(), line(-8, -1, 8, -1)};
            break;
        case IconKind::FolderReveal:
            shapes = {polyline({{-1, -8}, {-8, -8}, {-8, 8}, {8, 8}, {8, 1}}), line(-2, 2, 8, -8),
                      polyline({{2, -8}, {8, -8}, {8, -2}})};
            break;
        case IconKind::RefreshArrows: {
            // Twenty points make 19 steps from -2.75 to -0.4 radians, an arc over the top of the
            // centre.
            std::vector<IconPoint> first = arc(8, -2.75F, 2.35F, 20);
            std::vector<IconPoint> second;
            for (const auto& point : first) {
                // Negating both coordinates is a half turn about the centre, so the second arrow
                // mirrors the first. This has to happen before `first` is moved from below.
                second.push_back({-point.x, -point.y});
            }
            shapes = {polyline(std::move(first)),
                      polyline({{7.8F, -8.2F}, {7.4F, -3.1F}, {2.4F, -3.6F}}),
                      polyline(std::move(second)),
                      polyline({{-7.8F, 8.2F}, {-7.4F, 3.1F}, {-2.4F, 3.6F}})};
            break;
        }
        case IconKind::UndoArrow:
            shapes = {polyline({{-4, -7}, {-9, -2}, {-4, 3}}),
                      polyline({{-9, -2}, {3, -2}, {7, 1}, {7, 5}, {4, 8}, {-1, 8}})};
            break;
        case IconKind::RotateArrow:
            // The negative sweep runs anticlockwise from -0.55 to -5.55 radians and leaves a gap
            // of about 1.28. The arc starts at about (7.7, -4.7), the corner point of the arrow
            // head on the next line; change one and the other must follow.
            shapes = {polyline(arc(9, -0.55F, -5, 40), 1.8F),
                      polyline({{7.7F, -10}, {7.7F, -4.7F}, {2.4F, -4.7F}}),
                      rect(Type::RectCentred, -4.5F, -3.5F, 4.5F, 3.5F, 1, 1.3F),
                      polyline({{-3, 2}, {-0.5F, -0.5F}, {1, 1}, {3, -1}}, 1.1F)};
            break;
        case IconKind::ZoomIn:
            add_lens(shapes);
            // As long as the lens's horizontal bar and crossing it at (-3, -3), which turns the
            // minus into a plus.
            shapes.push_back(line(-3, -6.5F, -3, 0.5F));
            break;
        case IconKind::ZoomOut:
            add_lens(shapes);
            break;
        case IconKind::ThumbSmaller:
            shapes = {rect(Type::RectInside, -3.5F, -3.5F, 3.5F, 3.5F, 1)};
            break;
        case IconKind::ThumbLarger:
            shapes = {rect(Type::RectInside, -7, -7, 7, 7, 1)};
            break;
        case IconKind::OrderAscending:
            shapes = {line(-6, -8, -6, 8), polyline({{-9, 4}, {-6, 8}, {-3, 4}})};
            add_order_bars(shapes);
            break;
        case IconKind::OrderDescending:
            shapes = {line(-6, 8, -6, -8), polyline({{-9, -4}, {-6, -8}, {-3, -4}})};
            add_order_bars(shapes);
            break;
        case IconKind::SettingsKeyboard:
            shapes = {rect(Type::RectInside, -11, -8, 11, 8, 3)};
            // Four columns by two rows give eight key dots; the line added after them is the space
            // bar.
            for (const float x : {-6.0F, -2.0F, 2.0F, 6.0F}) {
                for (const float y : {-3.0F, 1.0F}) {
                    shapes.push_back(IconShape{Type::FilledCircle, {{x, y}}, 0, 0.8F});
                }
            }
            shapes.push_back(line(-5, 5, 5, 5));
            break;
        case IconKind::KeepAllList:
            for (const float y : {-7.0F, 0.0F, 7.0F}) {
                shapes.push_back(line(0, y, 10, y));
                shapes.push_back(polyline({{-10, y}, {-7, y + 2}, {-3, y - 2}}));
            }
            break;
        case IconKind::RejectAllList:
            for (const float y : {-7.0F, 0.0F, 7.0F}) {
                shapes.push_back(line(0, y, 10, y));
                shapes.push_back(line(-9, y - 2, -5, y + 2));
                shapes.push_back(line(-9, y + 2, -5, y - 2));
            }
            break;
        case IconKind::FolderKept:
            shapes = {folder(), polyline({{-4, 2}, {-1, 5}, {5, -1}})};
            break;
        case IconKind::FolderRejected:
            shapes = {folder(), line(-3, 0, 3, 5), line(-3, 5, 3, 0)};
            break;
        case IconKind::ExpandCorners:
            // Each elbow has its corner out at 7 and its ends at 2; the collapse icon swaps the
            // two numbers, so its corners point inwards.
            shapes = {polyline({{-2, -7}, {-7, -7}, {-7, -2}}),
                      polyline({{2, -7}, {7, -7}, {7, -2}}), polyline({{2, 7}, {7, 7}, {7, 2}}),
                      polyline({{-2, 7}, {-7, 7}, {-7, 2}})};
            break;
        case IconKind::CollapseCorners:
            shapes = {polyline({{-7, -2}, {-2, -2}, {-2, -7}}),
                      polyline({{7, -2}, {2, -2}, {2, -7}}), polyline({{7, 2}, {2, 2}, {2, 7}}),
                      polyline({{-7, 2}, {-2, 2}, {-2, 7}})};
            break;
    }
    return shapes;
}

void paint_icon(ImDrawList& painter, float min_x, float min_y, float max_x, float max_y,
                IconKind kind, std::uint32_t colour) {
    // Only the rectangle's centre matters: the icon is neither scaled nor clipped to it. For x
    // from 10 to 34 the centre is 22, and a point at -9 lands on 13.
    const ImVec2 centre{(min_x + max_x) / 2, (min_y + max_y) / 2};
    const auto at = [&](IconPoint point) { return ImVec2{centre.x + point.x, centre.y + point.y}; };
    for (const IconShape& shape : icon_shapes(kind)) {
        switch (shape.type) {
            case Type::Polyline: {
                std::vector<ImVec2> points;
                points.reserve(shape.points.size());
                for (const auto& point : shape.points) {
                    points.push_back(at(point));
                }
                painter.AddPolyline(points.data(), static_cast<int>(points.size()), colour,
                                    ImDrawFlags_None, shape.stroke);
                break;
            }
            case Type::Circle:
                // A segment count of 0 lets the toolkit choose one from the radius.
                painter.AddCircle(at(shape.points[0]), shape.radius, colour, 0, shape.stroke);
                break;
            case Type::FilledCircle:
                painter.AddCircleFilled(at(shape.points[0]), shape.radius, colour);
                break;
            case Type::RectInside:
            case Type::RectCentred: {
                ImVec2 low = at(shape.points[0]);
                ImVec2 high = at(shape.points[1]);
                // The toolkit strokes centred on the edge; move the edge in by half a stroke.
                const float inset = shape.type == Type::RectInside ? shape.stroke / 2 : 0;
                // For the 7 by 7 square with stroke 1.5 the edge moves in by 0.75 to ±2.75, and
                // the stroke's outer side then lies exactly on ±3.5.
                low = {low.x + inset, low.y + inset};
                high = {high.x - inset, high.y - inset};
                painter.AddRect(low, high, colour, shape.radius, ImDrawFlags_None, shape.stroke);
                break;
            }
        }
    }
}

}  // namespace kestrane::ui
