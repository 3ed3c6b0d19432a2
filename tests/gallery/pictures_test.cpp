// Geometry of the vector icons and of the mouse pictogram.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/icons.hpp"
#include "ui/mouse.hpp"

namespace kestrane::ui {
namespace {

using Type = IconShape::Type;

TEST(Icons, PairsDifferOnlyInTheirMark) {
    auto zoom_in = icon_shapes(IconKind::ZoomIn);
    const auto zoom_out = icon_shapes(IconKind::ZoomOut);
    // The two magnifiers share each shape except one, and the extra shape has to be the last of
    // the list: the check below reads it with back() and pop_back() removes it before the rest is
    // compared.
    ASSERT_EQ(zoom_in.size(), zoom_out.size() + 1);
    // The upright stroke of the plus: x stays at -3 while y runs from -6.5 to 0.5, so it is 7
    // units long with its middle at (-3, -3).
    EXPECT_EQ(zoom_in.back().points, (std::vector<IconPoint>{{-3, -6.5F}, {-3, 0.5F}}));
    zoom_in.pop_back();
    EXPECT_EQ(zoom_in, zoom_out);

    const auto kept = icon_shapes(IconKind::FolderKept);
    const auto rejected = icon_shapes(IconKind::FolderRejected);
    const auto open = icon_shapes(IconKind::FolderOpen);
    EXPECT_EQ(kept.front(), open.front());
    EXPECT_EQ(rejected.front(), open.front());
    EXPECT_EQ(kept.size(), 2U);  // no flap line
    EXPECT_EQ(rejected.size(), 3U);

    const auto ascending = icon_shapes(IconKind::OrderAscending);
    const auto descending = icon_shapes(IconKind::OrderDescending);
    // Comparison starts at the third shape; the second is where the two orders must differ, which
    // the last check of this test covers.
    EXPECT_EQ(std::vector(ascending.begin() + 2, ascending.end()),
              std::vector(descending.begin() + 2, descending.end()));
    EXPECT_NE(ascending[1], descending[1]);
}

TEST(Icons, ArcsAndShapesFollowTheirGeometry) {
    const auto rotate = icon_shapes(IconKind::RotateArrow);
    ASSERT_EQ(rotate[0].points.size(), 40U);
    EXPECT_FLOAT_EQ(rotate[0].stroke, 1.8F);
    // The arc ends at -5.55 radians on a circle of radius 9, so x is 9 * 0.743, about 6.69.
    EXPECT_NEAR(rotate[0].points.back().x, 9 * std::cos(-5.55F), 1e-4);
    EXPECT_EQ(rotate[2].type, Type::RectCentred);

    const auto refresh = icon_shapes(IconKind::RefreshArrows);
    ASSERT_EQ(refresh[0].points.size(), 20U);
    EXPECT_NEAR(refresh[0].points.front().x, 8 * std::cos(-2.75F), 1e-4);
    EXPECT_NEAR(refresh[0].points.back().y, 8 * std::sin(-0.40F), 1e-4);
    // The second arrow starts at index 2, and its points mirror those of the first in x under the
    // same index.
    EXPECT_FLOAT_EQ(refresh[2].points[5].x, -refresh[0].points[5].x);

    const auto keyboard = icon_shapes(IconKind::SettingsKeyboard);
    EXPECT_EQ(keyboard.size(), 10U);
    EXPECT_EQ(keyboard[0].points[1], (IconPoint{11, 8}));
    // The bound is written out by hand, so a kind with a value of 18 or more is not reached until
    // it is raised.
    for (int kind = 0; kind < 18; ++kind) {
        EXPECT_FALSE(icon_shapes(static_cast<IconKind>(kind)).empty()) << kind;
    }
}

TEST(MousePictogram, OutlinesCloseAndColoursFollowTheSwap) {
    const MouseShapes plain = mouse_shapes(0, 0, 34, 46, false);
    ASSERT_EQ(plain.body.size(), 61U);
    ASSERT_EQ(plain.left_button.size(), 31U);
    // A 34 by 46 rectangle at the origin gives a scale of 1, so the numbers here are design
    // coordinates.
    EXPECT_EQ(plain.body[10], (OutlinePoint{2, 14}));
    EXPECT_EQ(plain.body.back(), plain.body.front());
    EXPECT_EQ(plain.right_button.front(), (OutlinePoint{18.5F, 3}));
    EXPECT_EQ(plain.right_button.back(), (OutlinePoint{18.5F, 23}));
    EXPECT_EQ(plain.left_colour, (Rgba{63, 185, 80}));
    EXPECT_EQ(plain.right_colour, (Rgba{248, 81, 73}));

    const MouseShapes swapped = mouse_shapes(0, 0, 34, 46, true);
    EXPECT_EQ(swapped.left_colour, plain.right_colour);
    EXPECT_EQ(swapped.right_colour, plain.left_colour);
    EXPECT_EQ(swapped.body, plain.body);

    // Axes scale independently: the design box's corner lands on the rectangle's corner.
    const MouseShapes narrow = mouse_shapes(10, 20, 30, 66, false);
    // The last two numbers are the far corner, not a size: the width is 30 - 10 = 20, so x shrinks
    // by 20 / 34, while the height 66 - 20 = 46 leaves y at scale 1.
    EXPECT_EQ(narrow.wheel_min, (OutlinePoint{10 + 15.8F * 20 / 34, 20 + 9}));
    EXPECT_FLOAT_EQ(narrow.seam_to.y, 20 + 32);
    EXPECT_FLOAT_EQ(narrow.body[30].x, 10 + 17 * 20.0F / 34);
}

TEST(MousePictogram, ButtonFillsAreTheColourAtAShareOfItsLight) {
    // 45 % of the light of white is 70 % in sRGB; over black nothing else is added.
    EXPECT_EQ(faded_colour_over(Rgba{255, 255, 255}, 0.45F, Rgba{0, 0, 0}), (Rgba{179, 179, 179}));
    // Over white the background shows through the remaining 55 %.
    EXPECT_EQ(faded_colour_over(Rgba{0, 0, 0}, 0.45F, Rgba{255, 255, 255}), (Rgba{140, 140, 140}));
    // At a share of 1 the background has no weight left, and the colour comes back unchanged.
    EXPECT_EQ(faded_colour_over(Rgba{63, 185, 80}, 1, Rgba{28, 35, 44}), (Rgba{63, 185, 80}));
}

}  // namespace
}  // namespace kestrane::ui
