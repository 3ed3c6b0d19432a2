/*
 * Exercises undoing a turn: a photo gets a known time, rotate_file turns it right, and the
 * returned undo record goes to turn_file_back. The record must suffice to bring back the exact
 * bytes and time, whether the turn overwrote a value or replaced the whole content. The tests tell
 * three outcomes apart: restored; failed, after which the same record must still work; and
 * changed, where the file no longer matches what the turn left and must stay as it is.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/metadata.hpp"
#include "app/rotation.hpp"
#include "platform/fault_injection.hpp"
#include "platform/files.hpp"
#include "tests/rotation/png_files.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

namespace faults = platform::faults;
using Outcome = TurnBack::Outcome;
using platform::FileTime;
using testing::read_file;
using testing::TempFolder;

// The fraction uses all nine digits, so a restore that rounds to microseconds or coarser would be
// noticed.
constexpr FileTime start_time{1'650'000'000, 987'654'321};

std::string jpeg_with_orientation(std::uint32_t orientation) {
    testing::TiffLayout layout;
    layout.ifd0 = {testing::TiffField::shorts(0x0112, {orientation})};
    return testing::with_exif_segment(testing::encode_jpeg(16, 16), testing::make_tiff(layout));
}

// The 18 samples all differ, so a pixel or colour channel put back in the wrong place changes the
// content.
std::string small_png() {
    const testing::Bytes png = testing::write_png(
        {3, 2, PNG_COLOR_TYPE_RGB, 8, false,
         testing::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}});
    return {png.begin(), png.end()};
}

FileTime modified(const std::filesystem::path& path) {
    const auto status = platform::file_status(path);
    EXPECT_TRUE(status.has_value());
    return status ? status->modified : FileTime{};
}

// A photo written with `content` and last written at `start_time`, then turned right.
struct TurnedPhoto {
    std::filesystem::path path;
    std::string original;
    RotationUndo undo;
};

// The time is set before the turn because rotate_file records it for the undo. The content is
// moved into the result only after the last comparison that needs it. A failed turn yields an
// empty record, so the calling test fails at its own checks.
TurnedPhoto turned(const TempFolder& folder, std::string_view name, std::string content) {
    const auto path = folder.write(name, content);
    EXPECT_TRUE(platform::set_modified_time(path, start_time).has_value());
    auto done = rotate_file(path, true);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error());
    EXPECT_NE(read_file(path), content);
    return {path, std::move(content), done ? done->undo : RotationUndo{}};
}

TEST(TurnBack, RestoresTheExactBytesAndTime) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"in place.jpg", jpeg_with_orientation(3)},
        // A value outside the table reads as 1 and turns to 6, yet comes back as it was.
        {"value zero.jpg", jpeg_with_orientation(0)},
        {"new segment.jpg", testing::encode_jpeg(16, 16)},
        {"pixels.png", small_png()},
    };
    // The JPEG files that already have an orientation are undone from the overwritten value, the
    // other two from the complete old bytes.
    for (const Case& c : cases) {
        TurnedPhoto photo = turned(folder, c.name, c.content);
        const TurnBack back = turn_file_back(photo.path, photo.undo);
        EXPECT_EQ(back.outcome, Outcome::restored) << c.name << ": " << back.error.value_or("");
        EXPECT_EQ(read_file(photo.path), photo.original) << c.name;
        EXPECT_EQ(modified(photo.path), start_time) << c.name;
    }
}

TEST(TurnBack, ARetryAfterAFailureRestoresOnceAndNeverTurnsTwice) {
    TempFolder folder;
    for (const char* name : {"retry.jpg", "retry.png"}) {
        std::string content =
            std::string(name).ends_with(".png") ? small_png() : jpeg_with_orientation(1);
        TurnedPhoto photo = turned(folder, name, content);
        {
            faults::Scope scope;
            // The fault hits the step that puts the old time back, after the old bytes are already
            // in the file.
            faults::fail(faults::Op::set_file_times, EIO);
            const TurnBack back = turn_file_back(photo.path, photo.undo);
            EXPECT_EQ(back.outcome, Outcome::failed) << name;
            EXPECT_EQ(back.error, photo.path.native() + ": " + platform::SysError{EIO}.text());
        }
        EXPECT_EQ(read_file(photo.path), photo.original) << name;
        // The file now has its original bytes but not its original time. The retry must recognise
        // this and finish the job, neither reporting a change nor applying the undo to the picture
        // a second time.
        const TurnBack retry = turn_file_back(photo.path, photo.undo);
        EXPECT_EQ(retry.outcome, Outcome::restored) << name;
        EXPECT_EQ(read_file(photo.path), photo.original) << name;
        EXPECT_EQ(modified(photo.path), start_time) << name;
    }
}

TEST(TurnBack, WritesNothingIntoAFileChangedOrGoneSinceTheTurn) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    };
    const Case cases[] = {
        {"content.jpg", [](const auto& path) { testing::write_file(path, "edited elsewhere"); }},
        {"time.jpg",
         [](const auto& path) {
             ASSERT_TRUE(platform::set_modified_time(path, {1'700'000'000, 0}).has_value());
         }},
        {"replaced.jpg",
         [](const auto& path) {
             // Same bytes and time, but another file: written beside it, then moved over it.
             const auto copy = std::filesystem::path(path.native() + ".new");
             testing::write_file(copy, read_file(path));
             ASSERT_TRUE(platform::set_modified_time(copy, modified(path)).has_value());
             std::filesystem::rename(copy, path);
         }},
        {"gone.jpg", [](const auto& path) { std::filesystem::remove(path); }},
    };
    for (const Case& c : cases) {
        TurnedPhoto photo = turned(folder, c.name, jpeg_with_orientation(1));
        c.change(photo.path);
        // Noted before the undo so that the checks below can tell the removed file from the
        // others: it must not be created again.
        const bool exists = std::filesystem::exists(photo.path);
        const std::string before = exists ? read_file(photo.path) : std::string();
        const TurnBack back = turn_file_back(photo.path, photo.undo);
        EXPECT_EQ(back.outcome, Outcome::changed) << c.name;
        // Stops here when there is no message, since the next line dereferences it.
        ASSERT_TRUE(back.error) << c.name;
        EXPECT_TRUE(back.error->starts_with(photo.path.native() + ": ")) << *back.error;
        EXPECT_EQ(std::filesystem::exists(photo.path), exists) << c.name;
        if (exists) {
            EXPECT_EQ(read_file(photo.path), before) << c.name;
        }
    }
}

}  // namespace
}  // namespace kestrane
