/*
 * Tests quarter turns of pixels on a bare grid, on PNG files and on BMP files. The PNG cases go
 * from a PngSource through write_png to turn_png, and the result is read back and compared with
 * the source pixels by position, or with the chunks read before the turn. numbered supplies the
 * samples, and some_time is the clock value handed to turn_png, so results do not depend on when
 * the tests run. BMP files are written out by hand or made by encode_bmp, and read back through
 * decode_bmp.
 */
#include "app/pixel_turn.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "app/bmp.hpp"
#include "tests/rotation/png_files.hpp"

namespace kestrane {
namespace {

using testing::PngContent;
using testing::PngSource;

constexpr std::time_t some_time = 1700000000;  // 2023-11-14 22:13:20 UTC

// Pixel values that differ from pixel to pixel, so every misplaced pixel shows.
Bytes numbered(std::size_t count, std::uint8_t start = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Steps of 7 modulo 256 repeat a value after 256 bytes and not before, since 7 and 256
        // share no factor. A longer buffer would hold equal bytes and could hide a misplaced
        // pixel.
        bytes[i] = static_cast<std::uint8_t>(start + i * 7);
    }
    return bytes;
}

// Checks that `turned` is `source` turned a quarter clockwise (or counter-clockwise).
void expect_turned(const PngContent& source, const PngContent& turned, bool right,
                   std::size_t pixel_size) {
    // Both row buffers have to be packed without padding and use pixel_size bytes a pixel, because
    // the offsets below come from the width alone. A failed ASSERT leaves this helper, and the
    // calling test goes on.
    ASSERT_EQ(turned.width, source.height);
    ASSERT_EQ(turned.height, source.width);
    const std::uint32_t w = source.width;
    const std::uint32_t h = source.height;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // On a right turn the top row becomes the right-hand column; on a left turn it becomes
            // the left-hand column, read upwards. In a 5 x 3 image pixel (1, 0) goes to (2, 1) on
            // a right turn and to (0, 3) on a left one.
            const std::uint32_t tx = right ? h - 1 - y : y;
            const std::uint32_t ty = right ? x : w - 1 - x;
            // The turned image is h pixels wide, so its rows are h pixels apart, not w.
            ASSERT_EQ(std::memcmp(&source.rows[(y * w + x) * pixel_size],
                                  &turned.rows[(ty * h + tx) * pixel_size], pixel_size),
                      0)
                << "pixel " << x << "," << y;
        }
    }
}

TEST(PixelTurn, TurnGridFollowsTheOrientationSteps) {
    // 3 x 2, one byte per pixel:  1 2 3
    //                             4 5 6
    const PixelGrid grid{3, 2, 1, {1, 2, 3, 4, 5, 6}};
    struct Case {
        bool mirrored;
        int turns;
        std::uint32_t width;
        Bytes expected;
    };
    // The mirror comes first and the clockwise turns after it. For {true, 1} the rows become 3 2 1
    // and 6 5 4, and the left column read upwards then puts 6 3 on top. Turning first and
    // mirroring afterwards would put 1 4 there.
    const Case cases[] = {
        {false, 0, 3, {1, 2, 3, 4, 5, 6}}, {false, 1, 2, {4, 1, 5, 2, 6, 3}},  // clockwise
        {false, 2, 3, {6, 5, 4, 3, 2, 1}}, {false, 3, 2, {3, 6, 2, 5, 1, 4}},  // counter-clockwise
        {true, 0, 3, {3, 2, 1, 6, 5, 4}},  {true, 1, 2, {6, 3, 5, 2, 4, 1}},   // transverse
        {true, 3, 2, {1, 4, 2, 5, 3, 6}},                                      // transpose
    };
    for (const Case& c : cases) {
        const PixelGrid turned = turn_grid(grid, c.mirrored, c.turns);
        EXPECT_EQ(turned.width, c.width);
        EXPECT_EQ(turned.samples, c.expected) << c.mirrored << " " << c.turns;
    }
}

TEST(PixelTurn, PngOfEveryColourTypeTurnsBothWaysWithExactPixels) {
    struct Case {
        const char* name;
        PngSource source;
        int colour_type;  // after the turn
        int bit_depth;
        // Bytes per pixel once expanded: 16-bit RGBA has 4 channels of 2 bytes, so 8, and 5 x 3
        // pixels take the 120 bytes given.
        std::size_t pixel_size;
    };
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // Palette and sub-byte grey images come back expanded, so their expected type or depth differs
    // from the source. In the 1-bit case a row of 5 pixels fits in one byte: 0b10110000 is 1 0 1 1
    // 0. In the 2-bit case a row needs 10 bits and so two bytes: 0x1B 0x00 is 0 1 2 3 0. The
    // transparency list covers the first two colours, and PNG treats the rest as opaque.
    const Case cases[] = {
        {"RGB 8-bit", {5, 3, PNG_COLOR_TYPE_RGB, 8, false, numbered(45)}, PNG_COLOR_TYPE_RGB, 8, 3},
        {"RGBA 8-bit",
         {5, 3, PNG_COLOR_TYPE_RGBA, 8, false, numbered(60)},
         PNG_COLOR_TYPE_RGBA,
         8,
         4},
        {"RGB 16-bit",
         {5, 3, PNG_COLOR_TYPE_RGB, 16, false, numbered(90)},
         PNG_COLOR_TYPE_RGB,
         16,
         6},
        {"RGBA 16-bit",
         {5, 3, PNG_COLOR_TYPE_RGBA, 16, false, numbered(120)},
         PNG_COLOR_TYPE_RGBA,
         16,
         8},
        {"grey 8-bit",
         {5, 3, PNG_COLOR_TYPE_GRAY, 8, false, numbered(15)},
         PNG_COLOR_TYPE_GRAY,
         8,
         1},
        {"grey 16-bit",
         {5, 3, PNG_COLOR_TYPE_GRAY, 16, false, numbered(30)},
         PNG_COLOR_TYPE_GRAY,
         16,
         2},
        {"grey with alpha",
         {5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, numbered(30)},
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8,
         2},
        {"grey 1-bit",
         {5, 3, PNG_COLOR_TYPE_GRAY, 1, false, {0b10110000, 0b01001000, 0b11100000}},
         PNG_COLOR_TYPE_GRAY,
         8,
         1},
        {"palette",
         {5,
          3,
          PNG_COLOR_TYPE_PALETTE,
          8,
          false,
          {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2},
          palette},
         PNG_COLOR_TYPE_RGB,
         8,
         3},
        {"palette with transparency",
         {5,
          3,
          PNG_COLOR_TYPE_PALETTE,
          2,
          false,
          {0x1B, 0x00, 0xE4, 0x40, 0x55, 0x00},
          palette,
          {0, 128}},
         PNG_COLOR_TYPE_RGBA,
         8,
         4},
        {"interlaced", {5, 3, PNG_COLOR_TYPE_RGB, 8, true, numbered(45)}, PNG_COLOR_TYPE_RGB, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes original = testing::write_png(c.source);
        ASSERT_FALSE(original.empty());
        // The reference is the original expanded to whole samples, the form the turned file is
        // expected to store. Palette indices could not be compared with RGB bytes.
        const auto expanded = testing::read_png_expanded(original);
        ASSERT_TRUE(expanded);
        for (bool right : {true, false}) {
            const auto turned = turn_png(original, right, some_time);
            ASSERT_TRUE(turned.has_value()) << turned.error();
            // Read without expansion, so that colour type and depth are those written in the file.
            const auto content = testing::read_png(*turned);
            ASSERT_TRUE(content);
            EXPECT_EQ(content->colour_type, c.colour_type);
            EXPECT_EQ(content->bit_depth, c.bit_depth);
            EXPECT_EQ(content->interlace, PNG_INTERLACE_NONE);
            expect_turned(*expanded, *content, right, c.pixel_size);
            // And back again: the very pixels the file started with.
            const auto back = turn_png(*turned, !right, some_time);
            ASSERT_TRUE(back.has_value()) << back.error();
            const auto again = testing::read_png(*back);
            ASSERT_TRUE(again);
            // The opposite turn restores the pixels but not the palette or packed form, hence the
            // comparison with the expanded rows.
            EXPECT_EQ(again->rows, expanded->rows);
        }
    }
}

// A TIFF structure holding Orientation and DateTime, little-endian.
Bytes exif_block(std::uint16_t orientation) {
    // The entries start at 10 and 22. The Orientation value is at 18, and its low byte is enough
    // for 1 to 8. DateTime is too long for the value field, which therefore holds its offset: 8 +
    // 2 + 2 * 12 + 4 = 38.
    Bytes tiff = {'I',
                  'I',
                  42,
                  0,
                  8,
                  0,
                  0,
                  0,
                  2,
                  0,
                  0x12,
                  0x01,
                  3,
                  0,
                  1,
                  0,
                  0,
                  0,
                  static_cast<std::uint8_t>(orientation),
                  0,
                  0,
                  0,
                  0x32,
                  0x01,
                  2,
                  0,
                  20,
                  0,
                  0,
                  0,
                  38,
                  0,
                  0,
                  0,  //
                  0,
                  0,
                  0,
                  0};
    // 19 characters and a closing zero make up the count of 20 in the DateTime entry.
    const std::string date = "2021:06:01 12:34:56";
    tiff.insert(tiff.end(), date.begin(), date.end());
    tiff.push_back(0);
    return tiff;
}

TEST(PixelTurn, PngKeepsItsChunksAndBakesTheExifOrientation) {
    const Bytes profile = [] {
        // A small RGB display profile: the 128-byte header, a table of one tag and its data.
        Bytes p(200, 0);
        // ICC numbers are big-endian, so a size below 256 goes in the last of its four bytes. It
        // has to match the length of the buffer.
        p[3] = 200;
        p[8] = 2;  // version 2
        const auto put = [&](std::size_t at, std::string_view text) {
            std::memcpy(&p[at], text.data(), text.size());
        };
        put(12, "mntrRGB XYZ ");
        put(36, "acsp");
        p[70] = 0xF6;  // illuminant D50
        p[71] = 0xD6;
        p[73] = 0x01;
        p[78] = 0xD3;
        p[79] = 0x2D;
        p[131] = 1;  // one tag: 'wtpt' at 144, 56 bytes
        put(132, "wtpt");
        // The tag data has to end inside the profile: 144 + 56 = 200. The loop below fills it with
        // bytes that vary by position, so a changed or shifted byte shows.
        p[139] = 144;
        p[143] = 56;
        for (std::size_t i = 144; i < p.size(); ++i) {
            p[i] = static_cast<std::uint8_t>(i * 37);
        }
        return p;
    }();
    Bytes exif = exif_block(6);
    PngSource source{4, 2, PNG_COLOR_TYPE_RGB, 8, false, numbered(24)};
    std::vector<png_text> texts(3);
    // png_text takes pointers to non-const characters, so the texts live in strings that can be
    // written to.
    std::string title = "Title", caption = "Harbour at dawn", author = "Author", name = "Ann",
                comment = "Comment", note = "Grüße";
    std::string none;
    texts[0] = {PNG_TEXT_COMPRESSION_NONE,
                title.data(),
                caption.data(),
                caption.size(),
                0,
                none.data(),
                none.data()};
    texts[1] = {PNG_TEXT_COMPRESSION_zTXt,
                author.data(),
                name.data(),
                name.size(),
                0,
                none.data(),
                none.data()};
    // For iTXt the length goes in itxt_length and text_length stays 0. It counts UTF-8 bytes, not
    // letters.
    texts[2] = {PNG_ITXT_COMPRESSION_NONE,
                comment.data(),
                note.data(),
                0,
                note.size(),
                none.data(),
                none.data()};
    png_time old_time{2001, 2, 3, 4, 5, 6};
    png_color_16 background{0, 1, 2, 3, 0};
    // write_png calls this while it builds the file. The captures are references, so the buffers
    // above have to outlive that call.
    source.chunks = [&](png_structp png, png_infop info) {
        png_set_iCCP(png, info, "Display", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                     static_cast<png_uint_32>(profile.size()));
        png_set_text(png, info, texts.data(), 3);
        png_set_gAMA_fixed(png, info, 45455);
        png_set_cHRM_fixed(png, info, 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
        png_set_pHYs(png, info, 2835, 5670, PNG_RESOLUTION_METER);
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
        png_set_tIME(png, info, &old_time);
        png_set_bKGD(png, info, &background);
    };
    const Bytes original = testing::write_png(source);
    const auto before = testing::read_png(original);
    ASSERT_TRUE(before);
    // libpng can drop a profile it does not accept. Without this check two missing profiles would
    // compare equal below.
    ASSERT_TRUE(before->profile);

    const auto turned = turn_png(original, true, some_time);
    ASSERT_TRUE(turned.has_value()) << turned.error();
    const auto after = testing::read_png(*turned);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->profile, before->profile);
    EXPECT_EQ(after->texts, before->texts);
    EXPECT_EQ(after->texts.size(), 3U);
    EXPECT_EQ(after->gamma, before->gamma);
    EXPECT_EQ(after->chromaticities, before->chromaticities);
    EXPECT_EQ(after->physical, (std::vector<png_uint_32>{5670, 2835, PNG_RESOLUTION_METER}));
    // The time of 2001 in the source has to give way to some_time, since tIME records the last
    // change to the image.
    ASSERT_TRUE(after->time);
    EXPECT_EQ(after->time->year, 2023);
    EXPECT_EQ(after->time->month, 11);
    EXPECT_EQ(after->time->day, 14);
    EXPECT_EQ(after->time->hour, 22);
    // The source had a bKGD chunk; the turned file is expected to have none.
    EXPECT_FALSE(after->has_background);
    // Orientation 6 (shown a quarter turn clockwise) and a turn right: the pixels turn twice
    // and the chunk says 1, with every other byte as it was.
    Bytes upright = exif;
    // Offset 18 is the low byte of the Orientation value laid out in exif_block.
    upright[18] = 1;
    EXPECT_EQ(after->exif, upright);
    EXPECT_EQ(after->width, 4U);
    EXPECT_EQ(after->height, 2U);
    // A half turn keeps the size and reverses the pixel order: of the 8 pixels, 0 comes from 7, 1
    // from 6 and so on, each moved as 3 bytes.
    Bytes half_turned(24);
    for (std::size_t pixel = 0; pixel < 8; ++pixel) {
        std::memcpy(&half_turned[pixel * 3], &before->rows[(7 - pixel) * 3], 3);
    }
    EXPECT_EQ(after->rows, half_turned);
}

TEST(PixelTurn, PngKeepsTheSrgbChunk) {
    PngSource source{2, 2, PNG_COLOR_TYPE_RGB, 8, false, numbered(12)};
    source.chunks = [](png_structp png, png_infop info) {
        // PNG advises against an sRGB chunk beside an iCCP one, so the intent is checked in a file
        // without a profile.
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    };
    const auto turned = turn_png(testing::write_png(source), false, some_time);
    ASSERT_TRUE(turned.has_value()) << turned.error();
    const auto after = testing::read_png(*turned);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->srgb_intent, PNG_sRGB_INTENT_PERCEPTUAL);
}

TEST(PixelTurn, RefusesAnimatedAndDamagedPngs) {
    PngSource source{2, 2, PNG_COLOR_TYPE_RGB, 8, false, numbered(12)};
    std::string key = "note", text = "acTL";
    // This image has a single frame. PNG_TEXT_COMPRESSION_NONE leaves the text uncompressed, so
    // the letters acTL stand in the file as they are, and the test expects that to be enough for
    // animated_png_text.
    png_text note{
        PNG_TEXT_COMPRESSION_NONE, key.data(), text.data(), text.size(), 0, nullptr, nullptr};
    source.chunks = [&](png_structp png, png_infop info) { png_set_text(png, info, &note, 1); };
    const auto animated = turn_png(testing::write_png(source), true, some_time);
    ASSERT_FALSE(animated.has_value());
    EXPECT_EQ(animated.error(), animated_png_text);

    const Bytes still = testing::write_png({2, 2, PNG_COLOR_TYPE_RGB, 8, false, numbered(12)});
    // The prefixes are empty, end after the 8-byte signature, end inside the IHDR checksum (bytes
    // 29 to 32), and stop one byte short of the end of the IDAT checksum, as IEND takes the last
    // 12 bytes.
    for (std::size_t length : {0UL, 8UL, 30UL, still.size() - 13}) {
        const Bytes prefix(still.begin(), still.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(turn_png(prefix, true, some_time).has_value()) << length;
    }
}

TEST(PixelTurn, BmpTurnsIntoTwentyFourOrThirtyTwoBits) {
    // A 3 x 2 palette BMP, stored top-down: it comes back 24-bit and bottom-up.
    const Bytes palette_bmp = {
        'B', 'M', 70, 0, 0,  0,  0,  0, 0,    0,    62,   0,    0, 0,        // file header
        40,  0,   0,  0, 3,  0,  0,  0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 8, 0,  // 3 x -2, 8 bits
        0,   0,   0,  0, 8,  0,  0,  0, 0,    0,    0,    0,    0, 0, 0, 0,
        2,   0,   0,  0, 0,  0,  0,  0,   // 2 colours
        10,  20,  30, 0, 40, 50, 60, 0,   // palette (BGR0)
        0,   1,   1,  0, 1,  0,  0,  0};  // rows
    const auto turned = turn_bmp(palette_bmp, true);
    ASSERT_TRUE(turned.has_value()) << turned.error();
    // Offset 14 starts the size of the info header and offset 28 the bits per pixel.
    EXPECT_EQ((*turned)[14], 40);
    EXPECT_EQ((*turned)[28], 24);
    const auto image = decode_bmp(*turned);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 2U);
    EXPECT_EQ(image->height, 3U);
    // Top row was a b b, bottom row b a a (a = 30,20,10, b = 60,50,40); clockwise the left
    // column becomes the top row, read from the bottom up.
    const Bytes a = {30, 20, 10}, b = {60, 50, 40};
    Bytes expected;
    // The left column gives b a, the middle one a b and the right one a b. decode_bmp returns RGB,
    // so the stored palette bytes 10 20 30 appear as 30 20 10.
    for (const Bytes* pixel : {&b, &a, &a, &b, &a, &b}) {
        expected.insert(expected.end(), pixel->begin(), pixel->end());
    }
    EXPECT_EQ(image->pixels, expected);

    // 24 bits, bottom-up, rows padded: 3 x 2 comes back 2 x 3.
    const auto rgb_file = encode_bmp(BmpImage{3, 2, false, numbered(18)});
    ASSERT_TRUE(rgb_file.has_value());
    const auto rgb_turned = turn_bmp(*rgb_file, false);
    ASSERT_TRUE(rgb_turned.has_value()) << rgb_turned.error();
    const auto rgb = decode_bmp(*rgb_turned);
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(rgb->width, 2U);
    const Bytes source = numbered(18);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 3; ++x) {  // counter-clockwise: (x, y) -> (y, W - 1 - x)
            // The new width is 2, so pixel (1, 0) lands in column 0 of row 1, at byte 6.
            EXPECT_EQ(std::memcmp(&rgb->pixels[((2 - x) * 2 + y) * 3], &source[(y * 3 + x) * 3], 3),
                      0);
        }
    }

    const BmpImage rgba{2, 1, true, {1, 2, 3, 4, 5, 6, 7, 8}};
    const auto alpha_file = encode_bmp(rgba);
    ASSERT_TRUE(alpha_file.has_value());
    const auto left = turn_bmp(*alpha_file, false);
    ASSERT_TRUE(left.has_value()) << left.error();
    // An image with alpha is expected to get a longer info header than the 40 bytes above.
    EXPECT_EQ((*left)[14], 108);
    const auto turned_alpha = decode_bmp(*left);
    ASSERT_TRUE(turned_alpha.has_value());
    EXPECT_TRUE(turned_alpha->has_alpha);
    // One row of two pixels becomes a column, and a left turn puts the right-hand pixel on top.
    EXPECT_EQ(turned_alpha->pixels, (Bytes{5, 6, 7, 8, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace kestrane
