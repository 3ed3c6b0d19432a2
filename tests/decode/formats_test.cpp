// Every supported format in both modes, from files made by the formats' own encoders.
#include <gtest/gtest.h>

#include <functional>

#include "app/decoding.hpp"
#include "tests/decode/fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// Both sides are multiples of 16, so the blocks of a 4:2:0 JPEG fit without padding, and halving
// gives a whole 32 x 24 thumbnail.
constexpr std::uint32_t source_width = 64;
constexpr std::uint32_t source_height = 48;

// Works on its own copy, so the caller's source stays coloured. The luma is finished before any
// channel is overwritten: (40, 200, 60) gives 136.2 and becomes 136 in all three. Alpha is left
// alone.
DecodedImage greyed(DecodedImage picture) {
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        const auto luma =
            static_cast<std::uint8_t>(0.299 * picture.rgba[i] + 0.587 * picture.rgba[i + 1] +
                                      0.114 * picture.rgba[i + 2] + 0.5);
        picture.rgba[i] = picture.rgba[i + 1] = picture.rgba[i + 2] = luma;
    }
    return picture;
}

// The mean difference of every sample, leaving out the colour of pixels the reference shows
// fully transparent (encoders may drop it), and whether the quadrant centres match.
struct Comparison {
    double mean = 0;
    int worst_centre = 0;
};

// Both pictures are indexed by the reference's size, so `decoded` must have the same dimensions,
// and the reference must not be empty or the mean divides by zero.
Comparison compare(const DecodedImage& decoded, const DecodedImage& reference) {
    Comparison result;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < reference.rgba.size(); i += 4) {
        const bool clear = reference.rgba[i + 3] == 0;
        // A transparent pixel adds one sample instead of four, and the count follows, so skipped
        // colours do not water down the mean. A 64 x 48 source with alpha gives 2304 * 4 + 768 =
        // 9984 samples.
        for (std::size_t c = clear ? 3 : 0; c < 4; ++c) {
            sum += std::abs(int{decoded.rgba[i + c]} - int{reference.rgba[i + c]});
            ++count;
        }
    }
    result.mean = sum / static_cast<double>(count);
    for (int q = 0; q < 4; ++q) {
        const std::uint32_t x = q % 2 == 0 ? reference.width / 4 : reference.width * 3 / 4;
        const std::uint32_t y = q < 2 ? reference.height / 4 : reference.height * 3 / 4;
        const Rgba got = pixel_at(decoded, x, y);
        const Rgba want = pixel_at(reference, x, y);
        // Alpha is compared for opaque pictures too, so a decoder that leaves it at anything but
        // 255 is caught.
        int worst = std::abs(got.a - want.a);
        if (want.a != 0) {
            worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g),
                              std::abs(got.b - want.b)});
        }
        result.worst_centre = std::max(result.worst_centre, worst);
    }
    return result;
}

// The cases below fill these fields by position, so their order matters. A case that stops early
// gets zero tolerances and must match exactly.
struct FormatCase {
    const char* name;
    const char* file_name;
    std::function<std::string(const DecodedImage&)> encode;
    // Chooses a source with alpha; formats that cannot store it leave this false and are compared
    // with an opaque picture.
    bool alpha = false;
    // Compares with the greyed source, for files that keep no colour.
    bool grey = false;
    double mean_tolerance = 0;  // 0: lossless
    int centre_tolerance = 0;
};

// Palette PNG and GIF can be exact because the source has just four colours, and 16-bit TIFF
// because its samples scale back without loss. The file names also vary the extension's spelling
// and case, as in a.JPG, a.jpe and a.jfif.
std::vector<FormatCase> format_cases() {
    return {
        {"jpeg 4:4:4", "a.jpg", [](auto& p) { return jpeg_file(p, JpegKind::s444); }, false, false,
         3, 6},
        {"jpeg 4:2:2", "a.jpeg", [](auto& p) { return jpeg_file(p, JpegKind::s422); }, false, false,
         4, 6},
        {"jpeg 4:2:0", "a.JPG", [](auto& p) { return jpeg_file(p, JpegKind::s420); }, false, false,
         4, 6},
        {"jpeg progressive", "a.jpe", [](auto& p) { return jpeg_file(p, JpegKind::progressive); },
         false, false, 4, 6},
        {"jpeg grey", "a.jfif", [](auto& p) { return jpeg_file(p, JpegKind::grey); }, false, true,
         3, 4},
        {"jpeg cmyk (Adobe)", "a.jpg", [](auto& p) { return jpeg_file(p, JpegKind::cmyk); }, false,
         false, 4, 8},
        {"png 8-bit", "a.png", [](auto& p) { return png_file(p, PngKind::rgb8); }},
        // Written linear by libpng's simplified writer: back to sRGB within a few levels.
        {"png 16-bit", "a.png", [](auto& p) { return png_file(p, PngKind::rgb16); }, false, false,
         2, 4},
        {"png palette", "a.png", [](auto& p) { return png_file(p, PngKind::palette); }},
        {"png alpha", "a.png", [](auto& p) { return png_file(p, PngKind::rgba8); }, true},
        {"png grey alpha", "a.png", [](auto& p) { return png_file(p, PngKind::grey_alpha); }, true,
         true, 0.5, 1},
        {"gif", "a.gif", [](auto& p) { return gif_file(p); }},
        {"gif interlaced", "a.gif", [](auto& p) { return gif_file(p, true); }},
        {"webp lossy", "a.webp", [](auto& p) { return webp_file(p, WebpKind::lossy); }, false,
         false, 4, 8},
        {"webp lossless", "a.webp", [](auto& p) { return webp_file(p, WebpKind::lossless); }, true},
        {"webp lossy alpha", "a.webp", [](auto& p) { return webp_file(p, WebpKind::lossy_alpha); },
         true, false, 4, 8},
        {"tiff 8-bit", "a.tif", [](auto& p) { return tiff_file(p, 8); }},
        {"tiff 16-bit", "a.tiff", [](auto& p) { return tiff_file(p, 16); }},
        {"tiff alpha", "a.tif", [](auto& p) { return tiff_file(p, 8, 1, true); }, true, false, 0.5,
         1},
        {"bmp 32-bit", "a.bmp", [](auto& p) { return bmp_file(p); }, true},
        {"bmp 24-bit", "a.bmp", [](auto& p) { return bmp_file(p, false); }},
        {"jxl lossless", "a.jxl", [](auto& p) { return jxl_file(p, true); }, true},
        {"jxl lossy", "a.jxl", [](auto& p) { return jxl_file(p, false); }, true, false, 3, 8},
        {"heic", "a.heic", [](auto& p) { return heif_file(p, false); }, false, false, 4, 10},
        {"avif", "a.avif", [](auto& p) { return heif_file(p, true); }, false, false, 4, 10},
    };
}

TEST(Formats, EveryFormatDecodesInBothModesToItsPixels) {
    TempFolder folder;
    for (const FormatCase& c : format_cases()) {
        SCOPED_TRACE(c.name);
        const DecodedImage source = quadrants(source_width, source_height, c.alpha);
        const std::string bytes = c.encode(source);
        // GTEST_SKIP would leave the whole test, so the loop prints its own note and goes on to
        // the next format.
        if (bytes.empty()) {
            std::cout << "[ SKIPPED  ] " << c.name << ": no encoder here\n";
            continue;
        }
        // Several cases share a name such as a.png in one folder, so each file is written just
        // before it is decoded.
        const auto path = folder.write(c.file_name, bytes);
        const DecodedImage reference = c.grey ? greyed(source) : source;

        auto full = decode_image(path, DecodeMode::Full, 0);
        // A failed ASSERT ends the test and the remaining formats do not run, while a failed
        // EXPECT lets them continue.
        ASSERT_TRUE(full.has_value()) << full.error();
        EXPECT_EQ(full->width, source_width);
        EXPECT_EQ(full->height, source_height);
        EXPECT_FALSE(full->reduced);
        // Checked before `compare`, which reads the decoded samples without a bounds check.
        ASSERT_EQ(full->rgba.size(), rgba_bytes(source_width, source_height));
        const Comparison whole = compare(*full, reference);
        EXPECT_LE(whole.mean, c.mean_tolerance);
        EXPECT_LE(whole.worst_centre, c.centre_tolerance);

        // The limit of 32 applies to the longer side: 64 becomes 32, and 48 shrinks in proportion
        // to 24.
        auto thumbnail = decode_image(path, DecodeMode::Thumbnail, 32);
        ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error();
        EXPECT_EQ(thumbnail->width, 32u);
        EXPECT_EQ(thumbnail->height, 24u);
        EXPECT_TRUE(thumbnail->reduced);
        // The expected thumbnail is made from the reference and not from the full decode, so
        // errors in the full decode cannot hide here. Only its centres are checked, with one extra
        // level allowed for rounding.
        const DecodedImage small = reduce_box(reference, {32, 24});
        // A box of 2 x 2 blends the pixels along the quadrant borders; the centres stay.
        EXPECT_LE(compare(*thumbnail, small).worst_centre, c.centre_tolerance + 1);

        // The limit equals the longer side, so there is nothing to shrink: even in Thumbnail mode
        // the picture keeps its size and must not be marked as reduced.
        auto unreduced = decode_image(path, DecodeMode::Thumbnail, 64);
        ASSERT_TRUE(unreduced.has_value()) << unreduced.error();
        EXPECT_EQ(unreduced->width, source_width);
        EXPECT_FALSE(unreduced->reduced);
    }
}

}  // namespace
}  // namespace kestrane
