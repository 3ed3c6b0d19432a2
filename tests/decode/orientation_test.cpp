// The EXIF orientation, applied once on every path that reads it, and never on top of the
// turns a HEIF file applies itself.
#include <gtest/gtest.h>

#include <functional>

#include "app/decoding.hpp"
#include "tests/decode/fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// `encode` turns a picture and an EXIF orientation into file bytes. `tolerance` goes to
// `quadrants_match`: 8 where the pixels pass through JPEG compression, 0 for the other formats.
struct OrientedCase {
    const char* name;
    const char* file_name;
    DecodeMode mode;
    std::function<std::string(const DecodedImage&, std::uint32_t)> encode;
    int tolerance;
};

TEST(Orientation, EveryPathTurnsThePictureAsItsFileSays) {
    const OrientedCase cases[] = {
        {"jpeg, image library", "a.jpg", DecodeMode::Full,
         [](auto& p, auto o) { return jpeg_with_orientation(jpeg_file(p, JpegKind::s444), o); }, 8},
        {"jpeg, TurboJPEG thumbnail", "a.jpg", DecodeMode::Thumbnail,
         [](auto& p, auto o) { return jpeg_with_orientation(jpeg_file(p, JpegKind::s420), o); }, 8},
        {"png eXIf", "a.png", DecodeMode::Full,
         [](auto& p, auto o) { return png_with_orientation(png_file(p, PngKind::rgb8), o); }, 0},
        {"tiff", "a.tif", DecodeMode::Full,
         [](auto& p, auto o) { return tiff_file(p, 8, static_cast<std::uint16_t>(o)); }, 0},
        {"jxl header", "a.jxl", DecodeMode::Full,
         [](auto& p, auto o) { return jxl_file(p, true, o); }, 0},
        {"raw preview", "a.nef", DecodeMode::Thumbnail,
         [](auto& p, auto o) { return raw_like_tiff({jpeg_file(p, JpegKind::s444)}, o); }, 8},
    };
    TempFolder folder;
    const DecodedImage source = quadrants(64, 48);
    for (const OrientedCase& c : cases) {
        // EXIF defines the values 1 to 8: four rotations, each with and without mirroring.
        for (std::uint32_t orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
            const auto path = folder.write(c.file_name, c.encode(source, orientation));
            // 64 is the longer side of the source, so thumbnails are not scaled and the exact
            // sizes below hold in both modes.
            auto image = decode_image(path, c.mode, 64);
            ASSERT_TRUE(image.has_value()) << image.error();
            // Values 5 to 8 include a quarter turn, which makes 64 x 48 into 48 x 64.
            const bool swapped = orientation >= 5;
            EXPECT_EQ(image->width, swapped ? 48u : 64u);
            EXPECT_EQ(image->height, swapped ? 64u : 48u);
            // Size alone cannot tell 1 from 3 or 6 from 8; only the places of the quadrants show
            // the actual turn.
            EXPECT_TRUE(quadrants_match(*image, quadrants_after(orientation), c.tolerance));
        }
    }
}

TEST(Orientation, HeifFilesAreTurnedByTheirOwnTransformsOnly) {
    TempFolder folder;
    const DecodedImage source = quadrants(64, 48);
    // These four are the pure rotations, which is all that irot can express. Applying both the
    // irot and the EXIF value would show: orientation 3 would end upright again, and 6 would
    // become a half turn with a width of 64.
    for (std::uint32_t orientation : {1u, 3u, 6u, 8u}) {
        SCOPED_TRACE(orientation);
        // Stored turned through irot, with an EXIF block that says the same.
        const std::string bytes =
            heif_file(source, false, static_cast<int>(orientation), orientation);
        if (bytes.empty()) {
            // The skip leaves the whole test, not just this orientation.
            GTEST_SKIP() << "libheif has no HEVC encoder here";
        }
        const auto path = folder.write("a.heic", bytes);
        for (DecodeMode mode : {DecodeMode::Full, DecodeMode::Thumbnail}) {
            auto image = decode_image(path, mode, 64);
            ASSERT_TRUE(image.has_value()) << image.error();
            // Of the values tried, 6 and 8 swap the sides.
            EXPECT_EQ(image->width, orientation >= 5 ? 48u : 64u);
            EXPECT_TRUE(quadrants_match(*image, quadrants_after(orientation), 12));
        }
    }
}

}  // namespace
}  // namespace kestrane
