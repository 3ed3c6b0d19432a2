/*
 * Checks the aspect ratio, capture time and sort time worked out for one photo, then the pass that
 * does this for a whole list on several threads. Small builders produce JPEG headers, RAW files
 * and EXIF blocks, so each expected ratio follows from a size and an orientation written in the
 * test. Injected faults switch off the image codec or thread creation to reach the fallbacks. The
 * pass must return results in input order however many threads took part.
 */
#include "app/photo_info.hpp"

#include <gtest/gtest.h>

#include "platform/fault_injection.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

namespace faults = platform::faults;
using testing::Endian;
using testing::TiffField;
using testing::TiffLayout;

constexpr float two_thirds = 2.0F / 3.0F;
constexpr std::int64_t may_6 = 1'683'376'496;  // 2023:05:06 12:34:56

std::string exif_tiff(std::uint32_t orientation, std::string_view date,
                      std::uint16_t orientation_type = 3) {
    TiffLayout layout;
    layout.endian = Endian::big;
    // Type 3 is SHORT; any other value stores the orientation as a LONG. An empty date leaves the
    // field out altogether instead of writing a blank one.
    layout.ifd0 = {orientation_type == 3 ? TiffField::shorts(0x0112, {orientation})
                                         : TiffField::longs(0x0112, {orientation})};
    if (!date.empty()) {
        layout.exif = {TiffField::ascii(0x9003, date)};
    }
    return make_tiff(layout);
}

// A JPEG file's headers with EXIF: enough to be measured without encoding 24 megapixels.
std::string jpeg_file(std::uint32_t width, std::uint32_t height, const std::string& tiff) {
    return testing::with_exif_segment(testing::jpeg_stream_headers(0xC0, width, height), tiff);
}

PhotoInfo info_of(const std::vector<std::filesystem::path>& files, std::int64_t modified = 5) {
    const auto info = photo_info(files, modified);
    // ASSERT cannot be used in a function that returns a value, so a missing result is recorded as
    // a failure and a default PhotoInfo lets the test go on.
    EXPECT_TRUE(info.has_value());
    return info.value_or(PhotoInfo{});
}

// Orientations 6 and 8 swap the sides: 6000 × 4000 becomes 4000 / 6000, two thirds. Files that
// cannot be measured, such as the GIF of size 0 × 0 and the broken ones, get 1.5. The BMP stores
// its height as E0 FF FF FF, which is -32; the sign only marks the row order, so the ratio is 64 /
// 32.
TEST(PhotoInfo, AspectRatiosAfterOrientation) {
    testing::TempFolder folder;
    const struct {
        const char* name;
        std::string bytes;
        float ratio;
    } cases[] = {
        {"o1.jpg", jpeg_file(6000, 4000, exif_tiff(1, "")), 1.5F},
        {"o3.jpg", jpeg_file(6000, 4000, exif_tiff(3, "")), 1.5F},
        {"o6.jpg", jpeg_file(6000, 4000, exif_tiff(6, "")), two_thirds},
        {"o8.jpg", jpeg_file(6000, 4000, exif_tiff(8, "")), two_thirds},
        // A LONG value whose low 16 bits read 6 is no orientation at all.
        {"long.jpg", jpeg_file(6000, 4000, exif_tiff(0x10006, "", 4)), 1.5F},
        {"o9.jpg", jpeg_file(6000, 4000, exif_tiff(9, "")), 1.5F},
        {"wide.png", testing::encode_png(300, 200), 1.5F},
        {"tall.png", testing::encode_png(200, 300), two_thirds},
        {"turned.png", testing::encode_png(300, 200, exif_tiff(6, "")), two_thirds},
        {"tall.webp", testing::encode_webp(20, 40), 0.5F},
        {"flat.gif", std::string("GIF89a\0\0\0\0\0\0\0;", 14), 1.5F},
        {"square.bmp",
         std::string("BM") + std::string(12, '\0') +
             std::string("\x28\0\0\0\x40\0\0\0\xE0\xFF\xFF\xFF", 12) + std::string(30, '\0'),
         2.0F},  // 64 × 32, stored top-down
        {"turned.jxl", testing::encode_jxl(400, 300, 6), 0.75F},
        {"plain.jxl", testing::encode_jxl(400, 300, 1), 4.0F / 3.0F},
        {"broken.jpg", "\xFF\xD8 not a frame", 1.5F},
        {"broken.jxl", "not a JPEG XL file", 1.5F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(info_of({folder.write(c.name, c.bytes)}).aspect_ratio, c.ratio);
    }
}

// A little-endian TIFF-based RAW holding Orientation 6, a date, and one preview JPEG.
std::string raw_file(std::string_view preview, std::string_view date) {
    TiffLayout layout;
    layout.ifd0 = {TiffField::shorts(0x0112, {6})};
    if (!date.empty()) {
        layout.exif = {TiffField::ascii(0x9003, date)};
    }
    std::string tiff = make_tiff(layout);
    if (preview.empty()) {
        return tiff;
    }
    // The preview follows the TIFF part, whose length is known only once both entries exist. A
    // first build with offset 0 measures it, then entry 1 is replaced by the real offset. Both are
    // single LONG values, so the length does not change between the builds.
    layout.ifd0.push_back(TiffField::longs(0x0201, {0}));
    layout.ifd0.push_back(TiffField::longs(0x0202, {static_cast<std::uint32_t>(preview.size())}));
    const auto at = static_cast<std::uint32_t>(make_tiff(layout).size());
    layout.ifd0[1] = TiffField::longs(0x0201, {at});
    return make_tiff(layout) + std::string(preview);
}

TEST(PhotoInfo, RawFiles) {
    testing::TempFolder folder;
    const auto preview = testing::jpeg_stream_headers(0xC0, 1600, 1067);
    const auto lone = folder.write("lone.nef", raw_file(preview, "2023:05:06 12:34:56"));
    const PhotoInfo raw = info_of({lone});
    EXPECT_FLOAT_EQ(raw.aspect_ratio, 1067.0F / 1600.0F) << "largest preview, turned";
    EXPECT_EQ(raw.capture_time, may_6);
    EXPECT_FLOAT_EQ(info_of({folder.write("bare.cr2", raw_file("", ""))}).aspect_ratio, 1.5F);

    // LibRaw knows a DNG: its stored size, turned by the EXIF orientation; without the codec
    // the preview measures the photo instead.
    const auto dng = folder.write("photo.dng", testing::make_dng(64, 48, 6, preview));
    // 64 × 48 turned is 48 / 64 = 0.75, while the preview gives about 0.667, so the ratio tells
    // which source was used.
    EXPECT_FLOAT_EQ(info_of({dng}).aspect_ratio, 0.75F);
    {
        faults::Scope scope;
        faults::fail(faults::Op::image_codec, ENOSYS, 1, 10);
        EXPECT_FLOAT_EQ(info_of({dng}).aspect_ratio, 1067.0F / 1600.0F);
    }

    // A RAW with its JPEG: orientation and size from the JPEG, the date from the RAW alone.
    const auto jpeg =
        folder.write("IMG_1.JPG", jpeg_file(6000, 4000, exif_tiff(6, "2020:01:01 00:00:00")));
    const auto dated = folder.write("IMG_1.CR2", raw_file("", "2023:05:06 12:34:56"));
    // The first path is the main file. The two files carry different dates, 2023 in the RAW and
    // 2020 in the JPEG, so the result shows which one was read.
    const PhotoInfo pair = info_of({dated, jpeg});
    EXPECT_EQ(pair.main_file, dated);
    EXPECT_FLOAT_EQ(pair.aspect_ratio, two_thirds);
    EXPECT_EQ(pair.capture_time, may_6);
    EXPECT_EQ(pair.sort_time, may_6);
    const auto undated = folder.write("IMG_2.CR2", raw_file("", ""));
    EXPECT_EQ(info_of({undated, jpeg}).capture_time, std::nullopt)
        << "the JPEG's date is not the photo's";
}

TEST(PhotoInfo, HeifIsNeverTurnedTwice) {
    testing::TempFolder folder;
    // Stored 64 × 32 and turned by its own irot box, with EXIF orientation 6 saying the same.
    const std::string heic = testing::encode_heif(64, 32, exif_tiff(6, "2023:05:06 12:34:56"), 6);
    if (heic.empty()) {
        GTEST_SKIP() << "no HEVC encoder here";
    }
    const auto path = folder.write("turned.heic", heic);
    const PhotoInfo info = info_of({path});
    EXPECT_FLOAT_EQ(info.aspect_ratio, 0.5F);
    EXPECT_EQ(info.capture_time, may_6);
    faults::Scope scope;
    faults::fail(faults::Op::image_codec, ENOSYS, 1, 100);
    const PhotoInfo without_codec = info_of({path});
    // Without the codec a HEIF file has no size and gets the default ratio, but its EXIF date is
    // still found.
    EXPECT_FLOAT_EQ(without_codec.aspect_ratio, 1.5F);
    EXPECT_EQ(without_codec.capture_time, may_6);
}

// The sort time is the capture time if there is one, else the modification time passed in, else
// the file's own time, for which a passed 0 is the signal. The file's time is cut to whole
// seconds, dropping the 700 ms, and a time before 1970 becomes 0.
TEST(PhotoInfo, SortTimeFallbacks) {
    testing::TempFolder folder;
    const auto dated =
        folder.write("dated.jpg", jpeg_file(30, 20, exif_tiff(1, "2023:05:06 12:34:56")));
    const auto plain = folder.write("plain.jpg", jpeg_file(30, 20, exif_tiff(1, "")));
    const auto old = folder.write("old.jpg", jpeg_file(30, 20, exif_tiff(1, "")));
    const auto written = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(1'650'000'000)) +
        std::chrono::milliseconds(700));
    std::filesystem::last_write_time(plain, written);
    std::filesystem::last_write_time(
        old, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(-5))));
    EXPECT_EQ(info_of({dated}, 1'700'000'000).sort_time, may_6);
    EXPECT_EQ(info_of({plain}, 1'700'000'000).sort_time, 1'700'000'000);
    EXPECT_EQ(info_of({plain}, 0).sort_time, 1'650'000'000);
    EXPECT_EQ(info_of({old}, 0).sort_time, 0) << "before 1970";
    // Missing files still give a result with defaults; only an empty list of files, as in the last
    // check, gives none.
    const PhotoInfo gone = info_of({folder / "gone.jpg", folder / "gone.cr2"}, 1'234);
    EXPECT_EQ(gone.capture_time, std::nullopt);
    EXPECT_EQ(gone.sort_time, 1'234);
    EXPECT_FLOAT_EQ(gone.aspect_ratio, 1.5F);
    EXPECT_EQ(info_of({folder / "gone.jpg"}, 0).sort_time, 0);
    EXPECT_FALSE(photo_info({}, 5).has_value());
}

std::vector<Photo> numbered_photos(const testing::TempFolder& folder, int count) {
    std::vector<Photo> photos;
    for (int i = 0; i < count; ++i) {
        // The width makes each ratio unique, (100 + i) / 100, and the photos have no EXIF date, so
        // their sort time is the modified value set below. That is how expect_input_order
        // recognises a result in the wrong place.
        const auto path = folder.write("p" + std::to_string(i) + ".jpg",
                                       jpeg_file(100 + i, 100, exif_tiff(1, "")));
        Photo photo;
        photo.files = std::make_shared<std::vector<std::filesystem::path>>(
            std::vector<std::filesystem::path>{path});
        photo.modified = 1000 + i;
        photos.push_back(photo);
    }
    return photos;
}

void expect_input_order(const std::vector<Photo>& photos, const std::vector<PhotoInfo>& infos) {
    ASSERT_EQ(infos.size(), photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
        EXPECT_EQ(infos[i].main_file, photos[i].main_file());
        EXPECT_EQ(infos[i].sort_time, photos[i].modified);
        EXPECT_FLOAT_EQ(infos[i].aspect_ratio, static_cast<float>(100 + i) / 100.0F);
    }
}

TEST(PhotoInfoPass, ThreadCountAndInputOrder) {
    // These results fit the smaller of processors and photos, capped at 4, and 0 when either is
    // below 2. Zero means that the calling thread does all the work.
    EXPECT_EQ(info_thread_count(16, 1), 0U);
    EXPECT_EQ(info_thread_count(16, 3), 3U);
    EXPECT_EQ(info_thread_count(16, 100), 4U);
    EXPECT_EQ(info_thread_count(1, 100), 0U);
    EXPECT_EQ(info_thread_count(0, 100), 0U);
    EXPECT_EQ(info_thread_count(2, 100), 2U);
    testing::TempFolder folder;
    const std::vector<Photo> hundred = numbered_photos(folder, 100);
    const std::vector<Photo> three(hundred.begin(), hundred.begin() + 3);
    const struct {
        const std::vector<Photo>* photos;
        unsigned processors;
        int threads;
    } cases[] = {{&hundred, 16, 4}, {&three, 16, 3}, {&hundred, 1, 0}, {&three, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.photos->size()) + " photos, " + std::to_string(c.processors) +
                     " processors");
        // A new Scope for each case, so that the count of thread starts belongs to this case
        // alone.
        faults::Scope scope;
        faults::before(faults::Op::start_thread, [](const faults::Call&) {});  // counts calls
        expect_input_order(*c.photos, compute_photo_infos(*c.photos, c.processors));
        EXPECT_EQ(faults::calls(faults::Op::start_thread), c.threads);
    }
    EXPECT_TRUE(compute_photo_infos({}, 16).empty());
}

TEST(PhotoInfoPass, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
    testing::TempFolder folder;
    const std::vector<Photo> photos = numbered_photos(folder, 12);
    // With 12 photos and 8 processors up to four threads are wanted, so 1 loses part of them and 4
    // loses them all. The results must be complete in both cases.
    for (const int failing : {1, 4}) {
        SCOPED_TRACE(failing);
        faults::Scope scope;
        faults::fail(faults::Op::start_thread, EAGAIN, 1, failing);
        expect_input_order(photos, compute_photo_infos(photos, 8));
    }
    std::vector<Photo> with_empty = photos;
    // Replaces the pointer in the copied record, not the list it shares with photos, so photos[5]
    // keeps its file.
    with_empty[5].files = std::make_shared<std::vector<std::filesystem::path>>();
    const auto infos = compute_photo_infos(with_empty, 8);
    ASSERT_EQ(infos.size(), 11U) << "a photo without files gets no result";
    // Later results move up by one, so a position in the results no longer equals the photo's
    // index.
    EXPECT_EQ(infos[5].main_file, photos[6].main_file());
}

}  // namespace
}  // namespace kestrane
