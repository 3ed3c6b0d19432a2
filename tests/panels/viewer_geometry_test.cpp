// The viewer's decode size, display size, pan range, picture placement, buttons and preloads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/viewer_geometry.hpp"

namespace kestrane::ui {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

std::vector<std::filesystem::path> files(std::initializer_list<const char*> names) {
    std::vector<std::filesystem::path> result;
    for (const char* name : names) {
        result.emplace_back(name);
    }
    return result;
}

TEST(ViewerDecodeSize, StepsTurnsGifsAndUnusableInputs) {
    struct Case {
        std::vector<std::filesystem::path> files;
        float aspect;
        std::uint8_t turns;
        float width, height, ppp;
        std::uint32_t expected;
    };
    const auto jpeg = files({"/p/a.jpg"});
    const Case cases[] = {
        // 1000 x 700 points at 1.5: longest side 1000 points, 1500 pixels.
        {jpeg, 1.5F, 0, 1000, 700, 1.5F, 1600},
        // A quarter turn stands the photo up: box (1, 1.5), 700 points high, 1050 pixels.
        {jpeg, 1.5F, 1, 1000, 700, 1.5F, 1600},
        {jpeg, 1.5F, 1, 1000, 700, 1.0F, 800},
        {jpeg, 1.0F, 0, 384, 384, 1.0F, 384},
        {jpeg, 1.0F, 0, 385, 385, 1.0F, 512},
        {jpeg, 1.0F, 0, 3201, 3201, 1.0F, 4096},
        {jpeg, 1.0F, 0, 9000, 9000, 2.0F, 4096},
        // The fit file decides: a GIF, in any case, is always decoded whole.
        {files({"/p/a.GIF"}), 1.5F, 0, 1000, 700, 1.5F, 0},
        {files({"/p/a.cr2", "/p/a.gif"}), 1.5F, 0, 1000, 700, 1.5F, 1600},
        {files({"/p/.gif"}), 1.5F, 0, 1000, 700, 1.5F, 1600},
        // Aspects that are not finite positive numbers count as 1.5.
        {jpeg, 0.0F, 0, 1000, 700, 1.5F, 1600},
        {jpeg, -2.0F, 0, 1000, 700, 1.5F, 1600},
        {jpeg, nan, 0, 1000, 700, 1.5F, 1600},
        {jpeg, inf, 0, 1000, 700, 1.5F, 1600},
        // An unusable area or scale asks for the smallest step, never NaN's 4096.
        {jpeg, 1.5F, 0, 0, 700, 1.5F, 384},
        {jpeg, 1.5F, 0, nan, 700, 1.5F, 384},
        {jpeg, 1.5F, 0, 1000, 700, inf, 384},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewer_decode_size(c.files, c.aspect, c.turns, c.width, c.height, c.ppp),
                  c.expected)
            << c.files.back() << " aspect " << c.aspect << " turns " << int(c.turns) << " area "
            << c.width << "x" << c.height << " ppp " << c.ppp;
    }
}

TEST(ViewerFiles, FittedPrefersJpegAndFullSizePrefersRaw) {
    const auto photo = files({"/p/a.cr2", "/p/a.jpg"});
    EXPECT_EQ(fit_file(photo), "/p/a.jpg");
    EXPECT_EQ(full_size_file(photo), "/p/a.cr2");
    const auto png = files({"/p/b.png"});
    EXPECT_EQ(fit_file(png), "/p/b.png");
    EXPECT_EQ(full_size_file(png), "/p/b.png");
}

TEST(ViewerDisplaySize, FittedEnlargesAndReducesNativeFollowsThePixels) {
    const ViewerVec area{1000, 700};
    // Reduced to the height, and a small picture enlarged to the width.
    EXPECT_EQ(viewer_display_size(4000, 2000, 0, area, false, 1), (ViewerVec{1000, 500}));
    EXPECT_EQ(viewer_display_size(100, 70, 0, area, false, 1), (ViewerVec{1000, 700}));
    // A quarter turn exchanges the sides before fitting.
    EXPECT_EQ(viewer_display_size(1400, 1000, 1, area, false, 1), (ViewerVec{500, 700}));
    // Native: one texture pixel per screen pixel.
    EXPECT_EQ(viewer_display_size(3000, 2000, 0, area, true, 2), (ViewerVec{1500, 1000}));
    EXPECT_EQ(viewer_display_size(3000, 2000, 3, area, true, 1), (ViewerVec{2000, 3000}));
}

TEST(ViewerDisplaySize, ZeroSizeTexturesAreNotDrawn) {
    EXPECT_EQ(viewer_display_size(0, 100, 0, {1000, 700}, false, 1), std::nullopt);
    EXPECT_EQ(viewer_display_size(100, 0, 1, {1000, 700}, true, 1), std::nullopt);
    // An empty area gives an empty picture, not NaN.
    EXPECT_EQ(viewer_display_size(100, 100, 0, {0, 0}, false, 1), (ViewerVec{0, 0}));
}

TEST(ViewerPan, StopsAtTheEdgeAndCentresWhatFits) {
    const ViewerVec area{1000, 700};
    // 500 points wider and 300 higher than the area: 250 and 150 each way.
    EXPECT_EQ(clamp_pan({900, -900}, {1500, 1000}, area), (ViewerVec{250, -150}));
    EXPECT_EQ(clamp_pan({-100, 40}, {1500, 1000}, area), (ViewerVec{-100, 40}));
    // A picture smaller than the area on an axis cannot move on it.
    EXPECT_EQ(clamp_pan({30, 30}, {800, 1000}, area), (ViewerVec{0, 30}));
    EXPECT_EQ(clamp_pan({nan, 10}, {1500, 1000}, area), (ViewerVec{0, 10}));
}

TEST(ViewerPan, PictureIsCentredOnTheAreaMovedByThePan) {
    const ViewerRect area{{100, 50}, {1100, 750}};
    EXPECT_EQ(picture_rect(area, {400, 200}, {0, 0}), (ViewerRect{{400, 300}, {800, 500}}));
    // At the pan limit the picture's right edge meets the area's right edge.
    const ViewerVec size{1500, 700};
    const ViewerVec pan = clamp_pan({-10000, 0}, size, area.size());
    EXPECT_EQ(picture_rect(area, size, pan).max.x, area.max.x);
    EXPECT_EQ(picture_rect(area, size, clamp_pan({10000, 0}, size, area.size())).min.x, area.min.x);
}

TEST(ViewerPreload, NeighboursInOrderAndNotTwoAheadAtTheLargestSize) {
    using T = PreloadTarget;
    EXPECT_EQ(preload_targets(0, 10), (std::vector<T>{{1, false}, {2, true}, {0, false}}));
    EXPECT_EQ(preload_targets(5, 10), (std::vector<T>{{6, false}, {7, true}, {4, false}}));
    EXPECT_EQ(preload_targets(9, 10), (std::vector<T>{{8, false}}));
    EXPECT_EQ(preload_targets(8, 10), (std::vector<T>{{9, false}, {7, false}}));
    EXPECT_EQ(preload_targets(0, 1), (std::vector<T>{{0, false}}));
    EXPECT_TRUE(preload_targets(0, 0).empty());
    for (const std::uint32_t size : viewer_decode_steps) {
        EXPECT_TRUE(preload_wanted({7, true}, size)) << size;
    }
    EXPECT_FALSE(preload_wanted({7, true}, largest_viewer_decode_size));
    EXPECT_TRUE(preload_wanted({6, false}, largest_viewer_decode_size));
}

}  // namespace
}  // namespace kestrane::ui
