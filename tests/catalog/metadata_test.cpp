/*
 * Checks how capture times and orientations are drawn from EXIF fields, and what read_metadata
 * finds in photo files. The first tests build Exif records in memory and need no file. Most later
 * ones assemble TIFF bytes, often wrap them in a container, and hand a ReadCase to
 * expect_metadata, which writes the file, reads it back and compares. The last test measures how
 * much a read takes through a counter of the whole process, so it samples that counter right
 * before and after the call.
 */
#include "app/metadata.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using testing::Endian;
using testing::TiffField;
using testing::TiffLayout;

// The count is passed apart from the bytes, so a case can state a count of 0 or one that disagrees
// with the value.
Exif exif_with(std::uint16_t tag, IfdContext context, std::uint16_t type, std::string value,
               std::uint32_t count) {
    Exif exif;
    exif.fields.push_back(ExifField{tag, context, type, count, ByteOrder::little,
                                    std::vector<std::uint8_t>(value.begin(), value.end())});
    return exif;
}

Exif exif_date(std::string_view text) {
    // An EXIF ASCII value ends in a NUL that its count includes: a 19-character date is stored as
    // 20 bytes with count 20.
    const std::string value = std::string(text) + '\0';
    return exif_with(exif_tag::date_time_original, IfdContext::exif, tiff_type::ascii, value,
                     static_cast<std::uint32_t>(value.size()));
}

// Parts out of range roll over instead of being refused. The zero date shows it downwards: month 0
// of year 0 is the December before, and day 0 of that is November 30, 32 days before 0000-01-01. A
// fraction or a UTC offset after the seconds changes nothing, while wrong separators, missing
// seconds, a letter among the digits or blanks give no time.
TEST(CaptureTime, DateTexts) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"2023:05:06 12:34:56", 1'683'376'496},
        {"1970:01:01 00:00:00", 0},
        {"1969:12:31 23:59:59", -1},
        {"2023:13:01 00:00:00", 1'704'067'200},  // 2024-01-01: no range checks
        {"2023:02:30 00:00:00", 1'677'715'200},  // 2023-03-02
        {"2023:05:06 24:00:00", 1'683'417'600},  // 2023-05-07
        {"0000:00:00 00:00:00", -62'169'984'000},
        {"2023:05:06 12:34:56.789", 1'683'376'496},
        {"2023:05:06 12:34:56 +02:00", 1'683'376'496},
        {"2023-05-06 12:34:56", std::nullopt},
        {"2023:05:06 12:34", std::nullopt},
        {"2023:05:06 12:3a:56", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(exif_capture_time(exif_date(c.text)), c.seconds);
    }
}

TEST(CaptureTime, DateTimeOnlyWhenTheOriginalIsMissing) {
    Exif both = exif_date("    :  :     :  :  ");
    const std::string date_time = "2020:01:02 03:04:05";
    both.fields.push_back(ExifField{exif_tag::date_time, IfdContext::primary, tiff_type::ascii, 20,
                                    ByteOrder::little,
                                    std::vector<std::uint8_t>(date_time.begin(), date_time.end())});
    EXPECT_EQ(exif_capture_time(both), std::nullopt) << "a blank original hides DateTime";
    // Drops the blank original, which was pushed first, so that DateTime is the only date left.
    both.fields.erase(both.fields.begin());
    EXPECT_EQ(exif_capture_time(both), 1'577'934'245);
    // A DateTimeOriginal in IFD0 is not the Exif sub-IFD's field.
    Exif misplaced = exif_with(exif_tag::date_time_original, IfdContext::primary, tiff_type::ascii,
                               date_time, 20);
    EXPECT_EQ(exif_capture_time(misplaced), std::nullopt);
    // Tag and directory are right here; the type UNDEFINED instead of ASCII is enough to reject
    // the date.
    EXPECT_EQ(exif_capture_time(exif_with(exif_tag::date_time_original, IfdContext::exif,
                                          tiff_type::undefined, date_time, 20)),
              std::nullopt);
}

// The bytes are little-endian: 06 00 01 00 as a LONG is 0x10006 and comes back whole, not cut to
// the 6 in its low half. Of several SHORT values the first counts. An ASCII type or a count of 0
// falls back to 1, but a 9 is passed on, so is_quarter_turn must say no to it.
TEST(Orientation, FieldTypesAndValues) {
    const struct {
        std::uint16_t type;
        std::string bytes;
        std::uint32_t count;
        std::uint32_t expected;
        bool quarter_turn;
    } cases[] = {
        {tiff_type::short_, std::string("\x06\x00", 2), 1, 6, true},
        {tiff_type::short_, std::string("\x08\x00\x01\x00", 4), 2, 8, true},
        {tiff_type::short_, std::string("\x03\x00", 2), 1, 3, false},
        {tiff_type::short_, std::string("\x09\x00", 2), 1, 9, false},
        {tiff_type::byte, "\x05", 1, 5, true},
        {tiff_type::long_, std::string("\x06\x00\x01\x00", 4), 1, 0x10006, false},
        {tiff_type::ascii, std::string("6\0", 2), 2, 1, false},
        {tiff_type::short_, "", 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const Exif exif =
            exif_with(exif_tag::orientation, IfdContext::primary, c.type, c.bytes, c.count);
        EXPECT_EQ(exif_orientation(exif), c.expected);
        EXPECT_EQ(is_quarter_turn(exif_orientation(exif)), c.quarter_turn);
    }
    EXPECT_EQ(exif_orientation(Exif{}), 1U);
}

std::string simple_tiff(Endian endian, std::uint32_t orientation, std::string_view date) {
    TiffLayout layout;
    layout.endian = endian;
    // These 640 × 480 tags differ from the size of each JPEG that carries the block, so a frame
    // size taken from them instead of the JPEG's frame header would fail the comparison.
    layout.ifd0 = {TiffField::longs(0x0100, {640}), TiffField::longs(0x0101, {480}),
                   TiffField::shorts(0x0112, {orientation})};
    layout.exif = {TiffField::ascii(0x9003, date)};
    return make_tiff(layout);
}

struct ReadCase {
    const char* label;
    std::string file;
    std::uint32_t orientation;  // 0: no EXIF expected
    std::optional<std::int64_t> capture_time;
    std::optional<FrameSize> frame;
};

// A failed ASSERT leaves only this helper, so the caller's loop goes on with its next case. The
// two ASSERTs also guard the optionals that are dereferenced after them.
void expect_metadata(const testing::TempFolder& folder, const ReadCase& c) {
    SCOPED_TRACE(c.label);
    const auto path = folder.write(c.label, c.file);
    const PhotoMetadata metadata = read_metadata(path);
    ASSERT_EQ(metadata.exif.has_value(), c.orientation != 0);
    if (metadata.exif) {
        EXPECT_EQ(exif_orientation(*metadata.exif), c.orientation);
        EXPECT_EQ(exif_capture_time(*metadata.exif), c.capture_time);
    }
    ASSERT_EQ(metadata.frame_size.has_value(), c.frame.has_value());
    if (c.frame) {
        EXPECT_EQ(metadata.frame_size->width, c.frame->width);
        EXPECT_EQ(metadata.frame_size->height, c.frame->height);
    }
}

constexpr std::int64_t may_6 = 1'683'376'496;  // 2023:05:06 12:34:56

TEST(ReadMetadata, Containers) {
    testing::TempFolder folder;
    const std::string le = simple_tiff(Endian::little, 6, "2023:05:06 12:34:56");
    const std::string be = simple_tiff(Endian::big, 8, "2023:05:06 12:34:56");
    const std::string jpeg = testing::encode_jpeg(64, 48);
    TiffLayout empty_field;  // a field of no values at all beside the orientation
    empty_field.ifd0 = {TiffField::undefined(0x9286, ""), TiffField::shorts(0x0112, {6})};
    std::string orf = le, rw2 = le;
    // Only the first four bytes change, so the IFD offset in bytes 4 to 7 stays valid. The RW2
    // signature ends in a NUL, hence the std::string with an explicit length.
    orf.replace(0, 4, "IIRO");
    rw2.replace(0, 4, std::string("IIU\0", 4));
    const ReadCase cases[] = {
        {"le.jpg", testing::with_exif_segment(jpeg, le), 6, may_6, FrameSize{64, 48}},
        {"be.jpg", testing::with_exif_segment(jpeg, be), 8, may_6, FrameSize{64, 48}},
        {"plain.jpg", jpeg, 0, {}, FrameSize{64, 48}},
        {"le.tif", le, 6, may_6, {}},
        {"be.tif", be, 8, may_6, {}},
        {"olympus.orf", orf, 6, may_6, {}},
        {"panasonic.rw2", rw2, 6, may_6, {}},
        {"empty_field.tif", make_tiff(empty_field), 6, {}, {}},
        {"exif.png", testing::encode_png(30, 20, be), 8, may_6, {}},
        {"plain.png", testing::encode_png(30, 20), 0, {}, {}},
        {"exif.webp", testing::encode_webp(30, 20, le), 6, may_6, {}},
        {"plain.gif", std::string("GIF89a\x1E\0\x14\0\0\0\0;", 14), 0, {}, {}},
        {"plain.bmp", std::string("BM") + std::string(60, '\0'), 0, {}, {}},
        {"empty.jpg", "", 0, {}, {}},
        {"one.jpg", "\xFF", 0, {}, {}},
        {"named.jpg", le, 6, may_6, {}},  // the content, not the name, chooses the route
    };
    for (const ReadCase& c : cases) {
        expect_metadata(folder, c);
    }
    const PhotoMetadata missing = read_metadata(folder / "missing.jpg");
    EXPECT_FALSE(missing.exif || missing.frame_size);
    // Something put in a photo's place that a reader would wait on forever.
    const auto fifo = folder / "fifo.jpg";
    // Without a pipe the path would merely be missing, which also gives an empty result, and the
    // checks below would pass without testing anything.
    ASSERT_EQ(std::system(("mkfifo '" + fifo.string() + "'").c_str()), 0);
    const PhotoMetadata waiting = read_metadata(fifo);
    EXPECT_FALSE(waiting.exif || waiting.frame_size);
}

TEST(ReadMetadata, HeifExifItem) {
    testing::TempFolder folder;
    const std::string heic =
        testing::encode_heif(64, 32, simple_tiff(Endian::big, 6, "2023:05:06 12:34:56"));
    if (heic.empty()) {
        GTEST_SKIP() << "no HEVC encoder here";
    }
    expect_metadata(folder, {"photo.heic", heic, 6, may_6, {}});
}

// Baseline (0xC0), extended sequential (0xC1) and progressive (0xC2) frames report their size;
// lossless (0xC3) and arithmetic-coded (0xC9) ones do not. 16'384 × 8'192 is still accepted, one
// more column is not, and a width of 0 gives no size.
TEST(ReadMetadata, FrameHeaders) {
    testing::TempFolder folder;
    const ReadCase cases[] = {
        {"limit.jpg",
         testing::jpeg_stream_headers(0xC0, 16'384, 8'192),
         0,
         {},
         FrameSize{16'384, 8'192}},
        {"over.jpg", testing::jpeg_stream_headers(0xC0, 16'385, 8'192), 0, {}, {}},
        {"zero.jpg", testing::jpeg_stream_headers(0xC0, 0, 100), 0, {}, {}},
        {"progressive.jpg",
         testing::jpeg_stream_headers(0xC2, 300, 200),
         0,
         {},
         FrameSize{300, 200}},
        {"extended.jpg", testing::jpeg_stream_headers(0xC1, 300, 200), 0, {}, FrameSize{300, 200}},
        {"lossless.jpg", testing::jpeg_stream_headers(0xC3, 300, 200), 0, {}, {}},
        {"arithmetic.jpg", testing::jpeg_stream_headers(0xC9, 300, 200), 0, {}, {}},
    };
    for (const ReadCase& c : cases) {
        expect_metadata(folder, c);
    }
}

TEST(ReadMetadata, SegmentsBeyondTheFirstPrefix) {
    testing::TempFolder folder;
    const std::string tiff = simple_tiff(Endian::little, 3, "2023:05:06 12:34:56");
    const std::string jpeg = testing::encode_jpeg(40, 30);
    // A 60 KiB EXIF block and a 10 KiB profile push the frame header past 64 KiB.
    std::string padded_tiff = tiff + std::string(60 * 1024 - tiff.size(), '\0');
    const std::string profile = testing::jpeg_segment(0xE2, std::string(10 * 1024, 'p'));
    std::string big = testing::with_exif_segment(jpeg, padded_tiff);
    // Inserts right behind the APP1 segment: 2 bytes of SOI, 4 of marker and length, 6 of Exif
    // signature and 61'440 of TIFF make offset 61'452. The profile's 10'244 bytes then move the
    // rest to 71'696, past 65'536.
    big.insert(2 + 4 + 6 + padded_tiff.size(), profile);
    expect_metadata(folder, {"frame_late.jpg", big, 3, may_6, FrameSize{40, 30}});
    // The APP1 segment itself begins past 64 KiB, behind two profile segments.
    std::string late = std::string(jpeg.substr(0, 2)) +
                       testing::jpeg_segment(0xE2, std::string(65'000, 'p')) +
                       testing::jpeg_segment(0xE2, std::string(10'000, 'q')) +
                       testing::with_exif_segment(jpeg, tiff).substr(2);
    // After the SOI the two profiles take 65'004 and 10'004 bytes, so APP1 starts at offset
    // 75'010. The substr(2) drops the inner SOI, which may stand only at the start.
    expect_metadata(folder, {"exif_late.jpg", late, 3, may_6, FrameSize{40, 30}});
}

// One bad structure discards the whole block: looping.tif and absurd.tif hold a readable
// Orientation 6, yet no EXIF is expected. The JPEG around a damaged block is still measured, as
// truncated.jpg shows.
TEST(ReadMetadata, DamagedStructuresGiveNoExif) {
    testing::TempFolder folder;
    const std::string tiff = simple_tiff(Endian::big, 6, "2023:05:06 12:34:56");
    TiffLayout looping;
    // Tag 0x8769 points to the Exif sub-IFD. Offset 8, right after the TIFF header, is where IFD0
    // itself begins, so the pointer leads back to the directory being read.
    looping.ifd0 = {TiffField::shorts(0x0112, {6}), TiffField::longs(0x8769, {8})};
    TiffLayout absurd;
    absurd.ifd0 = {TiffField::shorts(0x0112, {6}), TiffField::longs(0x0111, {8})};
    // A reader that reserved memory by the stated count, 4'294'967'295 values of 4 bytes, would
    // ask for far more than this tiny file can hold.
    absurd.ifd0[1].count_override = 0xFFFFFFFF;  // 16 GiB of strip offsets
    TiffLayout past_end;
    past_end.ifd0 = {TiffField::shorts(0x0112, {6}), TiffField::ascii(0x0132, "x")};
    std::string past_end_file = make_tiff(past_end);
    // Changes the low byte of the little-endian offset from 8 to 0x70, which is 112, while a
    // directory of two entries at 8 ends at 8 + 2 + 24 + 4 = 38.
    past_end_file[4] = '\x70';  // IFD0 beyond the end
    const std::string jpeg = testing::encode_jpeg(16, 16);
    const ReadCase cases[] = {
        {"truncated.tif", tiff.substr(0, tiff.size() - 8), 0, {}, {}},
        {"looping.tif", make_tiff(looping), 0, {}, {}},
        {"absurd.tif", make_tiff(absurd), 0, {}, {}},
        {"past_end.tif", past_end_file, 0, {}, {}},
        {"header_only.tif", tiff.substr(0, 6), 0, {}, {}},
        {"truncated.jpg",
         testing::with_exif_segment(jpeg, tiff.substr(0, 40)),
         0,
         {},
         FrameSize{16, 16}},
        {"truncated_file.jpg", testing::with_exif_segment(jpeg, tiff).substr(0, 30), 0, {}, {}},
    };
    for (const ReadCase& c : cases) {
        expect_metadata(folder, c);
    }
}

// Bytes this process has read through system calls so far.
std::uint64_t bytes_read_by_process() {
    // Linux lists one name and value per line here. rchar counts what read calls returned, from
    // disk or page cache alike, so a file that is already cached still counts.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

TEST(ReadMetadata, LargeTiffFilesAreNeverReadWhole) {
    testing::TempFolder folder;
    // EXIF in the first 64 KiB of a 30 MiB file: nothing past the first prefix is read.
    const auto early =
        folder.write("early.tif", simple_tiff(Endian::little, 6, "2023:05:06 12:34:56"));
    std::filesystem::resize_file(early, 30ULL << 20);
    // IFD0 2 GiB into a sparse 3 GiB file, holding one Orientation entry of value 8.
    const std::uint64_t far_ifd = 2ULL << 30;
    // The last four bytes are the IFD0 offset, little-endian 0x80000000, which equals far_ifd.
    const auto far = folder.write("far.tif", std::string("II*\0\0\0\0\x80", 8));
    {
        // Adding in to out keeps the 8-byte header, which out alone would truncate. The enclosing
        // block closes and flushes the stream before the file is resized.
        std::ofstream out(far, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(far_ifd));
        // An entry count, one entry and a next-IFD offset of 0: 2 + 12 + 4 = 18 bytes. The entry
        // reads tag 0x0112, type SHORT, count 1, value 8.
        out << std::string(
            "\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x08\x00\x00\x00"
            "\x00\x00\x00\x00",
            18);
    }
    std::filesystem::resize_file(far, 3ULL << 30);
    const struct {
        std::filesystem::path path;
        std::uint32_t orientation;
        std::uint64_t read_limit;
    } cases[] = {{early, 6, 64 << 10}, {far, 8, 256 << 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const std::uint64_t before = bytes_read_by_process();
        const PhotoMetadata metadata = read_metadata(c.path);
        // The slack covers the reads of /proc/self/io itself.
        EXPECT_LE(bytes_read_by_process() - before, c.read_limit + 4096);
        ASSERT_TRUE(metadata.exif.has_value());
        EXPECT_EQ(exif_orientation(*metadata.exif), c.orientation);
    }
}

}  // namespace
}  // namespace kestrane
