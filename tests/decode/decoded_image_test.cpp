/*
 * Checks the pixel arithmetic behind decoding on small pictures made in memory: the size that fits
 * a box, area averaging, the choice between shrinking and keeping, turning by orientation and
 * widening samples to RGBA. The sizes and colours are chosen so that the expected values can be
 * worked out by hand. Pixels are four bytes each, red, green, blue and alpha, row after row
 * without padding.
 */
#include "app/decoded_image.hpp"

#include <gtest/gtest.h>

#include "tests/decode/fixtures.hpp"

namespace kestrane {
namespace {

using testing::pixel_at;
using testing::quadrants;
using testing::quadrants_match;

// The longer side is brought down to the box and the other follows in proportion: 200 * 256 / 300
// = 170.67 gives 171, and 3 * 4 / 8 = 1.5 gives 2. Neither side may become 0.
TEST(FittedSize, FitsIntoTheBoxRoundingHalvesAwayAndNeverEnlarges) {
    struct Case {
        PixelSize source;
        std::uint32_t max_side;
        PixelSize expected;
    };
    const Case cases[] = {
        {{300, 200}, 256, {256, 171}},    // 170.67
        {{6000, 4000}, 256, {256, 171}},  // 170.67
        {{200, 300}, 256, {171, 256}},
        {{200, 100}, 256, {200, 100}},  // never enlarged
        {{256, 256}, 256, {256, 256}},
        {{1000, 3}, 100, {100, 1}},  // 0.3 is raised to 1
        {{300, 200}, 0, {1, 1}},     // a box of 0 counts as 1
        {{5, 2}, 2, {2, 1}},         // 0.8 rounds to 1
        {{6, 5}, 4, {4, 3}},         // 3.33
        {{8, 3}, 4, {4, 2}},         // 1.5 rounds away from zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitted_size(c.source, c.max_side), c.expected)
            << c.source.width << "x" << c.source.height << " into " << c.max_side;
    }
}

// Alpha is 255 throughout, so the pixels weigh the same and the averages depend on the greys
// alone.
DecodedImage row_of(std::initializer_list<std::uint8_t> greys) {
    DecodedImage image;
    image.width = static_cast<std::uint32_t>(greys.size());
    image.height = 1;
    for (std::uint8_t grey : greys) {
        image.rgba.insert(image.rgba.end(), {grey, grey, grey, 255});
    }
    return image;
}

TEST(ReduceBox, EachOutputPixelAveragesTheAreaItCovers) {
    // 3 -> 2: the first output covers source 0 and half of 1, the second half of 1 and 2.
    const DecodedImage reduced = reduce_box(row_of({0, 90, 180}), {2, 1});
    EXPECT_EQ(pixel_at(reduced, 0, 0).r, 30);   // (0 + 45) / 1.5
    EXPECT_EQ(pixel_at(reduced, 1, 0).r, 150);  // (45 + 180) / 1.5
    EXPECT_EQ(pixel_at(reduced, 1, 0).a, 255);

    // Whole quadrants stay their colour; the picture is exactly halved in both directions.
    const DecodedImage picture = quadrants(64, 32);
    const DecodedImage half = reduce_box(picture, {32, 16});
    EXPECT_TRUE(quadrants_match(half, testing::quadrants_after(1), 0));
    EXPECT_EQ(half.rgba.size(), 32u * 16 * 4);
}

// Colours are weighted by alpha: red is (255 * 0 + 0 * 255) / 255 = 0, and blue stays at 255.
// Alpha itself is a plain average, 255 / 2 = 127.5, rounded to 128. Without the weights, red would
// bleed into the edge of the blue.
TEST(ReduceBox, TransparentPixelsLendNoColourToTheirNeighbours) {
    DecodedImage image;
    image.width = 2;
    image.height = 1;
    image.rgba = {255, 0, 0, 0, /* transparent red */ 0, 0, 255, 255 /* opaque blue */};
    const DecodedImage reduced = reduce_box(image, {1, 1});
    const testing::Rgba pixel = pixel_at(reduced, 0, 0);
    EXPECT_EQ(pixel.r, 0);
    EXPECT_EQ(pixel.b, 255);
    EXPECT_EQ(pixel.a, 128);

    // A fully transparent area stays fully transparent.
    image.rgba = {255, 0, 0, 0, 0, 0, 255, 0};
    // The weights add up to 0 here, so there is no colour to divide out. Only alpha is checked, as
    // the colour of a pixel that cannot be seen does not matter.
    const testing::Rgba clear = pixel_at(reduce_box(image, {1, 1}), 0, 0);
    EXPECT_EQ(clear.a, 0);
}

TEST(FitAndConvert, OnlyThumbnailsShrinkAndOnlyShrunkPicturesAreReduced) {
    const DecodedImage picture = quadrants(300, 200);
    const DecodedImage thumbnail = fit_and_convert_rgba(picture, DecodeMode::Thumbnail, 256);
    EXPECT_EQ(thumbnail.width, 256u);
    EXPECT_EQ(thumbnail.height, 171u);
    EXPECT_TRUE(thumbnail.reduced);

    const DecodedImage small =
        fit_and_convert_rgba(quadrants(200, 100), DecodeMode::Thumbnail, 256);
    EXPECT_EQ(small.width, 200u);
    EXPECT_FALSE(small.reduced);

    // Full mode ignores the box: with 16 the picture still keeps its 300 pixels.
    const DecodedImage full = fit_and_convert_rgba(picture, DecodeMode::Full, 16);
    EXPECT_EQ(full.width, 300u);
    EXPECT_FALSE(full.reduced);
}

TEST(Orientation, EveryExifValueTurnsOrMirrorsAsTheStandardSays) {
    // Starts below and ends above the range 1 to 8 that Exif defines, to show that 0 and 9 leave
    // the size as it is. The picture is not square, so the swap of sides for 5 to 8 can be seen.
    for (std::uint32_t orientation = 0; orientation <= 9; ++orientation) {
        SCOPED_TRACE(orientation);
        const bool swapped = orientation >= 5 && orientation <= 8;
        const DecodedImage turned = apply_orientation(quadrants(40, 20), orientation);
        EXPECT_EQ(turned.width, swapped ? 20u : 40u);
        EXPECT_EQ(turned.height, swapped ? 40u : 20u);
        EXPECT_TRUE(quadrants_match(turned, testing::quadrants_after(orientation), 0));
    }
}

// The second argument is the number of samples per pixel in the buffer, which is widened in place
// to four. Width and height stay at 2 x 1 throughout.
TEST(ExpandToRgba, GreyAndRgbSamplesWidenWithOpaqueAlpha) {
    DecodedImage image;
    image.width = 2;
    image.height = 1;
    image.rgba = {10, 20};
    expand_to_rgba(image, 1);
    EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{10, 10, 10, 255, 20, 20, 20, 255}));
    // With two samples the second is alpha and is carried over, so 99 and 7 end up in the fourth
    // byte instead of 255.
    image.rgba = {10, 99, 20, 7};
    expand_to_rgba(image, 2);
    EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{10, 10, 10, 99, 20, 20, 20, 7}));
    image.rgba = {1, 2, 3, 4, 5, 6};
    expand_to_rgba(image, 3);
    EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

}  // namespace
}  // namespace kestrane
