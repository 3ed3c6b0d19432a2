/*
 * Checks how Undo reverses a finished Sort when the folder has changed or a file operation fails.
 * The tests start with photos a and b in rejected, recorded as one undo step that is reversed file
 * by file, newest first. A taken name or a failed move stops the Undo, keeps the step and blocks
 * Sort and Refresh until a later Undo completes it. A file that has left the sorting folder is
 * dropped with a note instead, and photos that return keep their ids.
 */
#include <gtest/gtest.h>

#include "platform/fault_injection.hpp"
#include "tests/support/engine_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;

// Photos a and b sorted into rejected by one Sort.
struct SortedPair : TwoPhotoFolder {
    // The base class is built first, so the engine is running and a and b hold their ids here. The
    // Sort records three moves, a.CR2, a.JPG and b.jpg, which Undo takes in reverse.
    SortedPair() {
        EngineUpdate sorted = engine.sort(SortTarget::Reject, {a, b});
        EXPECT_FALSE(sorted.message);
        EXPECT_EQ(sorted.undo_steps, 1U);
    }
};

TEST(EngineUndo, AConflictKeepsRecoveryUntilAnUndoCompletes) {
    SortedPair setup;
    write_file(setup.root / "a.JPG", "someone else's");
    EngineUpdate failed = setup.engine.undo();
    EXPECT_EQ(failed.message, "Cannot restore " + (setup.root / "a.JPG").native() +
                                  ": File exists (os error 17). Resolve the conflict and retry "
                                  "Undo.");
    EXPECT_EQ(failed.undo_steps, 1U);
    // The list is updated when an Undo completes, so b is not in this reply although its file is
    // already back.
    EXPECT_TRUE(failed.photos.empty());
    // b went back first (newest move first) and stays back.
    EXPECT_EQ(read_file(setup.root / "b.jpg"), "jpeg of b");
    EXPECT_EQ(read_file(setup.root / "a.JPG"), "someone else's");
    EXPECT_EQ(read_file(setup.root / "rejected/a.JPG"), "jpeg of a");

    EXPECT_EQ(setup.engine.sort(SortTarget::Keep, {setup.b}).message, recovery_text);
    EXPECT_EQ(setup.engine.refresh().message, recovery_text);
    // Opening a folder is allowed and clears nothing.
    EngineUpdate reopened = setup.engine.open(setup.folder.path());
    EXPECT_FALSE(reopened.message);
    EXPECT_EQ(reopened.undo_steps, 1U);
    EXPECT_EQ(setup.engine.refresh().message, recovery_text);

    fs::remove(setup.root / "a.JPG");
    EngineUpdate undone = setup.engine.undo();
    EXPECT_FALSE(undone.message);
    EXPECT_EQ(undone.undo_steps, 0U);
    // The id survives the failed Undo and the folder being opened again in between.
    EXPECT_EQ(id_named(undone, "a.CR2"), setup.a);
    EXPECT_EQ(contents_of(setup.root), setup.original);
    EXPECT_FALSE(fs::exists(setup.root / "rejected"));
    EXPECT_FALSE(setup.engine.refresh().message);
}

TEST(EngineUndo, AFailedMoveBackIsRetriedWhereItStopped) {
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        faults::Scope seam;
        SortedPair setup;
        // Armed after the Sort, so the count starts with the moves back: 1 is b.jpg, 2 is a.JPG, 3
        // is a.CR2. With 2, b.jpg is already home when the Undo stops, and the retry must move
        // only the other two.
        faults::fail(faults::Op::move_no_replace, EIO, failing);
        EngineUpdate failed = setup.engine.undo();
        // An ASSERT, because the next lines dereference the message.
        ASSERT_TRUE(failed.message);
        EXPECT_TRUE(failed.message->starts_with("Cannot restore "));
        EXPECT_TRUE(failed.message->ends_with(
            ": Input/output error (os error 5). Resolve the conflict and retry Undo."));
        EXPECT_EQ(failed.undo_steps, 1U);
        std::multiset<std::string> before;
        for (const auto& [content, path] : setup.original) {
            before.insert(content);
        }
        // Names are not compared yet, since the files are spread over two folders at this point;
        // what matters is that no content is lost or doubled.
        EXPECT_EQ(content_set(setup.root), before);
        EXPECT_EQ(setup.engine.sort(SortTarget::Keep, {setup.b}).message, recovery_text);
        faults::reset();
        EngineUpdate undone = setup.engine.undo();
        EXPECT_FALSE(undone.message);
        EXPECT_EQ(undone.undo_steps, 0U);
        EXPECT_EQ(contents_of(setup.root), setup.original);
        EXPECT_EQ(undone.photos.size(), 2U);
    }
}

TEST(EngineUndo, CompletesWhenItsFolderCannotBeRemovedOrAFileCannotBeMeasured) {
    faults::Scope seam;
    SortedPair setup;
    // Neither fault touches the move of a file, so the Undo still counts as complete: one hits the
    // removal of the emptied rejected folder, the other the measuring of b.jpg.
    faults::fail(faults::Op::remove_folder, EBUSY);
    faults::fail(faults::Op::file_status, EIO, 1, 1, [](const faults::Call& call) {
        return fs::path(call.path).filename() == "b.jpg";
    });
    EngineUpdate undone = setup.engine.undo();
    faults::reset();
    EXPECT_FALSE(undone.message);
    EXPECT_EQ(undone.undo_steps, 0U);
    EXPECT_EQ(contents_of(setup.root), setup.original);
    EXPECT_TRUE(fs::is_empty(setup.root / "rejected"));  // left, without a message
    ASSERT_EQ(undone.photos.size(), 2U);
    for (const Photo& photo : undone.photos) {
        // The one that could not be measured comes back with size 0.
        EXPECT_EQ(photo.total_size, photo.main_file().filename() == "b.jpg" ? 0U : 17U);
    }
    // The recorded size of 0 must not be held against the 9 bytes b.jpg really has, or this Sort
    // would be rolled back.
    EXPECT_FALSE(setup.engine.sort(SortTarget::Keep, {setup.b}).message);
}

TEST(EngineUndo, FilesTheUserTookOutOfTheSortingFolderAreDroppedWithANote) {
    SortedPair setup;
    fs::remove(setup.root / "rejected/a.JPG");
    EngineUpdate undone = setup.engine.undo();
    EXPECT_EQ(undone.message,
              (setup.root / "rejected/a.JPG").native() +
                  " was no longer in the sorting folder, so it was not moved back.");
    EXPECT_EQ(undone.undo_steps, 0U);
    EXPECT_EQ(read_file(setup.root / "a.CR2"), "raw of a");
    EXPECT_EQ(read_file(setup.root / "b.jpg"), "jpeg of b");
    EXPECT_FALSE(fs::exists(setup.root / "rejected"));
    // Photo a returns with its RAW file alone and still counts as a photo.
    EXPECT_EQ(undone.photos.size(), 2U);
    // Not a conflict: sorting goes on.
    EXPECT_FALSE(setup.engine.sort(SortTarget::Keep, {setup.b}).message);
}

TEST(EngineUndo, ASortInAnotherFolderIsUndoneThereAndItsPhotosJoinTheOpenList) {
    SortedPair setup;
    TempFolder other;
    other.write("z.jpg", "z");
    // Opening another folder keeps the undo step, which remembers where its files came from.
    EngineUpdate opened = setup.engine.open(other.path());
    EXPECT_EQ(opened.undo_steps, 1U);
    EngineUpdate undone = setup.engine.undo();
    EXPECT_FALSE(undone.message);
    EXPECT_EQ(contents_of(setup.root), setup.original);
    const std::vector<std::uint64_t> listed = ids_of(undone);
    const std::set<std::uint64_t> ids(listed.begin(), listed.end());
    // A set, because the order of the joined list is not part of this test. All three ids must
    // differ although the photos come from two folders.
    EXPECT_EQ(ids, (std::set<std::uint64_t>{setup.a, setup.b, id_named(opened, "z.jpg")}));
}

TEST(EngineUndo, ANewFileAtASortedPhotosPlaceGetsANewId) {
    SortedPair setup;
    write_file(setup.root / "b.jpg", "newcomer");
    EngineUpdate refreshed = setup.engine.refresh();
    EXPECT_EQ(refreshed.new_count, 1U);
    // The id of the old b stays reserved for the photo in rejected, so the two files cannot be
    // confused while one waits for its Undo.
    EXPECT_NE(id_named(refreshed, "b.jpg"), setup.b);
    // Its old photo cannot come back to a taken name; the newcomer is left alone.
    EngineUpdate failed = setup.engine.undo();
    EXPECT_EQ(failed.message, "Cannot restore " + (setup.root / "b.jpg").native() +
                                  ": File exists (os error 17). Resolve the conflict and retry "
                                  "Undo.");
    EXPECT_EQ(read_file(setup.root / "b.jpg"), "newcomer");
    EXPECT_EQ(read_file(setup.root / "rejected/b.jpg"), "jpeg of b");
}

}  // namespace
}  // namespace kestrane::testing
