// The order in which the dispatcher tries its paths, per kind of file.
#include <gtest/gtest.h>

#include "app/decoding.hpp"
#include "tests/decode/fixtures.hpp"
#include "tests/support/dng_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// A text shorter than the prefix compares as unequal, so it gives false and needs no length check
// of its own.
bool starts_with(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Returns the encoded bytes, ready to be embedded in a RAW file. The coloured quadrants let a test
// tell that a picture came from the preview.
std::string preview(std::uint32_t width, std::uint32_t height) {
    return jpeg_file(quadrants(width, height), JpegKind::s444, 90);
}

// A RAW file no codec decodes, with previews of 1000 and 160 pixels.
class RawPreviews : public ::testing::Test {
  protected:
    // Must stay above the path, whose initializer writes into this folder; members are initialized
    // in the order of declaration.
    TempFolder folder;
    std::filesystem::path path =
        folder.write("a.nef", raw_like_tiff({preview(1000, 750), preview(160, 120)}));
};

// The request exceeds the preview by 1024 - 1000 = 24 pixels, which is close enough. The preview
// is returned at its own size, not enlarged.
TEST_F(RawPreviews, AThumbnailWithin32PixelsOfTheLargestPreviewIsThatPreview) {
    auto image = decode_image(path, DecodeMode::Thumbnail, 1024);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 1000u);
    EXPECT_EQ(image->height, 750u);
    // No sensor size can be read from this file: the preview may be smaller than the sensor.
    EXPECT_TRUE(image->reduced);
}

// Here 1600 - 1000 = 600 pixels are missing, too many for the preview to be taken at once. It
// comes back as the last resort, again at its own size.
TEST_F(RawPreviews, ALargerThumbnailFallsBackToThePreviewWhenNoCodecDecodes) {
    auto image = decode_image(path, DecodeMode::Thumbnail, 1600);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 1000u);
}

// The preview of 160 pixels is too small for 256, so the one of 1000 is scaled down: 750 * 256 /
// 1000 = 192.
TEST_F(RawPreviews, AGridThumbnailComesFromTheSmallestPreviewThatCoversIt) {
    auto image = decode_image(path, DecodeMode::Thumbnail, 256);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 192u);
    EXPECT_TRUE(image->reduced);
    // JPEG is lossy, so the colours are compared with some tolerance.
    EXPECT_TRUE(quadrants_match(*image, quadrants_after(1), 8));
}

TEST_F(RawPreviews, FullModeTakesTheLargestPreviewAsReducedWhenTheSensorIsUnknown) {
    auto image = decode_image(path, DecodeMode::Full, 0);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 1000u);
    EXPECT_TRUE(image->reduced);
}

TEST(RawDispatch, NothingDecodableGivesTheSystemCodecsError) {
    TempFolder folder;
    // A TIFF structure with no JPEG at all, and one whose only JPEG is corrupt after its headers.
    const auto empty = folder.write("empty.cr2", orientation_exif(1) + std::string(200, '\0'));
    std::string broken_jpeg = preview(1000, 750);
    std::fill(broken_jpeg.begin() + static_cast<std::ptrdiff_t>(broken_jpeg.size() / 2),
              broken_jpeg.end(), '\0');
    const auto broken = folder.write("broken.arw", raw_like_tiff({broken_jpeg}));
    for (const auto& path : {empty, broken}) {
        // Both modes end in the same kind of error, although they try the paths in a different
        // order.
        for (DecodeMode mode : {DecodeMode::Full, DecodeMode::Thumbnail}) {
            SCOPED_TRACE(path.filename().string());
            auto image = decode_image(path, mode, 256);
            ASSERT_FALSE(image.has_value());
            EXPECT_TRUE(starts_with(image.error(), "Cannot decode " + path.string() + ": "))
                << image.error();
        }
    }
}

// The preview has the sensor's size, so the size cannot tell which of the two was used. The
// colours do: flat grey for the sensor data, quadrants for the preview.
TEST(RawDispatch, LibRawDecodesFullSizeFirstAndPreviewsServeThumbnails) {
    TempFolder folder;
    const auto path = folder.write("a.dng", linear_dng(64, 48, preview(64, 48)));
    auto full = decode_image(path, DecodeMode::Full, 0);
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->width, 64u);
    EXPECT_EQ(full->height, 48u);
    EXPECT_FALSE(full->reduced);
    // The sensor data is flat grey: the picture is LibRaw's, not the coloured preview.
    const Rgba centre = pixel_at(*full, 16, 12);
    // The differences between neighbouring channels are added up; a grey pixel keeps the sum near
    // 0. The pixel lies in the middle of the top left quadrant, away from the borders where the
    // preview's colours meet.
    EXPECT_LE(std::abs(centre.r - centre.g) + std::abs(centre.g - centre.b), 12);

    // The preview reaches the sensor's size and is not scaled: not reduced.
    auto thumbnail = decode_image(path, DecodeMode::Thumbnail, 64);
    ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error();
    EXPECT_TRUE(quadrants_match(*thumbnail, quadrants_after(1), 8));
    EXPECT_FALSE(thumbnail->reduced);
}

// With no preview to serve the request, the sensor picture is scaled instead: 48 * 16 / 64 = 12.
// This time the result is smaller than the sensor and so marked as reduced.
TEST(RawDispatch, WithoutPreviewsLibRawMakesTheThumbnail) {
    TempFolder folder;
    const auto path = folder.write("a.dng", linear_dng(64, 48));
    auto thumbnail = decode_image(path, DecodeMode::Thumbnail, 16);
    ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error();
    EXPECT_EQ(thumbnail->width, 16u);
    EXPECT_EQ(thumbnail->height, 12u);
    EXPECT_TRUE(thumbnail->reduced);
}

// The preview fits the request of 32 without scaling, but the sensor has 64 pixels. The mark tells
// that more detail can be had from the file, not that something was scaled.
TEST(RawDispatch, APreviewSmallerThanTheSensorIsReduced) {
    TempFolder folder;
    const auto path = folder.write("a.dng", linear_dng(64, 48, preview(32, 24)));
    auto thumbnail = decode_image(path, DecodeMode::Thumbnail, 32);
    ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error();
    EXPECT_EQ(thumbnail->width, 32u);
    EXPECT_TRUE(quadrants_match(*thumbnail, quadrants_after(1), 8));
    EXPECT_TRUE(thumbnail->reduced);
}

TEST(Dispatch, ContentDecidesWhenTheExtensionIsWrong) {
    TempFolder folder;
    const DecodedImage source = quadrants(64, 48);
    const auto png_as_jpeg = folder.write("png.jpg", png_file(source, PngKind::rgb8));
    const auto jpeg_as_png = folder.write("jpeg.png", jpeg_file(source, JpegKind::s444));
    for (const auto& path : {png_as_jpeg, jpeg_as_png}) {
        for (DecodeMode mode : {DecodeMode::Full, DecodeMode::Thumbnail}) {
            SCOPED_TRACE(path.filename().string());
            auto image = decode_image(path, mode, 32);
            ASSERT_TRUE(image.has_value()) << image.error();
            EXPECT_TRUE(quadrants_match(*image, quadrants_after(1), 8));
        }
    }
}

TEST(Dispatch, HeifFamilyFilesGoThroughTheSystemCodecsAlone) {
    TempFolder folder;
    // The image library would decode this PNG; a .heic file never reaches it.
    const auto path = folder.write("a.heic", png_file(quadrants(64, 48), PngKind::rgb8));
    auto image = decode_image(path, DecodeMode::Thumbnail, 32);
    ASSERT_FALSE(image.has_value());
    EXPECT_TRUE(starts_with(image.error(), "Cannot decode " + path.string() + ": "))
        << image.error();
}

// The limit of 16 turns 64 x 48 into 16 x 12 even in Full mode, and it wins over the 32 asked for
// by the thumbnail. Only the thumbnail counts as reduced.
TEST(Dispatch, PicturesAboveTheTextureLimitShrinkWithoutBeingMarkedReduced) {
    TempFolder folder;
    const auto path = folder.write("a.png", png_file(quadrants(64, 48), PngKind::rgb8));
    set_max_texture_side(16);
    auto full = decode_image(path, DecodeMode::Full, 0);
    auto thumbnail = decode_image(path, DecodeMode::Thumbnail, 32);
    // The limit outlives this test, so it is put back before the first ASSERT, which would leave
    // the function on failure and let the limit affect later tests.
    set_max_texture_side(0);
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->width, 16u);
    EXPECT_EQ(full->height, 12u);
    EXPECT_FALSE(full->reduced);
    // PNG is lossless, and a scale of 4 puts the quadrant borders, at 32 and 24, between whole
    // blocks of pixels, so no tolerance is needed.
    EXPECT_TRUE(quadrants_match(*full, quadrants_after(1), 0));
    ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error();
    EXPECT_EQ(thumbnail->width, 16u);
    EXPECT_TRUE(thumbnail->reduced);
}

}  // namespace
}  // namespace kestrane
