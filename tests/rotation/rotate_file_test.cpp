/*
 * Checks what rotate_file does to files in a temporary folder, along the routes that the extension
 * selects: an EXIF orientation edited in JPEG or TIFF, pixels rewritten in PNG or BMP, or a
 * refusal. Inputs come from TurboJPEG, libtiff, libpng or literal bytes. After a turn the tests
 * compare the bytes on disk, the picture as a separate decoder sees it, the modification time and
 * the returned undo record, which holds either the place of an overwritten value or the complete
 * old bytes. Faults are set up only after the fixtures are written, because they act on the
 * platform calls that follow.
 */
#include "app/rotation.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <filesystem>

#include "app/metadata.hpp"
#include "platform/fault_injection.hpp"
#include "platform/files.hpp"
#include "tests/rotation/png_files.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

namespace faults = platform::faults;
using namespace std::string_literals;
using platform::FileTime;
using testing::read_file;
using testing::TempFolder;
using testing::TiffField;
using testing::TiffLayout;

// A JPEG of a colour gradient, so that any damage to its compressed data shows when decoded.
std::string gradient_jpeg(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The cast keeps the low eight bits, so the values wrap: i = 20 gives 260 + 2 = 262,
        // stored as 6. The i / 7 term keeps the pattern from simply repeating every 256 bytes.
        pixels[i] = static_cast<unsigned char>(i * 13 + i / 7);
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and no TJFLAG_NOREALLOC, TurboJPEG allocates the output itself, which is why
    // it is copied into the string and then released with tjFree. The pitch of 0 means tightly
    // packed rows.
    EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size,
                          TJSAMP_444, 90, 0),
              0);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

// Returns the stored pixels as packed RGB. The header is read first because the buffer needs its
// width and height. TurboJPEG does not apply the EXIF orientation, so a turn that only edits
// metadata must give exactly the same result before and after.
std::vector<unsigned char> decoded(const std::string& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colours = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    EXPECT_EQ(
        tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling, &colours), 0);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    EXPECT_EQ(
        tjDecompress2(handle, data, jpeg.size(), pixels.data(), width, 0, height, TJPF_RGB, 0), 0);
    tjDestroy(handle);
    return pixels;
}

// Uses EXPECT and a zero time on failure because the ASSERT macros of GoogleTest return without a
// value and so work only in functions returning void.
FileTime modified(const std::filesystem::path& path) {
    const auto status = platform::file_status(path);
    EXPECT_TRUE(status.has_value());
    return status ? status->modified : FileTime{};
}

// Byte positions where two contents of the same length differ.
std::vector<std::size_t> differences(const std::string& a, const std::string& b) {
    // Unequal lengths fail the test, but the loop still compares the common part; a surplus tail
    // is not listed in the result.
    EXPECT_EQ(a.size(), b.size());
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            at.push_back(i);
        }
    }
    return at;
}

// Places the orientation between two text fields, in the ascending tag order that TIFF requires,
// so an edit that strays from its two bytes would hit a neighbouring entry.
std::string exif_with_orientation(std::uint32_t orientation, testing::Endian endian) {
    TiffLayout layout;
    layout.endian = endian;
    layout.ifd0 = {TiffField::ascii(0x010F, "Maker"), TiffField::shorts(0x0112, {orientation}),
                   TiffField::ascii(0x0132, "2022:01:02 03:04:05")};
    return testing::make_tiff(layout);
}

// The names need no files behind them, since only the text of the path counts, in either letter
// case. A leading dot starts a name rather than an extension for std::filesystem, so ".jpg" has
// none, and neither has the final ".." of "folder.jpg/..".
TEST(RotationClass, IsChosenByTheExtensionAlone) {
    const std::pair<const char*, RotationClass> cases[] = {
        {"a/PHOTO.JPEG", RotationClass::ExifOrientation},
        {"scan.TIF", RotationClass::ExifOrientation},
        {"x.jfif", RotationClass::ExifOrientation},
        {"x.tiff", RotationClass::ExifOrientation},
        {"x.png", RotationClass::PixelRewrite},
        {"x.BMP", RotationClass::PixelRewrite},
        {"x.cr2", RotationClass::DisplayOnly},
        {"x.heic", RotationClass::DisplayOnly},
        {"x.webp", RotationClass::DisplayOnly},
        {"x.gif", RotationClass::DisplayOnly},
        {"x.jxl", RotationClass::DisplayOnly},
        {".jpg", RotationClass::DisplayOnly},
        {"noextension", RotationClass::DisplayOnly},
        {"folder.jpg/..", RotationClass::DisplayOnly},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(rotation_class(path), expected) << path;
    }
}

// A step is added when the result stays in the same second and otherwise subtracted: 999'998'999 +
// 1'000 still fits, while 999'999'000 + 1'000 would reach the next second and becomes 999'998'000.
// Two cases may cross: times before 1970, where -5 s with 999'999'500 ns becomes -4 s with 500 ns,
// and steps longer than a second.
TEST(RotationTime, MovesByOneStepWithinTheSecond) {
    struct Case {
        FileTime before;
        std::int64_t step;
        FileTime after;
    };
    const Case cases[] = {
        {{100, 5}, 1'000, {100, 1'005}},
        {{100, 999'998'999}, 1'000, {100, 999'999'999}},
        {{100, 999'999'000}, 1'000, {100, 999'998'000}},  // the last microsecond: earlier
        {{-5, 999'999'500}, 1'000, {-4, 500}},            // before 1970: always later
        {{100, 990'000'000}, 10'000'000, {100, 980'000'000}},
        {{100, 0}, 2'000'000'000, {102, 0}},  // FAT: the whole seconds must change
    };
    for (const Case& c : cases) {
        EXPECT_EQ(turned_write_time(c.before, c.step), c.after)
            << c.before.seconds << "." << c.before.nanoseconds << " + " << c.step;
    }
}

TEST(RotateFile, JpegOrientationTurnsInPlaceFourTimesEachWay) {
    TempFolder folder;
    const std::string original = testing::with_exif_segment(
        gradient_jpeg(24, 16), exif_with_orientation(1, testing::Endian::big));
    const auto pixels = decoded(original);
    for (bool right : {true, false}) {
        const auto path = folder.write(right ? "right.jpg" : "left.JPG", original);
        const FileTime start{1'600'000'000, 123'456'789};
        ASSERT_TRUE(platform::set_modified_time(path, start).has_value());
        // A right turn takes the orientation through 6, 3, 8 and back to 1; a left turn visits the
        // same values in the opposite direction.
        const std::vector<std::uint32_t> walk =
            right ? std::vector<std::uint32_t>{6, 3, 8, 1} : std::vector<std::uint32_t>{8, 3, 6, 1};
        std::string previous = original;
        for (std::uint32_t expected : walk) {
            const FileTime before = modified(path);
            const auto done = rotate_file(path, right);
            ASSERT_TRUE(done.has_value()) << done.error();
            EXPECT_FALSE(done->problem);
            // No old bytes means that the file was edited in place; the undo record then needs
            // only the overwritten value and its position.
            EXPECT_FALSE(done->undo.old_bytes);
            ASSERT_TRUE(done->undo.overwritten);
            EXPECT_EQ(done->undo.old_write_time, before);
            const std::string now = read_file(path);
            const auto changed = differences(previous, now);
            ASSERT_FALSE(changed.empty());
            // The orientation is a two-byte SHORT, so no more than two bytes may differ. Going
            // from 1 to 6 in big-endian order changes 00 01 to 00 06, a single byte, which lies at
            // the second position of the recorded range.
            EXPECT_LE(changed.size(), 2U);
            EXPECT_GE(changed.front(), done->undo.overwritten->offset);
            EXPECT_LE(changed.back(), done->undo.overwritten->offset + 1);
            EXPECT_EQ(exif_orientation_of_file(path), expected);
            EXPECT_EQ(decoded(now), pixels);
            const FileTime after = modified(path);
            // The time has to change so that the turn is noticeable, yet only its fraction may
            // move, so that sorting or display by whole seconds stays the same.
            EXPECT_EQ(after.seconds, before.seconds);
            EXPECT_NE(after, before);
            previous = now;
        }
        // Four turns bring the value back to 1, and since nothing else was touched the whole file
        // must match byte for byte.
        EXPECT_EQ(previous, original);
    }
}

TEST(RotateFile, JpegWithoutExifGainsAnOrientationSegmentAfterApp0) {
    TempFolder folder;
    const std::string original = gradient_jpeg(16, 16);
    ASSERT_EQ(static_cast<unsigned char>(original[3]), 0xE0);  // TurboJPEG writes JFIF
    // The start-of-image marker and the APP0 marker take two bytes each, and the big-endian length
    // after them counts its own two bytes. A length of 16 therefore gives 4 + 16 = 20 as the first
    // byte after the segment.
    const std::size_t app0_end = 4 + ((static_cast<unsigned char>(original[4]) << 8) |
                                      static_cast<unsigned char>(original[5]));
    for (bool right : {true, false}) {
        const auto path = folder.write("photo.jpeg", original);
        const auto done = rotate_file(path, right);
        ASSERT_TRUE(done.has_value()) << done.error();
        EXPECT_EQ(done->undo.old_bytes, original);
        const std::string now = read_file(path);
        // The new segment has 36 bytes: marker 2, length 2, "Exif\0\0" 6, TIFF header 8, and a
        // directory of 2 + 12 + 4 with one entry. Its length field leaves out the marker, hence
        // 34, or 0x22.
        ASSERT_EQ(now.size(), original.size() + 36);
        EXPECT_EQ(now.substr(0, app0_end), original.substr(0, app0_end));
        // The literal is split after \x22 because the E of "Exif" is a hexadecimal digit and would
        // be taken into the escape. The explicit count of 10 keeps the two zero bytes at the end.
        EXPECT_EQ(now.substr(app0_end, 10), std::string("\xFF\xE1\x00\x22"
                                                        "Exif\0\0",
                                                        10));
        EXPECT_EQ(now.substr(app0_end + 36), original.substr(app0_end));
        EXPECT_EQ(exif_orientation_of_file(path), right ? 6U : 8U);
        EXPECT_EQ(decoded(now), decoded(original));
        // Three more turns edit the new value in place and bring it back to 1.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rotate_file(path, right).has_value());
        }
        EXPECT_EQ(exif_orientation_of_file(path), 1U);
        EXPECT_EQ(read_file(path).size(), original.size() + 36);
    }
}

TEST(RotateFile, JpegExifWithoutOrientationGrowsItsSegmentByANewIfd0) {
    TempFolder folder;
    TiffLayout layout;
    layout.endian = testing::Endian::little;
    layout.ifd0 = {TiffField::ascii(0x010F, "Maker"),
                   TiffField::ascii(0x0132, "2022:01:02 03:04:05")};
    layout.exif = {TiffField::ascii(0x9003, "2022:01:02 03:04:05")};
    const std::string tiff = testing::make_tiff(layout);
    const std::string original = testing::with_exif_segment(gradient_jpeg(16, 8), tiff);
    const auto path = folder.write("grow.jpg", original);
    const auto done = rotate_file(path, false);
    ASSERT_TRUE(done.has_value()) << done.error();
    const std::string now = read_file(path);
    const std::size_t pad = tiff.size() % 2;
    // A directory takes a two-byte count, 12 bytes per entry and a four-byte link to the next one.
    // Here that is 2 + 48 + 4 = 54, plus one padding byte if the TIFF block has an odd size,
    // because a directory must start at an even offset.
    const std::size_t growth = pad + 2 + 12 * (3 + 1) + 4;  // Maker, DateTime, Exif pointer + 1
    ASSERT_EQ(now.size(), original.size() + growth);
    // Counts the start-of-image marker, the APP1 marker, and 8 bytes for the length field and
    // "Exif\0\0" before the TIFF block. What follows this position must only be shifted by the
    // growth, not altered.
    const std::size_t segment_end = 2 + 2 + 8 + tiff.size();
    EXPECT_EQ(now.substr(segment_end + growth), original.substr(segment_end));
    EXPECT_EQ(exif_orientation_of_file(path), 8U);
    const auto metadata = read_metadata(path);
    ASSERT_TRUE(metadata.exif);
    // The date text read as if it were UTC: midnight on 2 January 2022 is 1641081600, and 03:04:05
    // adds 11045 seconds. It shows that the metadata is still readable after the directory was
    // replaced.
    EXPECT_EQ(exif_capture_time(*metadata.exif), 1641092645);
    EXPECT_EQ(decoded(now), decoded(original));
}

TEST(RotateFile, JpegTooLargeOrDamagedIsLeftUntouched) {
    TempFolder folder;
    TiffLayout layout;
    layout.endian = testing::Endian::little;
    // The TIFF block takes at least 8 + 2 + 12 + 4 + 65480 = 65506 bytes, so the segment length is
    // at least 65514 and still fits the limit of 65535. A new directory with two entries would add
    // 30 bytes and go past it.
    layout.ifd0 = {TiffField::undefined(0x927C, std::string(65480, 'x'))};
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    // Contents with zero bytes use the s suffix or an explicit count, since a plain literal would
    // be cut at its first zero when converted to a string. The last row holds GIF text but still
    // takes the JPEG route, because the file name ends in .jpg.
    const Case cases[] = {
        {"full segment",
         testing::with_exif_segment(gradient_jpeg(8, 8), testing::make_tiff(layout)),
         "its EXIF is too large to hold an orientation"},
        {"three bytes", "\xFF\xD8\xFF", "truncated JPEG"},
        {"no marker", "\xFF\xD8\x00\x10\x00\x00"s, "unreadable JPEG"},
        {"segment past the end", "\xFF\xD8\xFF\xE0\x00\x40\x00\x00"s, "truncated JPEG"},
        {"EXIF block past the end",
         std::string("\xFF\xD8\xFF\xE1\x00\x40"
                     "Exif\0\0MM",
                     14),
         "truncated EXIF"},
        {"not a JPEG at all", "GIF89a......", "unreadable EXIF"},
    };
    for (const Case& c : cases) {
        const auto path = folder.write("bad.jpg", c.content);
        const auto done = rotate_file(path, true);
        ASSERT_FALSE(done.has_value()) << c.name;
        EXPECT_EQ(done.error(), path.native() + ": " + c.reason) << c.name;
        // The refusal must come before anything is written, so the damaged file keeps its exact
        // bytes.
        EXPECT_EQ(read_file(path), c.content) << c.name;
    }
}

// A small RGB TIFF written by libtiff, without an Orientation tag.
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // Leaves only this helper when it fails; the calling test goes on and then fails at its own
    // read of the file.
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Puts the whole picture into one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<unsigned char> row(width * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<unsigned char>(y * 31 + i * 5);
        }
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    TIFFClose(tiff);
}

// Keeps orientation at 0 when the file has no such tag, because TIFFGetField leaves its output
// alone for a missing tag. Zero thus means "none", distinct from a stored 1.
struct TiffContent {
    std::uint16_t orientation = 0;
    std::vector<unsigned char> rows;
};

// Returns empty content after a failed open, so the caller's comparisons fail instead of a null
// handle being used. Rows are returned in stored order, without the orientation applied.
TiffContent read_tiff(const std::filesystem::path& path) {
    TiffContent content;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr) {
        return content;
    }
    TIFFGetField(tiff, TIFFTAG_ORIENTATION, &content.orientation);
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
    for (std::uint32_t y = 0; y < height; ++y) {
        EXPECT_EQ(TIFFReadScanline(tiff, row.data(), y, 0), 1);
        content.rows.insert(content.rows.end(), row.begin(), row.end());
    }
    TIFFClose(tiff);
    return content;
}

TEST(RotateFile, TiffWithoutOrientationGetsANewIfd0ThatLibtiffReads) {
    TempFolder folder;
    for (bool right : {true, false}) {
        const auto path = folder / (right ? "right.tif" : "left.tiff");
        write_tiff(path, 7, 5);
        const TiffContent original = read_tiff(path);
        ASSERT_EQ(original.orientation, 0);  // libtiff wrote none
        const std::string bytes = read_file(path);
        const auto done = rotate_file(path, right);
        ASSERT_TRUE(done.has_value()) << done.error();
        // Gaining a directory changes the length of the file, so the undo record keeps the
        // complete old content here, unlike an edit in place.
        EXPECT_EQ(done->undo.old_bytes, bytes);
        const std::string grown = read_file(path);
        EXPECT_GT(grown.size(), bytes.size());
        // Nothing moved: only the IFD0 offset in the header changed.
        EXPECT_EQ(grown.substr(8, bytes.size() - 8), bytes.substr(8));
        // The first value comes from the turn that added the directory; the loop adds the values
        // of three more turns, which makes a full circle.
        std::vector<std::uint16_t> walk = {read_tiff(path).orientation};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(rotate_file(path, right).has_value());
            const TiffContent now = read_tiff(path);
            walk.push_back(now.orientation);
            EXPECT_EQ(now.rows, original.rows);
        }
        using Walk = std::vector<std::uint16_t>;
        // In numbers these are 6, 3, 8, 1 for right and 8, 3, 6, 1 for left, the same walk as for
        // JPEG.
        const Walk expected = right ? Walk{ORIENTATION_RIGHTTOP, ORIENTATION_BOTRIGHT,
                                           ORIENTATION_LEFTBOT, ORIENTATION_TOPLEFT}
                                    : Walk{ORIENTATION_LEFTBOT, ORIENTATION_BOTRIGHT,
                                           ORIENTATION_RIGHTTOP, ORIENTATION_TOPLEFT};
        EXPECT_EQ(walk, expected);
        // The later turns find an orientation entry and overwrite it, so only the first turn makes
        // the file longer.
        EXPECT_EQ(read_file(path).size(), grown.size());
    }
}

TEST(RotateFile, TiffWhoseHeaderRewriteFailsKeepsItsOldIfd0) {
    TempFolder folder;
    const auto path = folder / "scan.tif";
    write_tiff(path, 4, 4);
    faults::Scope scope;
    faults::fail(faults::Op::write_file, EIO, 2);  // the append succeeds, the header write fails
    const auto done = rotate_file(path, true);
    ASSERT_FALSE(done.has_value());
    EXPECT_NE(done.error().find("(os error 5)"), std::string::npos);
    // The order of the two writes is what protects the file: until the header points to the
    // appended directory, readers still follow the old offset and see a picture without an
    // orientation.
    EXPECT_EQ(read_tiff(path).orientation, 0);
}

TEST(RotateFile, PixelFilesAreReplacedThroughATemporaryFileKeepingPermissions) {
    TempFolder folder;
    // The 18 bytes are 3 pixels by 2 rows by 3 colour samples. Unequal sides let the swapped width
    // and height show up after the turn.
    const testing::Bytes png =
        testing::write_png({3, 2, PNG_COLOR_TYPE_RGB, 8, false, testing::Bytes(18, 7)});
    const auto path = folder.write("IMG_0042.png", std::string(png.begin(), png.end()));
    // The replacement is a new file, so the mode of the old one has to be carried over explicitly;
    // without that it would get default permissions.
    std::filesystem::permissions(path, std::filesystem::perms(0640));
    const auto stale = folder.write(".IMG_0042.png.kestrane-turn", "left by a crash");
    const auto done = rotate_file(path, true);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(done->undo.old_bytes, std::string(png.begin(), png.end()));
    // A leftover under the temporary name must neither block the turn nor survive it.
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    const std::string turned = read_file(path);
    const auto content = testing::read_png(testing::Bytes(turned.begin(), turned.end()));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->width, 2U);
    EXPECT_EQ(content->height, 3U);

    // A BMP goes the same way.
    const std::string bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
                             0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0, 0, 0, 0,
                             0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 1,  2, 3, 0};
    // The 58 bytes are 54 of headers and a single row, whose three colour bytes are padded to a
    // multiple of four.
    const auto bmp_path = folder.write("tiny.bmp", bmp);
    ASSERT_TRUE(rotate_file(bmp_path, false).has_value());
    EXPECT_EQ(read_file(bmp_path), bmp);  // a 1 x 1 picture turns into itself
}

TEST(RotateFile, ALinkPlantedAtTheTemporaryNameIsNeverFollowed) {
    TempFolder folder;
    const testing::Bytes png = testing::write_png({2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {1, 2}});
    const auto path = folder.write("x.png", std::string(png.begin(), png.end()));
    const auto victim = folder.write("victim.txt", "precious");
    std::filesystem::create_symlink(victim, folder / ".x.png.kestrane-turn");
    ASSERT_TRUE(rotate_file(path, true).has_value());
    EXPECT_EQ(read_file(victim), "precious");
    // Uses symlink_status because it looks at the link itself; a plain exists would follow it and
    // report on the target.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(folder / ".x.png.kestrane-turn")));
    EXPECT_EQ(std::filesystem::status(path).type(), std::filesystem::file_type::regular);
}

TEST(RotateFile, AFailedRenameLeavesThePhotoAndNoTemporaryFile) {
    TempFolder folder;
    const testing::Bytes png = testing::write_png({2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {1, 2}});
    const std::string original(png.begin(), png.end());
    const auto path = folder.write("x.png", original);
    const FileTime before = modified(path);
    faults::Scope scope;
    // The rename is the step that puts the finished picture in place, so a failure there must
    // leave the old photo with its bytes and time, and the temporary file has to be cleaned up.
    faults::fail(faults::Op::replace_file, EBUSY);
    const auto done = rotate_file(path, true);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), path.native() + ": " + platform::SysError{EBUSY}.text());
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(modified(path), before);
    EXPECT_FALSE(std::filesystem::exists(folder / ".x.png.kestrane-turn"));
}

TEST(RotateFile, RefusesFormatsItNeverWrites) {
    TempFolder folder;
    const auto raw = folder.write("x.cr2", "raw data");
    const auto refused = rotate_file(raw, true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), raw.native() + ": this format is never written");
    // Only the signature and the letters acTL matter here. The rest is not a decodable picture, so
    // the refusal must not depend on decoding it first.
    const auto animated = folder.write("anim.png", "\x89PNG\r\n\x1a\n....acTL....");
    const auto apng = rotate_file(animated, true);
    ASSERT_FALSE(apng.has_value());
    EXPECT_EQ(apng.error(), animated.native() + ": animated PNG files are never written");
    EXPECT_EQ(read_file(animated), "\x89PNG\r\n\x1a\n....acTL....");
}

// Both faults strike once the new orientation is in the file. The result therefore has to be a
// value with a problem attached, not an error: the caller would otherwise lose the record needed
// to turn the photo back.
TEST(RotateFile, AFailureAfterWritingStillReturnsTheUndoRecord) {
    TempFolder folder;
    const std::string original = testing::with_exif_segment(
        gradient_jpeg(8, 8), exif_with_orientation(1, testing::Endian::little));
    struct Case {
        faults::Op op;
        int nth;
    };
    for (const Case& c : {Case{faults::Op::set_file_times, 1}, Case{faults::Op::sync_file, 1}}) {
        const auto path = folder.write("late.jpg", original);
        faults::Scope scope;
        faults::fail(c.op, EIO, c.nth);
        const auto done = rotate_file(path, true);
        ASSERT_TRUE(done.has_value()) << done.error();
        ASSERT_TRUE(done->problem);
        EXPECT_EQ(*done->problem, path.native() + ": " + platform::SysError{EIO}.text());
        EXPECT_TRUE(done->undo.overwritten);
        EXPECT_EQ(exif_orientation_of_file(path), 6U);
    }
}

// Emulates a volume that keeps last-write times only to `resolution` nanoseconds.
void round_times_to(std::int64_t resolution) {
    faults::after(faults::Op::set_file_times, [resolution](const faults::Call& call) {
        const auto status = platform::file_status(std::filesystem::path(call.path));
        ASSERT_TRUE(status.has_value());
        // Works in total nanoseconds so that a resolution longer than a second can be handled too.
        // With 10'000'000, a fraction of 120'001'000 is cut to 120'000'000, which makes a small
        // step vanish as it would on such a volume.
        const std::int64_t total =
            status->modified.seconds * 1'000'000'000 + status->modified.nanoseconds;
        const std::int64_t rounded = total - total % resolution;
        ASSERT_TRUE(
            platform::set_modified_time(
                std::filesystem::path(call.path),
                {rounded / 1'000'000'000, static_cast<std::uint32_t>(rounded % 1'000'000'000)})
                .has_value());
    });
}

TEST(RotateFile, CoarseTimeVolumesStepUntilTheTimeChanges) {
    struct Case {
        const char* name;
        std::int64_t resolution;
        FileTime start;
        FileTime expected;
    };
    // From 120'000'000 a step of 10'000'000 gives 130'000'000. From 990'000'000 it would leave the
    // second, so it goes back to 980'000'000. With two-second resolution the seconds themselves
    // must move, from 1'600'000'000 to 1'600'000'002.
    const Case cases[] = {
        {"exFAT", 10'000'000, {1'600'000'000, 120'000'000}, {1'600'000'000, 130'000'000}},
        {"exFAT, end of a second",
         10'000'000,
         {1'600'000'000, 990'000'000},
         {1'600'000'000, 980'000'000}},
        {"FAT", 2'000'000'000, {1'600'000'000, 0}, {1'600'000'002, 0}},
    };
    const std::string original = testing::with_exif_segment(
        gradient_jpeg(8, 8), exif_with_orientation(1, testing::Endian::little));
    for (const Case& c : cases) {
        TempFolder folder;
        const auto path = folder.write("card.jpg", original);
        // Set before the rounding is installed; the start times are multiples of the resolution
        // anyway, as such a volume would hold them.
        ASSERT_TRUE(platform::set_modified_time(path, c.start).has_value());
        faults::Scope scope;
        round_times_to(c.resolution);
        const auto done = rotate_file(path, true);
        ASSERT_TRUE(done.has_value()) << done.error();
        EXPECT_FALSE(done->problem) << c.name;
        EXPECT_EQ(modified(path), c.expected) << c.name;
        // The record must hold the time that the volume really kept, because turning back compares
        // the file with this state and would take a difference for a change made elsewhere.
        EXPECT_EQ(done->undo.turned_state->modified, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kestrane
