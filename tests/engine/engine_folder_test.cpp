/*
 * Runs opening, refreshing and catalog merging through an `EngineHarness` on real files in
 * temporary folders. A command returns an `EngineUpdate` with the photo list, while capture times
 * and aspect ratios come later, as the answer to the `PhotoInfoBatch` which that command leaves
 * behind. Tests either leave the batch unanswered, play the catalog themselves with `take_batch`
 * and `answer`, or start the harness with `true` so that the answer comes from the catalog thread;
 * `next_update` then gives the merged list. Ids and request numbers count up within one engine, so
 * exact values hold only for a fresh harness and a fixed order of commands.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/fault_injection.hpp"
#include "tests/support/engine_harness.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/read_only_mount.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;

// Keeps the order of the update, because the tests check the sorting as well as the content.
std::vector<std::string> main_names(const EngineUpdate& update) {
    std::vector<std::string> names;
    for (const Photo& photo : update.photos) {
        names.push_back(photo.main_file().filename());
    }
    return names;
}

TEST(EngineFolder, OpenListsPhotoFilesOnlyThroughTheResolvedPath) {
    TempFolder folder;
    folder.write("real/IMG_1.CR2", "raw");
    folder.write("real/IMG_1.JPG", "jpeg");
    folder.write("real/b.PNG", "png");
    folder.write("real/notes.txt", "text");
    folder.write("real/sub/c.jpg", "inside");
    // The link and the pipe below have photo extensions on purpose: a name alone must not be
    // enough to be listed. The file in `sub` checks that subfolders are not entered.
    fs::create_symlink(folder / "real/b.PNG", folder / "real/link.jpg");
    ASSERT_EQ(mkfifo((folder / "real/pipe.jpg").c_str(), 0600), 0);
    fs::create_directory_symlink(folder / "real", folder / "through");

    EngineHarness engine;
    // Opened through a link to the folder, but the reply must name the real folder, and file paths
    // are built from that.
    EngineUpdate reply = engine.open(folder / "through");
    EXPECT_FALSE(reply.message);
    EXPECT_EQ(reply.folder_path, fs::canonical(folder / "real"));
    // The CR2 and JPG of the same name form one photo, with the raw file as its main file.
    // Stopping here on a mismatch protects the indexing below.
    ASSERT_EQ(main_names(reply), (std::vector<std::string>{"IMG_1.CR2", "b.PNG"}));
    EXPECT_EQ(reply.photos[0].files->size(), 2U);
    EXPECT_EQ(reply.photos[0].files->back(), fs::canonical(folder / "real") / "IMG_1.JPG");
    // Sums the files of the pair: 3 bytes of "raw" and 4 of "jpeg".
    EXPECT_EQ(reply.photos[0].total_size, 7U);
    EXPECT_EQ(reply.display_turns, (std::vector<std::uint8_t>{0, 0}));
    // The list is shown before its photo details are known; it counts as complete only after the
    // batch has been answered.
    EXPECT_FALSE(reply.catalog_complete);
    PhotoInfoBatch batch = engine.take_batch();
    EXPECT_EQ(batch.request_id, 1U);
    EXPECT_EQ(batch.photos.size(), 2U);
}

TEST(EngineFolder, FailedOpensKeepThePreviousFolder) {
    TempFolder folder;
    folder.write("a.jpg", "a");
    const fs::path resolved = fs::canonical(folder.path());
    // The length 2 keeps the zero byte in the string. A system call would stop reading at that
    // byte and see the existing folder, so the path has to be refused before it gets that far.
    const std::string with_nul = folder.path().native() + std::string("\0x", 2);
    // `fault` is empty where the path itself causes the failure. Where it is set, the path is a
    // good folder and the error comes from the injected call.
    struct Case {
        const char* what;
        fs::path path;
        std::optional<std::pair<faults::Op, int>> fault;
        std::string message;
    };
    const Case cases[] = {
        {"missing", folder / "missing", std::nullopt,
         "Cannot open " + (folder / "missing").native() +
             ": No such file or directory (os error 2)"},
        {"NUL byte", with_nul, std::nullopt,
         "Cannot open " + with_nul + ": Invalid argument (os error 22)"},
        {"listing refused", folder.path(), std::pair{faults::Op::list_folder, EACCES},
         "Cannot open " + resolved.native() + ": Permission denied (os error 13)"},
        {"entry unreadable", folder.path(), std::pair{faults::Op::read_folder_entry, EIO},
         "Input/output error (os error 5)"},
    };
    faults::Scope seam;
    EngineHarness engine;
    TempFolder previous;
    previous.write("kept.jpg", "k");
    // There must be an open folder first, as every case below checks that it survives the failure.
    ASSERT_EQ(engine.open(previous.path()).photos.size(), 1U);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault) {
            faults::fail(c.fault->first, c.fault->second);
        }
        EngineUpdate reply = engine.open(c.path);
        // Cleared right after the open, so that a fault cannot reach the checks or the next case.
        faults::reset();
        EXPECT_EQ(reply.message, c.message);
        // The reply to a failed open still describes the folder that stays open, next to the error
        // text.
        EXPECT_EQ(reply.folder_path, fs::canonical(previous.path()));
        EXPECT_EQ(main_names(reply), std::vector<std::string>{"kept.jpg"});
        EXPECT_TRUE(reply.catalog_complete == false);
    }
}

TEST(EngineFolder, IdsStayAcrossReopensAndRefreshes) {
    TempFolder x;
    TempFolder y;
    x.write("a.jpg", "a");
    x.write("b.jpg", "b");
    y.write("c.jpg", "c");
    EngineHarness engine;
    EngineUpdate first = engine.open(x.path());
    EXPECT_EQ(ids_of(first), (std::vector<std::uint64_t>{0, 1}));
    // Ids are not reused for another folder: the first took 0 and 1, so this photo gets 2.
    EXPECT_EQ(ids_of(engine.open(y.path())), std::vector<std::uint64_t>{2});
    EXPECT_EQ(ids_of(engine.open(x.path())), ids_of(first));
    x.write("0.jpg", "new");
    EngineUpdate refreshed = engine.refresh();
    EXPECT_EQ(id_named(refreshed, "a.jpg"), 0U);
    // The new file comes first by name but gets the next free id, 3. Ids follow the order of
    // discovery, so they must not be taken for positions in the list.
    EXPECT_EQ(id_named(refreshed, "0.jpg"), 3U);
}

TEST(EngineFolder, RefreshCountsNewChangedAndGonePhotos) {
    TempFolder folder;
    folder.write("gone.jpg", "1");
    folder.write("same.jpg", "2");
    folder.write("rewritten.jpg", "3");
    folder.write("x.cr2", "4");
    EngineHarness engine;
    // Without an open folder a refresh only gives a message.
    EXPECT_EQ(engine.refresh().message, "No folder is open");
    const fs::path root = fs::canonical(folder.path());
    EngineUpdate opened = engine.open(folder.path());

    EngineUpdate unchanged = engine.refresh();
    // The field is present but empty after a refresh that found nothing, so presence alone does
    // not mean a change.
    ASSERT_TRUE(unchanged.removed_paths);
    EXPECT_TRUE(unchanged.removed_paths->empty());
    EXPECT_EQ(unchanged.new_count, 0U);
    EXPECT_EQ(unchanged.gone_count, 0U);

    fs::remove(folder / "gone.jpg");
    folder.write("added.jpg", "5");
    // Two bytes instead of one: the change shows in the size even if both writes fall on the same
    // modification time.
    folder.write("rewritten.jpg", "33");
    folder.write("x.jpg", "6");
    EngineUpdate refreshed = engine.refresh();
    EXPECT_FALSE(refreshed.message);
    // Only added.jpg counts as new. The rewritten photo and the pair that gained a file keep their
    // identity and appear in neither count.
    EXPECT_EQ(refreshed.new_count, 1U);
    EXPECT_EQ(refreshed.gone_count, 1U);
    ASSERT_TRUE(refreshed.removed_paths);
    std::set<fs::path> removed(refreshed.removed_paths->begin(), refreshed.removed_paths->end());
    // Holds the files of new and changed photos, both files of the pair included; gone.jpg and the
    // untouched same.jpg are not in it. A set is used because the order does not matter.
    EXPECT_EQ(removed, (std::set<fs::path>{root / "added.jpg", root / "rewritten.jpg",
                                           root / "x.cr2", root / "x.jpg"}));
    // x.cr2 gained its JPEG: the same photo, changed, not new.
    EXPECT_EQ(id_named(refreshed, "x.cr2"), id_named(opened, "x.cr2"));
    // Base order: the unchanged photo has no sort time yet (its batch was never answered), so
    // it comes before those measured now, which grouping order would not give.
    ASSERT_EQ(refreshed.photos.size(), 4U);
    EXPECT_EQ(main_names(refreshed).front(), "same.jpg");
}

TEST(EngineFolder, PhotoInfosOfTheNewestBatchAreMergedAndTheListResorted) {
    TempFolder a;
    TempFolder b;
    a.write("a.jpg", "a");
    b.write("1.jpg", "1");
    b.write("2.jpg", "2");
    b.write("3.jpg", "3");
    EngineHarness engine;
    engine.open(a.path());
    // Taken but left unanswered, so that its answer can arrive after the second folder has been
    // opened.
    PhotoInfoBatch stale = engine.take_batch();
    EngineUpdate opened = engine.open(b.path());
    PhotoInfoBatch batch = engine.take_batch();
    EXPECT_EQ(batch.request_id, 2U);
    ASSERT_EQ(batch.photos.size(), opened.photos.size());
    // The batch lists the photos in the order of the reply, with the same ids.
    for (std::size_t i = 0; i < batch.photos.size(); ++i) {
        EXPECT_EQ(batch.photos[i].id, opened.photos[i].id);
    }

    // The answer to the replaced batch is dropped without an update.
    engine.answer({{PhotoInfo{100, stale.photos[0].main_file(), 100, 2.0F}}, stale.request_id});
    const fs::path root = fs::canonical(b.path());
    // The third value decides the order: 100, 200, 300 gives 3, 2, 1. 2.jpg has no capture time
    // and still sorts in the middle, since its sort time is given separately.
    engine.answer({{PhotoInfo{300, root / "1.jpg", 300, 0.5F},
                    PhotoInfo{std::nullopt, root / "2.jpg", 200, 1.25F},
                    PhotoInfo{100, root / "3.jpg", 100, 0.75F}},
                   batch.request_id});
    // The late answer to the first folder was sent before this one, so an update caused by it
    // would turn up here and fail the checks.
    EngineUpdate merged = engine.next_update();
    EXPECT_TRUE(merged.catalog_complete);
    EXPECT_EQ(merged.generation, 2U);
    EXPECT_FALSE(merged.message);
    EXPECT_EQ(main_names(merged), (std::vector<std::string>{"3.jpg", "2.jpg", "1.jpg"}));
    EXPECT_EQ(merged.photos[0].capture_time, 100);
    EXPECT_FALSE(merged.photos[1].capture_time);
    EXPECT_EQ(merged.photos[2].aspect_ratio, 0.5F);
    EXPECT_TRUE(engine.repainted());
    EXPECT_TRUE(engine.repainted());
    EXPECT_TRUE(engine.repainted());
    // The next command's reply carries the merged list.
    EXPECT_EQ(main_names(engine.undo()), main_names(merged));
}

TEST(EngineFolder, TheCatalogThreadsInfosArriveInBaseOrder) {
    const CameraStyle style = camera_styles().front();
    TempFolder folder;
    const std::string landscape = encode_jpeg(60, 40);
    // The two files differ in orientation and in the first date, and that date is in reverse of
    // the name order. The second date is the same in both, so it cannot explain the new order.
    folder.write("a.jpg", with_exif_segment(landscape, camera_exif(style, 1, "2020:05:01 10:00:00",
                                                                   "2021:01:01 00:00:00")));
    folder.write("b.jpg", with_exif_segment(landscape, camera_exif(style, 6, "2010:05:01 10:00:00",
                                                                   "2021:01:01 00:00:00")));
    // `true` lets the catalog thread read the files, so no batch is taken or answered by hand
    // here.
    EngineHarness engine(true);
    EngineUpdate opened = engine.open(folder.path());
    EXPECT_EQ(main_names(opened), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EngineUpdate merged = engine.next_update();
    EXPECT_TRUE(merged.catalog_complete);
    EXPECT_EQ(merged.generation, 1U);
    ASSERT_EQ(main_names(merged), (std::vector<std::string>{"b.jpg", "a.jpg"}));
    EXPECT_EQ(merged.photos[0].capture_time, 1272708000);  // 2010-05-01 10:00:00 as if UTC
    // Orientation 6 is a quarter turn, so the 60 x 40 picture is shown as 40 x 60. The ratio is
    // that of the turned picture, not of the stored one.
    EXPECT_FLOAT_EQ(merged.photos[0].aspect_ratio, 40.0F / 60.0F);
    EXPECT_FLOAT_EQ(merged.photos[1].aspect_ratio, 1.5F);
    // b.jpg moved from second to first place and kept its id.
    EXPECT_EQ(merged.photos[0].id, opened.photos[1].id);
}

TEST(EngineFolder, ReadOnlyFolderOpensForViewingOnly) {
    TempFolder folder;
    folder.write("data/a.jpg", "a");
    // The same files are reachable twice: read-only through `card` and writable through `data`.
    ReadOnlyMount mount(folder / "data", folder / "card");
    if (!mount.mounted()) {
        GTEST_SKIP() << "no right to mount here";
    }
    EngineHarness engine;
    EngineUpdate reply = engine.open(folder / "card");
    // The message comes with a successful open: the photo is listed all the same.
    EXPECT_EQ(reply.message,
              "This folder is read-only (locked card, disc or protected drive): its photos can be "
              "viewed, not sorted.");
    ASSERT_EQ(reply.photos.size(), 1U);
    EngineUpdate sorted = engine.sort(SortTarget::Keep, {reply.photos[0].id});
    // Sorting is refused with the same text, and the photo stays in the list.
    EXPECT_EQ(sorted.message, reply.message);
    EXPECT_EQ(sorted.photos.size(), 1U);
    // Looks through the writable side, where a target folder would show if the sort had begun.
    EXPECT_FALSE(fs::exists(folder / "data/keep"));
    EXPECT_FALSE(engine.refresh().message);  // Refresh is allowed
}

}  // namespace
}  // namespace kestrane::testing
