/*
 * Checks that a Sort moves photos into the keep or rejected folder without losing or overwriting a
 * file, and that Undo can reverse what was moved. Most tests start from a folder with photo a
 * (a.CR2 and a.JPG) and photo b (b.jpg), sort by id, then compare the reply, the folder tree and
 * the undo count. Failures are injected through hooks on single file operations, armed after the
 * folder is open and reset before any Undo. Where a rollback stays incomplete, the engine refuses
 * further sorting until Undo has finished the recovery.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/fault_injection.hpp"
#include "tests/support/engine_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;

// A folder that does not exist gives an empty list, the same as an empty folder, so a test that
// cares about the difference has to ask fs::exists itself.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) {
        return names;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    // Directory iteration has no defined order. The sort is by byte value, so capitals come before
    // small letters and '.' before '_': a.b_1.jpg precedes a_1.CR2.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EngineSort, APhotoMovesWholeAndUndoBringsItBackWithItsId) {
    TwoPhotoFolder setup;
    fs::create_directory(setup.root / "keep");
    // One id moves both files of photo a. The folder keep was made beforehand, so the Undo of the
    // later Sort must leave it in place, whereas rejected is made by this Sort and must go again.
    EngineUpdate sorted = setup.engine.sort(SortTarget::Reject, {setup.a});
    EXPECT_FALSE(sorted.message);
    EXPECT_EQ(sorted.sorted_into, 1U);
    EXPECT_EQ(sorted.undo_steps, 1U);
    EXPECT_EQ(ids_of(sorted), std::vector<std::uint64_t>{setup.b});
    EXPECT_EQ(names_in(setup.root / "rejected"), (std::vector<std::string>{"a.CR2", "a.JPG"}));

    sorted = setup.engine.sort(SortTarget::Keep, {setup.b});
    // sorted_into holds the target's number, 0 for Keep and 1 for Reject. Zero is therefore a
    // success, and a Sort that moved nothing reports sorted_into_nothing instead.
    EXPECT_EQ(sorted.sorted_into, 0U);
    EXPECT_EQ(sorted.undo_steps, 2U);
    EXPECT_TRUE(sorted.photos.empty());

    // Steps are undone newest first: this one returns b while a stays in rejected, and the next
    // one returns a.
    EngineUpdate undone = setup.engine.undo();
    EXPECT_EQ(undone.undo_steps, 1U);
    EXPECT_EQ(ids_of(undone), std::vector<std::uint64_t>{setup.b});
    EXPECT_TRUE(fs::exists(setup.root / "keep"));  // it was there before the Sort
    undone = setup.engine.undo();
    EXPECT_EQ(undone.undo_steps, 0U);
    EXPECT_EQ(undone.sorted_into, sorted_into_nothing);
    EXPECT_EQ(id_named(undone, "a.CR2"), setup.a);
    EXPECT_FALSE(fs::exists(setup.root / "rejected"));  // created by the Sort, empty again
    EXPECT_EQ(contents_of(setup.root), setup.original);
    EXPECT_EQ(setup.engine.undo().message, "Nothing to undo");
}

TEST(EngineSort, RefusedSortsChangeNothing) {
    TwoPhotoFolder setup;
    struct Case {
        std::vector<std::uint64_t> ids;
        std::string message;
    };
    // An id given twice is refused rather than moved once, and one unknown id refuses the whole
    // command, even though setup.a beside it is valid.
    const Case cases[] = {
        {{}, "Nothing to sort"},
        {{setup.a, setup.a}, "Nothing to sort"},
        {{setup.a, 999}, "This photo is no longer available"},
    };
    // The cases share one folder and one engine, so a change left behind by an earlier case would
    // show in a later one.
    for (const Case& c : cases) {
        EngineUpdate reply = setup.engine.sort(SortTarget::Keep, c.ids);
        EXPECT_EQ(reply.message, c.message);
        EXPECT_EQ(reply.sorted_into, sorted_into_nothing);
        EXPECT_EQ(reply.undo_steps, 0U);
        EXPECT_EQ(reply.photos.size(), 2U);
    }
    EXPECT_EQ(contents_of(setup.root), setup.original);
}

TEST(EngineSort, FilesRemovedByAnotherProgramLeaveTheGrid) {
    TempFolder folder;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.CR2", "e.JPG"}) {
        folder.write(name, name);
    }
    const fs::path root = fs::canonical(folder.path());
    EngineHarness engine;
    EngineUpdate opened = engine.open(folder.path());
    // The files vanish after the listing, so the engine still holds all five photos. Photo e loses
    // its JPEG but keeps e.CR2, which makes it a smaller photo and not a removed one.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.JPG"}) {
        fs::remove(folder / name);
    }
    // With all three files gone nothing is moved, so there is no undo step, yet the photos leave
    // the list: 5 - 3 = 2 remain.
    EngineUpdate reply = engine.sort(
        SortTarget::Keep,
        {id_named(opened, "a.jpg"), id_named(opened, "b.jpg"), id_named(opened, "c.jpg")});
    EXPECT_EQ(reply.message, "3 photos were removed by another program: they have left the grid.");
    EXPECT_EQ(reply.undo_steps, 0U);
    EXPECT_EQ(reply.photos.size(), 2U);

    // A missing photo does not stop the others in the same Sort: d is reported as removed while e
    // still goes to keep, so a message and a sorted_into value come together.
    reply = engine.sort(SortTarget::Keep, {id_named(opened, "d.jpg"), id_named(opened, "e.CR2")});
    EXPECT_EQ(reply.message, "That photo was removed by another program: it has left the grid.");
    EXPECT_EQ(reply.sorted_into, 0U);
    EXPECT_TRUE(reply.photos.empty());
    // Only the RAW file was left of e, and only it moved.
    EXPECT_EQ(names_in(root / "keep"), std::vector<std::string>{"e.CR2"});
}

TEST(EngineSort, FreeNamesTakeOneNumberForAllFilesOfAPhoto) {
    TempFolder folder;
    for (const char* name : {"a.CR2", "a.JPG", "a.b.jpg", "c.jpg", "d.jpg"}) {
        folder.write(name, name);
    }
    // Only a.CR2 is taken, but a.JPG must take the number as well, or the two files would no
    // longer share a stem. For a.b.jpg the number goes before the last extension, giving
    // a.b_1.jpg, and d skips two taken names to reach d_2.jpg.
    folder.write("rejected/a.CR2", "old a");
    folder.write("rejected/a.b.jpg", "old a.b");
    folder.write("rejected/d.jpg", "old d");
    folder.write("rejected/d_1.jpg", "old d_1");
    // A link counts as taken, dangling or not.
    fs::create_symlink(folder / "nowhere", folder / "rejected/c.jpg");
    fs::create_symlink(folder / "a.CR2", folder / "rejected/c_1.jpg");
    const fs::path root = fs::canonical(folder.path());
    EngineHarness engine;
    EngineUpdate opened = engine.open(folder.path());
    EngineUpdate reply = engine.sort(SortTarget::Reject, ids_of(opened));
    EXPECT_FALSE(reply.message);
    // The 6 names planted above plus the 5 files moved make 11. A shorter list would mean that
    // something was overwritten.
    EXPECT_EQ(
        names_in(root / "rejected"),
        (std::vector<std::string>{"a.CR2", "a.b.jpg", "a.b_1.jpg", "a_1.CR2", "a_1.JPG", "c.jpg",
                                  "c_1.jpg", "c_2.jpg", "d.jpg", "d_1.jpg", "d_2.jpg"}));
    // Each source file contains its own original name, which shows which file ended up under a
    // numbered name.
    EXPECT_EQ(read_file(root / "rejected/a_1.JPG"), "a.JPG");
    EXPECT_EQ(read_file(root / "rejected/d.jpg"), "old d");
}

// Sorting through such a link would carry photos to wherever it points. The engine must fail with
// "File exists" in both cases, leave the link alone and keep the photo in its place.
TEST(EngineSort, ALinkNamedLikeASortingFolderIsRefused) {
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a folder");
        TempFolder folder;
        folder.write("a.jpg", "a");
        fs::create_directory(folder / "elsewhere");
        fs::create_directory_symlink(folder / (dangling ? "missing" : "elsewhere"),
                                     folder / "rejected");
        const fs::path root = fs::canonical(folder.path());
        EngineHarness engine;
        EngineUpdate opened = engine.open(folder.path());
        EngineUpdate reply = engine.sort(SortTarget::Reject, ids_of(opened));
        EXPECT_EQ(reply.message, (root / "rejected").native() + ": File exists (os error 17)");
        EXPECT_EQ(reply.undo_steps, 0U);
        EXPECT_EQ(read_file(root / "a.jpg"), "a");
        EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
        EXPECT_TRUE(fs::is_symlink(root / "rejected"));
    }
}

// A move of the file `name` out of the photo's folder (not one back from the sorting folder).
bool moving_out(const faults::Call& call, std::string_view name) {
    // Both ends are compared, because a rollback moves a file of the same name. root/a.JPG to
    // root/rejected/a.JPG matches; the way back does not, as its target's parent is the root.
    return fs::path(call.path).filename() == name &&
           fs::path(call.target).parent_path().filename() == "rejected";
}

// Every way a Sort of photos a and b into rejected can fail. After each the folder tree holds
// exactly the contents it held, and Undo brings every moved file back to its name: the journal
// knew where each one was.
TEST(EngineSort, EveryFailureKeepsEveryFileAndTheJournalKnowsWhereItIs) {
    struct Case {
        const char* what;
        // Called once the folder is set up and open, so that counted faults start with the first
        // operation of the Sort.
        std::function<void(const fs::path& root)> arm;
        // A function of the root, since the expected paths lie in a temporary folder that differs
        // for each case. An empty string stands for a reply without a message.
        std::function<std::string(const fs::path& root)> message;
        // True when the engine must refuse Sort and Refresh until an Undo has completed.
        bool recovery;
        std::uint64_t undo_steps;
        // Main file names of the photos the reply still lists. This can differ from the disk:
        // after an exception photo a is listed although its files have moved.
        std::vector<std::string> left_in_grid;
        std::vector<std::string> planted;  // contents another program added meanwhile
    };
    const auto text = [](const fs::path& file, const std::string& error) {
        return "Could not move " + file.native() + ": " + error;
    };
    const std::string eio = "Input/output error (os error 5)";
    // The numbers given to fail() say which call fails first and how many fail. Moves run a.CR2,
    // a.JPG, b.jpg, so 2 hits a.JPG, 3 hits b.jpg, and "2, 2" hits a.JPG and then the move of
    // a.CR2 back.
    const Case cases[] = {
        {"second file of a photo fails, moved back",
         [](const fs::path&) { faults::fail(faults::Op::move_no_replace, EIO, 2); },
         [&](const fs::path& root) { return text(root / "a.JPG", eio); },
         false,
         0,
         {"a.CR2", "b.jpg"},
         {}},
        {"second photo fails after the first moved",
         [](const fs::path&) { faults::fail(faults::Op::move_no_replace, EIO, 3); },
         [&](const fs::path& root) { return text(root / "b.jpg", eio); },
         true,
         1,
         {"b.jpg"},
         {}},
        {"move back fails too",
         [](const fs::path&) { faults::fail(faults::Op::move_no_replace, EIO, 2, 2); },
         [&](const fs::path& root) {
             return text(root / "a.JPG", eio) + ". Recovery pending for " +
                    (root / "rejected/a.CR2").native() + ": " + eio + ". Use Undo to retry.";
         },
         true,
         1,
         {"a.CR2", "b.jpg"},
         {}},
        {"move reported failed but done",
         [](const fs::path&) {
             // The hook renames the file itself and the fault then reports EIO, so the file is in
             // rejected although the move claims to have failed. The engine cannot go by the error
             // alone: it has to find a.JPG there and bring it back.
             faults::before(faults::Op::move_no_replace, [](const faults::Call& call) {
                 if (moving_out(call, "a.JPG")) {
                     fs::rename(fs::path(call.path), fs::path(call.target));
                 }
             });
             // The filter limits the fault to the outward move of a.JPG, which lets the moves back
             // succeed.
             faults::fail(faults::Op::move_no_replace, EIO, 1, 1,
                          [](const faults::Call& call) { return moving_out(call, "a.JPG"); });
         },
         [&](const fs::path& root) { return text(root / "a.JPG", eio); },
         false,
         0,
         {"a.CR2", "b.jpg"},
         {}},
        {"target taken between check and move",
         [](const fs::path&) {
             // The file appears after the engine has chosen a free name, so only the move's own
             // refusal to replace protects it. Photo a goes back and the intruder's content
             // survives.
             faults::before(faults::Op::move_no_replace, [](const faults::Call& call) {
                 if (moving_out(call, "a.JPG")) {
                     write_file(fs::path(call.target), "intruder");
                 }
             });
         },
         [&](const fs::path& root) { return text(root / "a.JPG", "File exists (os error 17)"); },
         false,
         0,
         {"a.CR2", "b.jpg"},
         {"intruder"}},
        {"source re-created after the move",
         [](const fs::path&) {
             // A different file under the old name does not make the move a failure. The newcomer
             // is not in the reply's list, as the Sort does not list the folder anew.
             faults::after(faults::Op::move_no_replace, [](const faults::Call& call) {
                 if (moving_out(call, "b.jpg")) {
                     write_file(fs::path(call.path), "newcomer");
                 }
             });
         },
         [](const fs::path&) { return std::string(); },
         false,
         1,
         {},
         {"newcomer"}},
        {"no-replace flag refused, unlink fails",
         [](const fs::path&) {
             // EINVAL on up to 1000 moves makes the flag unusable for the rollback too, so the
             // engine must work by link and unlink. The second unlink is the one for a.JPG: its
             // new name exists by then and has to be taken away again.
             faults::fail(faults::Op::move_no_replace, EINVAL, 1, 1000);
             faults::fail(faults::Op::unlink, EIO, 2);
         },
         [&](const fs::path& root) { return text(root / "a.JPG", eio); },
         false,
         0,
         {"a.CR2", "b.jpg"},
         {}},
        {"no-replace flag refused, link and unlink work",
         [](const fs::path&) { faults::fail(faults::Op::move_no_replace, EINVAL, 1, 1000); },
         [](const fs::path&) { return std::string(); },
         false,
         1,
         {},
         {}},
        {"an exception after the first photo moved",
         [](const fs::path&) {
             // By now both files of a are in rejected. The exception skips the normal end of the
             // Sort, so the journal must already hold those moves for Undo to find them.
             faults::before(faults::Op::move_no_replace, [](const faults::Call& call) {
                 if (moving_out(call, "b.jpg")) {
                     throw std::runtime_error("disk on fire");
                 }
             });
         },
         [](const fs::path&) { return std::string("disk on fire"); },
         true,
         1,
         {"a.CR2", "b.jpg"},
         {}},
        {"sorting folder cannot be made",
         [](const fs::path&) { faults::fail(faults::Op::make_folder, EACCES); },
         [](const fs::path& root) {
             return (root / "rejected").native() + ": Permission denied (os error 13)";
         },
         false,
         0,
         {"a.CR2", "b.jpg"},
         {}},
        {"sorting folder cannot be opened",
         [](const fs::path&) {
             // Limited to rejected, so that opening the photo folder itself does not use up the
             // fault.
             faults::fail(faults::Op::open_folder, EIO, 1, 1, [](const faults::Call& call) {
                 return fs::path(call.path).filename() == "rejected";
             });
         },
         [&](const fs::path& root) { return (root / "rejected").native() + ": " + eio; },
         false,
         0,
         {"a.CR2", "b.jpg"},
         {}},
        {"free-name test fails",
         [](const fs::path&) {
             // An error while testing a name is not taken to mean that the name is free. The first
             // name tested is a.CR2, so the message names it and nothing moves.
             faults::fail(faults::Op::file_status, ENAMETOOLONG, 1, 1,
                          [](const faults::Call& call) {
                              return fs::path(call.path).parent_path().filename() == "rejected";
                          });
         },
         [](const fs::path& root) {
             return (root / "rejected/a.CR2").native() + ": File name too long (os error 36)";
         },
         false,
         0,
         {"a.CR2", "b.jpg"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        faults::Scope seam;
        TwoPhotoFolder setup;
        c.arm(setup.root);
        EngineUpdate reply = setup.engine.sort(SortTarget::Reject, {setup.a, setup.b});
        // From here on the file operations must work, or the checks and the Undo below would meet
        // faults meant for the Sort.
        faults::reset();
        const std::string expected = c.message(setup.root);
        EXPECT_EQ(reply.message.value_or(""), expected);
        EXPECT_EQ(reply.undo_steps, c.undo_steps);
        std::vector<std::string> left;
        for (const Photo& photo : reply.photos) {
            left.push_back(photo.main_file().filename());
        }
        EXPECT_EQ(left, c.left_in_grid);

        // This is what the disk holds after the Sort, and `before` is what it has to equal: the
        // original contents plus the planted ones. Multisets make a second copy of a file show up
        // as well as a lost one.
        std::multiset<std::string> expected_contents = content_set(setup.folder.path());
        std::multiset<std::string> before;
        for (const auto& [content, path] : setup.original) {
            before.insert(content);
        }
        before.insert(c.planted.begin(), c.planted.end());
        EXPECT_EQ(expected_contents, before);

        if (c.recovery) {
            EXPECT_EQ(setup.engine.sort(SortTarget::Keep, {setup.b}).message, recovery_text);
            EXPECT_EQ(setup.engine.refresh().message, recovery_text);
        } else {
            EXPECT_NE(setup.engine.refresh().message, recovery_text);
        }
        // The planted files are not the photos': take them away before undoing.
        for (const auto& [content, path] : contents_of(setup.root)) {
            // A newcomer left at b.jpg would block the Undo, because the engine does not replace
            // an existing file.
            if (std::find(c.planted.begin(), c.planted.end(), content) != c.planted.end()) {
                fs::remove(setup.root / path);
            }
        }
        undo_everything(setup.engine);
        EXPECT_EQ(contents_of(setup.root), setup.original);
        // With an intruder in it, rejected could not be removed when the Sort failed, and no undo
        // step is left to remove it later. The check is therefore skipped for cases that plant
        // files.
        if (c.planted.empty()) {
            EXPECT_FALSE(fs::exists(setup.root / "rejected"));
        }
    }
}

TEST(EngineSort, AMovedFileOfAnotherSizeIsMovedBack) {
    faults::Scope seam;
    TwoPhotoFolder setup;
    // The target is rewritten right after the move, from "jpeg of a" with 9 bytes to "grown jpeg
    // of a" with 15. The engine measures the file after moving it, and on a difference takes the
    // whole photo back with the new content intact.
    faults::after(faults::Op::move_no_replace, [](const faults::Call& call) {
        if (moving_out(call, "a.JPG")) {
            write_file(fs::path(call.target), "grown jpeg of a");
        }
    });
    EngineUpdate reply = setup.engine.sort(SortTarget::Reject, {setup.a});
    EXPECT_EQ(reply.message, "Could not move " + (setup.root / "a.JPG").native() + ": " +
                                 (setup.root / "rejected/a.JPG").native() +
                                 " has 15 bytes instead of 9");
    EXPECT_EQ(reply.undo_steps, 0U);
    EXPECT_EQ(read_file(setup.root / "a.JPG"), "grown jpeg of a");
    EXPECT_EQ(read_file(setup.root / "a.CR2"), "raw of a");
    EXPECT_FALSE(fs::exists(setup.root / "rejected"));
}

// The system reports a move as done, but another program took the file from the sorting folder
// at once: nothing of the photo stays moved, and the file is where that program put it.
TEST(EngineSort, AFileThatDidNotReachTheSortingFolderIsNotJournaled) {
    faults::Scope seam;
    TwoPhotoFolder setup;
    faults::after(faults::Op::move_no_replace, [](const faults::Call& call) {
        if (moving_out(call, "a.JPG")) {
            fs::rename(fs::path(call.target), fs::path(call.path).parent_path() / "taken.JPG");
        }
    });
    // Compared by content alone, since a.JPG ends up under the name taken.JPG.
    const std::multiset<std::string> before = content_set(setup.root);
    EngineUpdate reply = setup.engine.sort(SortTarget::Reject, {setup.a});
    EXPECT_EQ(reply.message, "Could not move " + (setup.root / "a.JPG").native() +
                                 ": it did not reach the sorting folder");
    EXPECT_EQ(reply.undo_steps, 0U);
    EXPECT_EQ(content_set(setup.root), before);
    EXPECT_EQ(read_file(setup.root / "a.CR2"), "raw of a");
    EXPECT_EQ(read_file(setup.root / "taken.JPG"), "jpeg of a");
    EXPECT_FALSE(fs::exists(setup.root / "rejected"));
}

// A move that left the file under its old name too (the same file, two names): the photo is
// not moved, and what cannot go back is left to Undo.
TEST(EngineSort, AFileStillInTheFolderAfterItsMoveIsRolledBackOrLeftForUndo) {
    faults::Scope seam;
    TwoPhotoFolder setup;
    // The hard link puts the very same file back under its old name, unlike the newcomer case
    // above, where another file stands there. The move back then finds a.JPG taken, so this move
    // stays in the journal as one undo step.
    faults::after(faults::Op::move_no_replace, [](const faults::Call& call) {
        if (moving_out(call, "a.JPG")) {
            fs::create_hard_link(fs::path(call.target), fs::path(call.path));
        }
    });
    EngineUpdate reply = setup.engine.sort(SortTarget::Reject, {setup.a});
    const std::string moved = (setup.root / "rejected/a.JPG").native();
    EXPECT_EQ(reply.message, "Could not move " + (setup.root / "a.JPG").native() +
                                 ": it is still in the folder after the move. Recovery pending "
                                 "for " +
                                 moved + ": File exists (os error 17). Use Undo to retry.");
    EXPECT_EQ(reply.undo_steps, 1U);
    EXPECT_EQ(setup.engine.sort(SortTarget::Keep, {setup.b}).message, recovery_text);
    faults::reset();
    // Removing this name loses nothing, because the same file still has its name in rejected, and
    // Undo can now move it back.
    fs::remove(setup.root / "a.JPG");  // the user resolves the conflict
    undo_everything(setup.engine);
    EXPECT_EQ(contents_of(setup.root), setup.original);
    EXPECT_FALSE(fs::exists(setup.root / "rejected"));
}

}  // namespace
}  // namespace kestrane::testing
