/*
 * Builds small raw files byte by byte and checks which JPEG streams find_embedded_jpegs reports in
 * them, with offset, length and pixel size. The helpers write numbers and TIFF directories, and
 * jpeg_stream_headers supplies the streams. Streams are reached in two ways: by following the
 * file's own structures, and by scanning the bytes when those yield too little. The tests cover
 * both, then loops, floods of hits and lengths past the end. Offsets are computed by hand before
 * the bytes are joined, so a change to a layout must change its sums too.
 */
#include "app/embedded.hpp"

#include <gtest/gtest.h>

#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using namespace std::string_literals;

using testing::jpeg_stream_headers;

// The low byte comes first: 0x1234 gives 34 12. Higher bits are dropped, which le32 relies on when
// it splits its value into halves.
std::string le16(std::uint32_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
std::string le32(std::uint32_t value) {
    return le16(value & 0xFFFF) + le16(value >> 16);
}
// The high byte comes first, as the Fujifilm header needs: 100 gives 00 00 00 64.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
            static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

// Takes 12 bytes when written: two for the tag, two for the type, four each for count and value.
struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// A little-endian IFD whose values all sit in their entries.
std::string ifd(const std::vector<Entry>& entries, std::uint32_t next) {
    // The result is 2 + 12 * n + 4 bytes long, a sum the tests repeat to place what follows.
    std::string out = le16(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        // A 16-bit value may be written as 32 bits here because little-endian order puts it in the
        // first two bytes: 7 becomes 07 00 00 00.
        out += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
    }
    return out + le32(next);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_of(
    const std::vector<EmbeddedJpeg>& found) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (const EmbeddedJpeg& jpeg : found) {
        sizes.emplace_back(jpeg.width, jpeg.height);
    }
    return sizes;
}

// A TIFF-based RAW: IFD0 with a thumbnail (513/514) and a SubIFDs entry, a sub-IFD holding
// a JPEG-compressed strip, and an IFD chain that leads back to IFD0.
TEST(EmbeddedJpegs, TiffStructuresAndTheirLoops) {
    testing::TempFolder folder;
    const std::string thumbnail = jpeg_stream_headers(0xC0, 160, 120);
    const std::string preview = jpeg_stream_headers(0xC2, 1600, 1067);
    // IFD0 takes 2 + 48 + 4 = 54 bytes from offset 8, so the sub-IFD starts at 62. That one takes
    // 2 + 36 + 4 = 42, which puts the thumbnail at 104 and the preview right behind it.
    const std::uint32_t ifd0_at = 8, ifd0_size = 2 + 4 * 12 + 4;
    const std::uint32_t sub_at = ifd0_at + ifd0_size, sub_size = 2 + 3 * 12 + 4;
    const std::uint32_t thumbnail_at = sub_at + sub_size;
    const auto preview_at = static_cast<std::uint32_t>(thumbnail_at + thumbnail.size());
    // The s suffix keeps the NUL of the TIFF mark, which a plain literal would lose on conversion.
    // Both directories name themselves as the next one, so a walk that forgot where it had been
    // would not end.
    const std::string raw = "II*\0"s + le32(ifd0_at) +
                            ifd({{259, 3, 1, 1},
                                 {330, 4, 1, sub_at},
                                 {513, 4, 1, thumbnail_at},
                                 {514, 4, 1, static_cast<std::uint32_t>(thumbnail.size())}},
                                ifd0_at) +  // the chain loops back to IFD0
                            ifd({{259, 3, 1, 7},
                                 {273, 4, 1, preview_at},
                                 {279, 4, 1, static_cast<std::uint32_t>(preview.size())}},
                                sub_at) +
                            thumbnail + preview;
    const auto found = find_embedded_jpegs(folder.write("photo.dng", raw));
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(sizes_of(found),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{160, 120}, {1600, 1067}}));
    EXPECT_EQ(found[0].offset, thumbnail_at);
    EXPECT_EQ(found[0].length, thumbnail.size());
    EXPECT_EQ(found[1].offset, preview_at);
}

TEST(EmbeddedJpegs, FujifilmHeader) {
    testing::TempFolder folder;
    const std::string preview = jpeg_stream_headers(0xC0, 1600, 1067);
    // The mark is 16 bytes and the zeros are 68, so the offset lands at 84 and the length at 88.
    std::string raf = "FUJIFILMCCD-RAW " + std::string(68, '\0') + be32(100) +
                      be32(static_cast<std::uint32_t>(preview.size()));
    // The header is 92 bytes so far; 8 zeros bring the preview to the offset of 100 written in it.
    raf += std::string(100 - raf.size(), '\0') + preview;
    const auto found = find_embedded_jpegs(folder.write("photo.raf", raf));
    ASSERT_EQ(found.size(), 1U);
    EXPECT_EQ(found[0], (EmbeddedJpeg{100, preview.size(), 1600, 1067}));
}

// A small structured thumbnail makes the whole file be scanned; the scan meets it again and
// keeps one entry per offset, the one with the stated length.
TEST(EmbeddedJpegs, ScanFindsWhatTheStructuresMissed) {
    testing::TempFolder folder;
    const std::string thumbnail = jpeg_stream_headers(0xC0, 160, 120);
    const std::string hidden = jpeg_stream_headers(0xC1, 3000, 2000);
    // Header 8, then a directory of 2 + 24 + 4 bytes: the thumbnail starts at 38.
    const std::uint32_t thumbnail_at = 8 + 2 + 2 * 12 + 4;
    std::string raw =
        "II*\0"s + le32(8) +
        ifd({{513, 4, 1, thumbnail_at}, {514, 4, 1, static_cast<std::uint32_t>(thumbnail.size())}},
            0) +
        thumbnail;
    // A stream across the border of the first 4 MiB chunk, and one deep in the file.
    raw += std::string(4'194'304 - 1 - raw.size(), '\x55') + hidden;
    // Neither filler holds an FF byte, so the padding adds no false starts.
    raw += std::string(3'000'000, '\0') + jpeg_stream_headers(0xC0, 800, 600);
    raw += jpeg_stream_headers(0xC3, 9000, 6000);  // lossless: not measured
    const auto found = find_embedded_jpegs(folder.write("photo.nef", raw));
    ASSERT_EQ(found.size(), 3U);
    // Results go from small to large, not by offset: the 3000 x 2000 stream lies before the 800 x
    // 600 one in the file.
    EXPECT_EQ(sizes_of(found), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                   {160, 120}, {800, 600}, {3000, 2000}}));
    EXPECT_EQ(found[0].length, thumbnail.size()) << "the structured entry wins its offset";
    // The stream's FF is the last byte of the first chunk and its D8 the first of the next. A scan
    // that did not carry bytes over the border would miss it.
    EXPECT_EQ(found[2].offset, 4'194'303U);
}

TEST(EmbeddedJpegs, CraftedFilesStayBounded) {
    testing::TempFolder folder;
    // Half a million FF D8 FF hits, none of them a stream.
    std::string hits;
    // Joined together, each FF D8 but the last is followed by the FF of the next, which looks like
    // the start of a stream.
    for (int i = 0; i < 400'000; ++i) {
        hits += "\xFF\xD8";
    }
    EXPECT_TRUE(find_embedded_jpegs(folder.write("hits.cr2", hits)).empty());
    // Lossless tiles first do not use up the streams kept; tiny streams are capped.
    std::string tiles;
    // 300 is more than the 256 streams kept, so the real preview behind these tiles would be lost
    // if lossless ones counted.
    for (int i = 0; i < 300; ++i) {
        tiles += jpeg_stream_headers(0xC3, 256, 256);
    }
    tiles += jpeg_stream_headers(0xC0, 6000, 4000);
    const auto preview = find_embedded_jpegs(folder.write("tiles.arw", tiles));
    ASSERT_EQ(preview.size(), 1U);
    EXPECT_EQ(preview.back().width, 6000U);
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += jpeg_stream_headers(0xC0, 64, 48);
    }
    EXPECT_EQ(find_embedded_jpegs(folder.write("many.orf", many)).size(), 256U);
}

TEST(EmbeddedJpegs, StreamBounds) {
    testing::TempFolder folder;
    const std::string stream = jpeg_stream_headers(0xC0, 640, 480);
    // Ten bytes in front put the stream at offset 10 and leave offset 0 without a start mark.
    const std::string file = std::string(10, 'x') + stream;
    const auto path = folder.write("streams.bin", file);
    auto reader = platform::FileReader::open(path);
    ASSERT_TRUE(reader);
    const std::uint64_t size = file.size();
    EXPECT_EQ(jpeg_sof_size(*reader, size, 10, std::nullopt),
              (EmbeddedJpeg{10, std::nullopt, 640, 480}));
    EXPECT_EQ(jpeg_sof_size(*reader, size, 10, stream.size()),
              (EmbeddedJpeg{10, stream.size(), 640, 480}));
    EXPECT_FALSE(jpeg_sof_size(*reader, size, 10, stream.size() + 1)) << "runs past the end";
    // 10 + UINT64_MAX wraps round to 9, which would pass a plain comparison with the file size.
    EXPECT_FALSE(jpeg_sof_size(*reader, size, 10, UINT64_MAX)) << "overflowing end";
    EXPECT_FALSE(jpeg_sof_size(*reader, size, 10, 10)) << "too short for a frame header";
    EXPECT_FALSE(jpeg_sof_size(*reader, size, 0, std::nullopt)) << "no start of image";
    // An offset past the end must be refused before it is subtracted from the size, as the
    // unsigned result would be huge.
    EXPECT_FALSE(jpeg_sof_size(*reader, size, size + 5, std::nullopt));
    // A cut-off file and a missing one both give an empty list, not an error.
    EXPECT_TRUE(find_embedded_jpegs(folder.write("short.nef", stream.substr(0, 91))).empty());
    EXPECT_TRUE(find_embedded_jpegs(folder / "missing.nef").empty());
}

}  // namespace
}  // namespace kestrane
