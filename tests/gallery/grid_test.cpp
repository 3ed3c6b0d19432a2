// The grid's texture sizes and the places of a cell's overlay buttons.
#include <gtest/gtest.h>

#include "ui/grid.hpp"

namespace kestrane::ui {
namespace {

TEST(GridTextureSize, FixedStepsWithSmallerOnesForAnimations) {
    const std::tuple<const char*, float, std::uint32_t> cases[] = {
        {"a.jpg", 450, 512},  // a 300-point cell at 1.5 pixels per point
        {"a.GIF", 450, 480},   {"a.gif", 700, 800},   {"a.gif", 100, 160}, {"a.jpg", 100, 384},
        {"a.jpg", 3200, 3200}, {"a.jpg", 3201, 4096}, {".gif", 450, 512},  // a name whose only dot
                                                                           // leads has no extension
    };
    for (const auto& [file, needed, size] : cases) {
        EXPECT_EQ(grid_texture_size(file, needed), size) << file << " " << needed;
    }
}

TEST(OverlayButtons, KeepTheirSizeAndDropTheRotateButtonWhenNarrow) {
    const OverlayButtons small = overlay_buttons(CellRect{0, 0, 60, 40});
    EXPECT_EQ(small.expand, (CellRect{26, 6, 54, 34}));
    EXPECT_FALSE(small.rotate);  // would need 74 points

    const OverlayButtons wide = overlay_buttons(CellRect{10, 100, 84, 200});
    ASSERT_TRUE(wide.rotate);
    EXPECT_EQ(*wide.rotate, (CellRect{16, 166, 44, 194}));
    EXPECT_EQ(wide.expand, (CellRect{50, 166, 78, 194}));

    const OverlayButtons narrow = overlay_buttons(CellRect{0, 0, 20, 100});
    EXPECT_EQ(narrow.expand, (CellRect{0, 66, 20, 94}));  // no horizontal inset
}

}  // namespace
}  // namespace kestrane::ui
