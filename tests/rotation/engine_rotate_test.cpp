/*
 * Turns photos through the whole engine and compares its updates with the files on disk. A test
 * fills a temporary folder, opens it, finds photo ids by file name, then sends turns or undos and
 * reads the message, undo steps, changed files and shape from the update that comes back. Raw and
 * other formats that are not written get only a turn on screen, while JPEG and PNG files are
 * changed themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/metadata.hpp"
#include "platform/fault_injection.hpp"
#include "platform/files.hpp"
#include "tests/rotation/png_files.hpp"
#include "tests/support/engine_harness.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/read_only_mount.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;

// Sends a single quarter turn, to the left when `right` is false, and returns the engine's answer
// to it.
EngineUpdate rotate(EngineHarness& engine, std::uint64_t id, bool right = true) {
    return engine.command({EngineCommand::Rotate{right, id}});
}

// `photos` and `display_turns` run in parallel, so the index of the photo also finds its turns. An
// unknown id marks the test as failed but does not stop it, and 255 cannot be mistaken for a real
// count of 0 to 3.
std::uint8_t turns_of(const EngineUpdate& update, std::uint64_t id) {
    for (std::size_t i = 0; i < update.photos.size(); ++i) {
        if (update.photos[i].id == id) {
            return update.display_turns[i];
        }
    }
    ADD_FAILURE() << "no photo " << id;
    return 255;
}

float aspect_of(const EngineUpdate& update, std::uint64_t id) {
    for (const Photo& photo : update.photos) {
        if (photo.id == id) {
            return photo.aspect_ratio;
        }
    }
    ADD_FAILURE() << "no photo " << id;
    return 0;
}

// The picture is 2 x 1 and not square, because a turn has to show in the aspect ratio.
std::string png_file() {
    const Bytes png = write_png({2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {10, 20}});
    return {png.begin(), png.end()};
}

TEST(EngineRotate, FormatsNeverWrittenTurnOnScreenOnlyAndUndo) {
    TempFolder folder;
    for (const char* name : {"x.cr2", "y.heic", "z.webp", "g.gif", "j.jxl"}) {
        folder.write(name, std::string("content of ") + name);
    }
    const auto before = contents_of(folder.path());
    EngineHarness engine;
    const EngineUpdate opened = engine.open(folder.path());
    for (const char* name : {"x.cr2", "y.heic", "z.webp", "g.gif", "j.jxl"}) {
        const std::uint64_t id = id_named(opened, name);
        EngineUpdate turned = rotate(engine, id, false);
        EXPECT_FALSE(turned.message) << name;
        // Turns are counted clockwise from 0 to 3, so one turn to the left from 0 gives 3.
        EXPECT_EQ(turns_of(turned, id), 3) << name;
        EXPECT_TRUE(turned.changed_files.empty());
    }
    const std::uint64_t raw = id_named(opened, "x.cr2");
    std::vector<int> walk;
    for (int i = 0; i < 4; ++i) {
        walk.push_back(turns_of(rotate(engine, raw), raw));
    }
    // The raw photo starts at 3 from the loop above, so the first turn to the right wraps to 0.
    EXPECT_EQ(walk, (std::vector<int>{0, 1, 2, 3}));
    EngineUpdate undone = engine.undo();
    EXPECT_FALSE(undone.message);
    EXPECT_EQ(turns_of(undone, raw), 2);
    // Five turns to the left and four to the right make nine steps, and the undo takes one away.
    EXPECT_EQ(undone.undo_steps, 8U);
    EXPECT_TRUE(undone.changed_files.empty());
    EXPECT_EQ(contents_of(folder.path()), before);
}

TEST(EngineRotate, AJpegBesideARawFileIsTurnedOnDiskAndBack) {
    TempFolder folder;
    const std::string jpeg = encode_jpeg(16, 8);
    folder.write("x.cr2", "raw of x");
    const auto jpeg_path = folder.write("x.jpg", jpeg);
    // A time in the past is set before the folder is opened, so the check at the end shows that
    // undo restores it and does not leave the time of writing.
    const platform::FileTime time{1'600'000'000, 555'555'555};
    ASSERT_TRUE(platform::set_modified_time(jpeg_path, time).has_value());
    EngineHarness engine;
    const EngineUpdate opened = engine.open(folder.path());
    // The two files form one photo, found under the raw file's name, yet the turn is written to
    // the JPEG.
    const std::uint64_t id = id_named(opened, "x.cr2");
    // The picture's own shape: the photo infos are still out, so the turn measures the file.
    const float aspect = 16.0F / 8.0F;
    const fs::path turned_path = fs::canonical(folder.path()) / "x.jpg";

    const EngineUpdate turned = rotate(engine, id);
    EXPECT_FALSE(turned.message);
    EXPECT_EQ(turned.changed_files, std::vector<fs::path>{turned_path});
    EXPECT_FLOAT_EQ(aspect_of(turned, id), 1 / aspect);
    // The turn is now in the file, so a turn on screen as well would show the photo turned twice.
    EXPECT_EQ(turns_of(turned, id), 0);
    EXPECT_EQ(turned.undo_steps, 1U);
    // Orientation 6 is the EXIF value for a picture to be shown a quarter turn clockwise.
    EXPECT_EQ(exif_orientation_of_file(jpeg_path), 6U);
    EXPECT_EQ(read_file(folder / "x.cr2"), "raw of x");

    const EngineUpdate undone = engine.undo();
    EXPECT_FALSE(undone.message);
    EXPECT_EQ(undone.changed_files, std::vector<fs::path>{turned_path});
    EXPECT_FLOAT_EQ(aspect_of(undone, id), aspect);
    EXPECT_EQ(undone.undo_steps, 0U);
    // The undo must bring back the file byte for byte, not just a picture that looks the same.
    EXPECT_EQ(read_file(jpeg_path), jpeg);
    EXPECT_EQ(platform::file_status(jpeg_path)->modified, time);
}

TEST(EngineRotate, RefusalsLeaveEverythingAsItWas) {
    TempFolder folder;
    folder.write("broken.jpg", "not a picture");
    EngineHarness engine;
    const EngineUpdate opened = engine.open(folder.path());
    const std::uint64_t id = id_named(opened, "broken.jpg");
    const EngineUpdate failed = rotate(engine, id);
    EXPECT_EQ(failed.message, "Could not turn the photo: " +
                                  (fs::canonical(folder.path()) / "broken.jpg").native() +
                                  ": unreadable EXIF");
    EXPECT_EQ(failed.undo_steps, 0U);
    EXPECT_TRUE(failed.changed_files.empty());
    EXPECT_FLOAT_EQ(aspect_of(failed, id), aspect_of(opened, id));
    // An id the engine does not know gets a message of its own and is not silently ignored.
    EXPECT_EQ(rotate(engine, 999'999).message, "This photo is no longer available");
    EXPECT_EQ(read_file(folder / "broken.jpg"), "not a picture");
}

TEST(EngineRotate, RecoveryRefusesEveryTurn) {
    TwoPhotoFolder setup;
    ASSERT_FALSE(setup.engine.sort(SortTarget::Reject, {setup.a}).message);
    // Sorting moved a.JPG away, and a different file now takes its old name. The undo cannot move
    // the photo back without overwriting that file, and this is what puts the engine into
    // recovery.
    write_file(setup.root / "a.JPG", "someone else's");
    ASSERT_TRUE(setup.engine.undo().message);  // the move back meets the conflict
    const EngineUpdate refused = rotate(setup.engine, setup.b);
    EXPECT_EQ(refused.message, recovery_text);
    EXPECT_EQ(turns_of(refused, setup.b), 0);
    // The one step is the sort whose undo failed; the refused turn adds none.
    EXPECT_EQ(refused.undo_steps, 1U);
}

TEST(EngineRotate, AReadOnlyFolderTurnsOnScreenButNotOnDisk) {
    TempFolder source;
    source.write("p.png", png_file());
    source.write("r.nef", "raw");
    TempFolder mount_point;
    ReadOnlyMount mount(source.path(), mount_point.path());
    if (!mount.mounted()) {
        GTEST_SKIP() << "no read-only mount here";
    }
    EngineHarness engine;
    const EngineUpdate opened = engine.open(mount_point.path());
    const EngineUpdate png = rotate(engine, id_named(opened, "p.png"));
    EXPECT_EQ(png.message,
              "This folder is read-only (locked card, disc or protected drive): its photos can be "
              "viewed, not sorted.");
    EXPECT_EQ(png.undo_steps, 0U);
    // A raw photo is turned on screen only, so nothing has to be written and the read-only folder
    // is no obstacle.
    const EngineUpdate raw = rotate(engine, id_named(opened, "r.nef"));
    EXPECT_FALSE(raw.message);
    EXPECT_EQ(turns_of(raw, id_named(opened, "r.nef")), 1);
}

TEST(EngineRotate, AFailureAfterWritingIsReportedWithTheTurnRecorded) {
    TempFolder folder;
    const auto path = folder.write("p.png", png_file());
    EngineHarness engine;
    const EngineUpdate opened = engine.open(folder.path());
    const std::uint64_t id = id_named(opened, "p.png");
    faults::Scope seam;
    // The file time is set after the new content is in place, so this error comes when the photo
    // has already been turned. The update must therefore carry both the message and everything
    // that belongs to a successful turn.
    faults::fail(faults::Op::set_file_times, EIO);
    const EngineUpdate turned = rotate(engine, id);
    const fs::path turned_path = fs::canonical(folder.path()) / "p.png";
    EXPECT_EQ(turned.message, "The photo was turned, but a last step failed: " +
                                  turned_path.native() + ": " + platform::SysError{EIO}.text());
    // The step is recorded in spite of the message, because the file on disk did change.
    EXPECT_EQ(turned.undo_steps, 1U);
    EXPECT_EQ(turned.changed_files, std::vector<fs::path>{turned_path});
    EXPECT_FLOAT_EQ(aspect_of(turned, id), 0.5F);  // the 2 × 1 picture now stands upright
    EXPECT_NE(read_file(path), png_file());
}

TEST(EngineRotate, AnUndoOfAFileChangedSinceWritesNothingAndReachesOlderSteps) {
    TempFolder folder;
    folder.write("p.png", png_file());
    folder.write("r.nef", "raw");
    EngineHarness engine;
    const EngineUpdate opened = engine.open(folder.path());
    const std::uint64_t raw = id_named(opened, "r.nef");
    // The order matters: the raw turn comes first, so the step of the PNG lies on top and is the
    // first to be undone.
    ASSERT_FALSE(rotate(engine, raw).message);
    ASSERT_FALSE(rotate(engine, id_named(opened, "p.png")).message);
    write_file(folder / "p.png", "edited in another program");
    const fs::path turned_path = fs::canonical(folder.path()) / "p.png";
    const EngineUpdate first = engine.undo();
    EXPECT_EQ(first.message, "Could not turn the photo back: " + turned_path.native() +
                                 ": the file has changed since it was turned");
    // The step that cannot be undone is dropped, taking the count from 2 to 1. If it stayed, each
    // further undo would meet it again and the raw turn could never be reached.
    EXPECT_EQ(first.undo_steps, 1U);
    EXPECT_TRUE(first.changed_files.empty());
    // The other program's edit must survive, since putting the old picture back would destroy it.
    EXPECT_EQ(read_file(folder / "p.png"), "edited in another program");
    const EngineUpdate second = engine.undo();
    EXPECT_FALSE(second.message);
    EXPECT_EQ(turns_of(second, raw), 0);
    EXPECT_EQ(second.undo_steps, 0U);
}

}  // namespace
}  // namespace kestrane::testing
