/*
 * Builds small BMP files field by field and checks what the reader makes of them, what it refuses,
 * and what the writer produces. A BmpSpec holds the fields, build() lays them out as a file, and
 * decode_bmp() returns pixels with the top row first, which are compared with a known picture.
 * Since these files do not come from encode_bmp(), a mistake shared by reader and writer cannot
 * hide. The writer tests read single fields at fixed offsets and then decode the file again.
 */
#include "app/bmp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// BMP numbers are stored low byte first, so 0x1234 is appended as 0x34, 0x12. Anything above the
// low 16 bits is dropped by the casts.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The low half goes first: 0x01020304 becomes 04 03 02 01.
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A BMP file put together field by field, so that each test states the layout it checks.
struct BmpSpec {
    // Chooses the layout in build(): 12 gives the short core header, any other value the 40-byte
    // fields, filled up with zeros to this size. The value is written unchecked, which lets a test
    // ask for a header size that does not exist.
    std::uint32_t header_size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: top-down
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks = {};    // in the header (52+) or after a 40-byte one
    std::vector<std::uint32_t> palette = {};  // 0x00RRGGBB
    Bytes pixel_data = {};                    // exactly as stored
};

// Puts the parts in file order: file header, picture header, masks, palette, pixels. Nothing is
// checked for consistency, because the refusal tests need files that contradict themselves.
Bytes build(const BmpSpec& spec) {
    Bytes header;
    put32(header, spec.header_size);
    // The core header has 16-bit dimensions and no fields for compression or colour count, so
    // `compression` and `masks` are ignored here.
    if (spec.header_size == 12) {
        put16(header, static_cast<std::uint32_t>(spec.width));
        put16(header, static_cast<std::uint32_t>(spec.height));
        put16(header, 1);
        put16(header, spec.bits);
    } else {
        put32(header, static_cast<std::uint32_t>(spec.width));
        put32(header, static_cast<std::uint32_t>(spec.height));
        put16(header, 1);
        put16(header, spec.bits);
        put32(header, spec.compression);
        put32(header, static_cast<std::uint32_t>(spec.pixel_data.size()));
        put32(header, 2835);
        put32(header, 2835);
        // Stating the number of colours matters for a short palette: a zero here would mean the
        // full 256 entries at 8 bits.
        put32(header, static_cast<std::uint32_t>(spec.palette.size()));
        put32(header, 0);
        for (std::uint32_t mask : spec.masks) {
            put32(header, mask);
        }
        // This adds zeros up to the stated size but never cuts. A 40-byte header with three masks
        // is already 52 bytes long and keeps them; a 108-byte header with four masks grows from 56
        // to 108.
        header.resize(std::max<std::size_t>(header.size(), spec.header_size));
    }
    // Palette entries are stored blue, green, red, with a fourth byte that the core header's
    // palette does not have.
    for (std::uint32_t colour : spec.palette) {
        header.push_back(static_cast<std::uint8_t>(colour));
        header.push_back(static_cast<std::uint8_t>(colour >> 8));
        header.push_back(static_cast<std::uint8_t>(colour >> 16));
        if (spec.header_size != 12) {
            header.push_back(0);
        }
    }
    Bytes file = {'B', 'M'};
    put32(file, static_cast<std::uint32_t>(14 + header.size() + spec.pixel_data.size()));
    put32(file, 0);
    // The pixels start after the 14-byte file header and all of `header`, which by now includes
    // masks and palette. With a 40-byte header and six colours that is 14 + 40 + 24 = 78.
    put32(file, static_cast<std::uint32_t>(14 + header.size()));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), spec.pixel_data.begin(), spec.pixel_data.end());
    return file;
}

// The 3 x 2 picture every layout below stores, top row first.
const Bytes expected_rgb = {255, 0,   0,   0, 255, 0, 0,  0,  255,  //
                            255, 255, 255, 0, 0,   0, 10, 20, 30};

// The colours of the same picture in reading order, so the top row has the indices 0, 1, 2 and the
// bottom row 3, 4, 5. 0x0A141E is the pixel 10, 20, 30.
const std::vector<std::uint32_t> six_colours = {0xFF0000, 0x00FF00, 0x0000FF,
                                                0xFFFFFF, 0x000000, 0x0A141E};

TEST(BmpReader, DecodesEveryUncompressedLayoutToTheSamePicture) {
    struct Case {
        const char* name;
        BmpSpec spec;
    };
    // Three pixels take 9 bytes, and each row is filled with zeros to a multiple of four, here 12.
    // The bottom row comes first and each pixel is blue, green, red, so 10, 20, 30 is stored as
    // 30, 20, 10.
    const Bytes rows24_bottom_up = {255, 255, 255, 0, 0,   0, 30,  20, 10, 0, 0, 0,  //
                                    0,   0,   255, 0, 255, 0, 255, 0,  0,  0, 0, 0};
    Bytes rows24_top_down(rows24_bottom_up.begin() + 12, rows24_bottom_up.end());
    rows24_top_down.insert(rows24_top_down.end(), rows24_bottom_up.begin(),
                           rows24_bottom_up.begin() + 12);
    // RLE data comes as pairs of count and value. After a count of zero, 0 ends the row, 1 ends
    // the picture, and 3 or more starts a run of literal indices padded to an even number of
    // bytes. In the 4-bit case 1, 0x30 gives index 3, then 0, 3, 0x45, 0x00 gives 4, 5 and a 0
    // that lies beyond the third column and must be dropped.
    const Case cases[] = {
        {"24-bit bottom-up", {.width = 3, .height = 2, .pixel_data = rows24_bottom_up}},
        {"24-bit top-down", {.width = 3, .height = -2, .pixel_data = rows24_top_down}},
        {"24-bit core header",
         {.header_size = 12, .width = 3, .height = 2, .pixel_data = rows24_bottom_up}},
        {"8-bit palette",
         {.width = 3,
          .height = 2,
          .bits = 8,
          .palette = six_colours,
          .pixel_data = {3, 4, 5, 0, 0, 1, 2, 0}}},
        {"4-bit palette",
         {.width = 3,
          .height = 2,
          .bits = 4,
          .palette = six_colours,
          .pixel_data = {0x34, 0x50, 0, 0, 0x01, 0x20, 0, 0}}},
        {"4-bit RLE",
         {.width = 3,
          .height = 2,
          .bits = 4,
          .compression = 2,
          .palette = six_colours,
          .pixel_data = {1, 0x30, 0, 3, 0x45, 0x00, 0, 0, 2, 0x01, 1, 0x20, 0, 1}}},
        {"8-bit RLE",
         {.width = 3,
          .height = 2,
          .bits = 8,
          .compression = 1,
          .palette = six_colours,
          .pixel_data = {1, 3, 1, 4, 1, 5, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}}},
        {"16-bit 5-6-5 bit fields after the header",
         {.width = 3,
          .height = 2,
          .bits = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixel_data = {0xFF, 0xFF, 0, 0, 0x43, 0x08, 0, 0,  //
                         0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decode_bmp(build(c.spec));
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->width, 3U);
        EXPECT_EQ(image->height, 2U);
        EXPECT_FALSE(image->has_alpha);
        if (c.spec.bits == 16) {
            // Stored as 1, 2, 3 in five and six bits: scaled to the nearest 8-bit value.
            Bytes rgb = expected_rgb;
            // The last pixel is the word 0x0843, which holds red 1, green 2 and blue 3. Scaled, 1
            // * 255 / 31 is 8.2, 2 * 255 / 63 is 8.1 and 3 * 255 / 31 is 24.7, so blue becomes 25
            // where a plain shift would give 24.
            rgb[15] = 8;
            rgb[16] = 8;
            rgb[17] = 25;
            EXPECT_EQ(image->pixels, rgb);
        } else {
            EXPECT_EQ(image->pixels, expected_rgb);
        }
    }
}

TEST(BmpReader, ReadsAlphaOnlyWhereAMaskGivesIt) {
    const Bytes rows32 = {0,   0, 255, 128, 0, 255, 0, 255,  // bottom row: red, green
                          255, 0, 0,   0,   1, 2,   3, 64};  // top row: blue, (3,2,1)
    // The same pixels as the reader must return them: top row first, red before blue, alpha as
    // stored. The blue pixel has alpha 0 and must still keep its colour.
    const Bytes rgba_top = {0, 0, 255, 0, 3, 2, 1, 64, 255, 0, 0, 128, 0, 255, 0, 255};
    struct Case {
        const char* name;
        BmpSpec spec;
        bool alpha;
    };
    const std::vector<std::uint32_t> argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    auto spec = [&](std::uint32_t header_size, std::uint32_t compression,
                    std::vector<std::uint32_t> masks) {
        return BmpSpec{.header_size = header_size,
                       .width = 2,
                       .height = 2,
                       .bits = 32,
                       .compression = compression,
                       .masks = std::move(masks),
                       .pixel_data = rows32};
    };
    // V4 and V5 headers contain the masks. With the 40-byte header they follow it, and compression
    // 6 says that an alpha mask is among them.
    const Case cases[] = {
        {"V4 bit fields", spec(108, 3, argb), true},
        {"V5 bit fields", spec(124, 3, argb), true},
        {"info header, alpha bit fields", spec(40, 6, argb), true},
        {"plain 32-bit: the fourth byte is unused", spec(40, 0, {}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decode_bmp(build(c.spec));
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->has_alpha, c.alpha);
        if (c.alpha) {
            EXPECT_EQ(image->pixels, rgba_top);
        } else {
            // Without alpha a pixel has three bytes. The fourth stored byte is dropped even though
            // it is not zero in three of the four pixels.
            EXPECT_EQ(image->pixels, (Bytes{0, 0, 255, 3, 2, 1, 255, 0, 0, 0, 255, 0}));
        }
    }
}

TEST(BmpReader, RefusesDamagedFilesWithoutReadingPastThem) {
    // This file has 14 + 40 + 24 + 8 = 86 bytes, so prefixes of 0 to 84 bytes are tried below. A
    // prefix of 85 is left out because it lacks only the final padding byte.
    const Bytes good = build({.width = 3,
                              .height = 2,
                              .bits = 8,
                              .palette = six_colours,
                              .pixel_data = {3, 4, 5, 0, 0, 1, 2, 0}});
    // The last row may miss its padding; anything shorter is refused.
    for (std::size_t length = 0; length + 1 < good.size(); ++length) {
        // Each prefix is a vector of its own, so reading past its end cannot quietly find the rest
        // of the file.
        const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(decode_bmp(prefix).has_value()) << "prefix of " << length << " bytes";
    }
    struct Case {
        const char* name;
        BmpSpec spec;
    };
    // The first case is about arithmetic: its size in bytes is just under 2 to the power of 64,
    // too much even for a signed 64-bit number, so the size check must not wrap. The scattered
    // mask 0xF0F0 has a gap between its bits, and the last RLE case announces eight literal
    // indices but has only two.
    const Case cases[] = {
        {"dimensions far beyond the data",
         {.width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bits = 32, .pixel_data = Bytes(64)}},
        {"zero width", {.width = 0, .height = 2, .pixel_data = Bytes(16)}},
        {"unknown header size",
         {.header_size = 44, .width = 1, .height = 1, .pixel_data = Bytes(4)}},
        {"JPEG compression", {.width = 1, .height = 1, .compression = 4, .pixel_data = Bytes(4)}},
        {"bit depth 7", {.width = 1, .height = 1, .bits = 7, .pixel_data = Bytes(4)}},
        {"scattered mask bits",
         {.width = 1,
          .height = 1,
          .bits = 32,
          .compression = 3,
          .masks = {0xF0F0, 0xF00, 0xF},
          .pixel_data = Bytes(4)}},
        {"RLE stored top-down",
         {.width = 1,
          .height = -1,
          .bits = 8,
          .compression = 1,
          .palette = six_colours,
          .pixel_data = {1, 0, 0, 1}}},
        {"RLE absolute run past the end",
         {.width = 8,
          .height = 1,
          .bits = 8,
          .compression = 1,
          .palette = six_colours,
          .pixel_data = {0, 8, 1, 2}}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(decode_bmp(build(c.spec)).has_value()) << c.name;
    }
}

TEST(BmpReader, RefusesAPictureAboveTheMemoryLimitBeforeDecoding) {
    // RLE data can claim a huge picture in a few bytes.
    const Bytes file = build({.width = 60000,
                              .height = 60000,
                              .bits = 8,
                              .compression = 1,
                              .palette = six_colours,
                              .pixel_data = {0, 1}});
    // Three bytes for each of 60000 * 60000 pixels would be 10.8 billion bytes, far above the
    // limit of about one million passed here.
    EXPECT_FALSE(decode_bmp(file, 1 << 20).has_value());
    // Reading the header is not bound by that limit, so the size of a picture too large to decode
    // can still be found out.
    auto info = read_bmp_info(file);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 60000U);
    EXPECT_EQ(info->bits_per_pixel, 8);
}

// Reads four bytes, low byte first; the caller must make sure that they exist. The top byte is
// widened to unsigned before the shift, since as an int it could reach the sign bit.
std::uint32_t u32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

TEST(BmpWriter, WritesTwentyFourBitsWithTheInfoHeader) {
    const BmpImage image{3, 2, false, expected_rgb};
    auto file = encode_bmp(image);
    ASSERT_TRUE(file.has_value()) << file.error();
    // Two headers and two rows of 9 bytes, each padded to 12, make 78 bytes. The offsets below
    // count from the start of the file, so the picture header begins at 14 and the pixels at 54.
    ASSERT_EQ(file->size(), 14U + 40 + 2 * 12);
    EXPECT_EQ(u32(*file, 2), file->size());
    EXPECT_EQ(u32(*file, 10), 54U);
    EXPECT_EQ(u32(*file, 14), 40U);
    EXPECT_EQ(u32(*file, 22), 2U);  // positive height: bottom-up
    EXPECT_EQ((*file)[28], 24);
    EXPECT_EQ(u32(*file, 30), 0U);
    EXPECT_EQ(u32(*file, 38), 0U);  // resolution
    // Bottom row first, blue-green-red, padded with zero bytes.
    const Bytes first_row(file->begin() + 54, file->begin() + 66);
    EXPECT_EQ(first_row, (Bytes{255, 255, 255, 0, 0, 0, 30, 20, 10, 0, 0, 0}));
    auto back = decode_bmp(*file);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pixels, image.pixels);
    EXPECT_FALSE(back->has_alpha);
}

TEST(BmpWriter, WritesAlphaWithTheV4HeaderMasksAndSrgb) {
    const BmpImage image{1, 2, true, {1, 2, 3, 4, 5, 6, 7, 8}};
    auto file = encode_bmp(image);
    ASSERT_TRUE(file.has_value()) << file.error();
    // With four bytes a pixel a row is always a multiple of four, so there is no padding.
    ASSERT_EQ(file->size(), 14U + 108 + 2 * 4);
    EXPECT_EQ(u32(*file, 14), 108U);
    EXPECT_EQ((*file)[28], 32);
    EXPECT_EQ(u32(*file, 30), 3U);
    // The masks start 40 bytes into the picture header, at 14 + 40 = 54, in the order red, green,
    // blue, alpha. The colour space field follows them at 70.
    EXPECT_EQ(u32(*file, 54), 0x00FF0000U);
    EXPECT_EQ(u32(*file, 58), 0x0000FF00U);
    EXPECT_EQ(u32(*file, 62), 0x000000FFU);
    EXPECT_EQ(u32(*file, 66), 0xFF000000U);
    EXPECT_EQ(u32(*file, 70), 0x73524742U);
    auto back = decode_bmp(*file);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->has_alpha);
    EXPECT_EQ(back->pixels, image.pixels);
}

TEST(BmpWriter, RefusesPixelsThatDoNotMatchTheSize) {
    // A 2 x 2 picture without alpha needs 12 bytes, so this is one short. In the next line the
    // pixel count does match the size, and the picture must be refused for being empty.
    EXPECT_FALSE(encode_bmp(BmpImage{2, 2, false, Bytes(11)}).has_value());
    EXPECT_FALSE(encode_bmp(BmpImage{0, 0, false, {}}).has_value());
}

}  // namespace
}  // namespace kestrane
