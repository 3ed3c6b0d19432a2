/*
 * Drives the engine through a harness over temporary folders and checks when a search for exact
 * copies starts, is dropped, or ends with the copies moved into "rejected". Most tests stand
 * between engine and search: they take the request, run the search themselves and pass the result
 * back, so a command, another folder or a file change can be slipped in at a chosen point. The
 * last test does the same with the photo-info batch. Updates come back as replies to commands or
 * through a channel, so a test that expects silence first sends further commands to be sure that
 * the engine has got past the moment in question.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>

#include "app/photo_info.hpp"
#include "platform/fault_injection.hpp"
#include "tests/support/engine_harness.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/read_only_mount.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;
using namespace std::chrono_literals;

// Three byte-identical photos, of which "IMG_1.jpg" has the shortest stem and stays, and one
// photo of its own.
void write_copies(const TempFolder& folder, const std::string& prefix = "") {
    // The prefix goes in front of the whole name, so the lookups in copy_ids_of work only for a
    // folder written without one.
    folder.write(prefix + "IMG_1.jpg", "the same picture");
    folder.write(prefix + "IMG_1 - Copy.jpg", "the same picture");
    folder.write(prefix + "IMG_1 - Copy (2).jpg", "the same picture");
    folder.write(prefix + "other.jpg", "another picture");
}

// Sorted, so that two updates that list the photos in a different order still compare equal, and
// so that the result can be compared directly with the ids a search returns.
std::vector<std::uint64_t> copy_ids_of(const EngineUpdate& update) {
    std::vector<std::uint64_t> ids{id_named(update, "IMG_1 - Copy.jpg"),
                                   id_named(update, "IMG_1 - Copy (2).jpg")};
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The next update that no longer shows the search running: the one that reports an answer.
EngineUpdate search_answered(EngineHarness& engine) {
    // A recorded failure ends the loop too, so a test that has already gone wrong does not wait
    // for an answer that may not come. In that case the returned update may still show the search
    // running.
    for (;;) {
        EngineUpdate update = engine.next_update();
        if (!update.copy_search_running || ::testing::Test::HasFailure()) {
            return update;
        }
    }
}

// An update in the channel now, if any.
bool update_waiting(EngineHarness& engine) {
    // This looks at the channel at one moment and does not wait. False proves that nothing was
    // reported only if the caller has first brought the engine past the point where it would have
    // reported.
    return engine.updates().try_receive().has_value();
}

// Returns the reply to the command, not the outcome of the search. The outcome comes in a later
// update, which search_answered waits for.
EngineUpdate find_exact_copies(EngineHarness& engine) {
    return engine.command({EngineCommand::FindExactCopies{}});
}

// An empty list of photos makes the engine refuse the command, so no file changes. The tests use
// it to send the engine through one more command and look at the state it replies with.
EngineUpdate refused_sort(EngineHarness& engine) {
    EngineUpdate reply = engine.sort(SortTarget::Keep, {});
    EXPECT_EQ(reply.message, "Nothing to sort");
    return reply;
}

// A folder of copies opened with the real catalog info thread; the exact-copy search relayed.
struct CopiesFolder {
    // The photos must exist before the folder is opened. The snapshot is taken after opening, so
    // whatever opening may add belongs to the baseline and a later difference comes from what the
    // test did.
    CopiesFolder() {
        write_copies(folder);
        root = fs::canonical(folder.path());
        opened = engine.open(folder.path());
        before = contents_of(root);
    }

    // Members are destroyed in reverse order, so with the folder declared first the engine is gone
    // before the folder object is.
    TempFolder folder;
    fs::path root;
    EngineHarness engine{true};
    EngineUpdate opened;
    std::multimap<std::string, std::string> before;
};

// Covers the whole way without a relay: the search gets its request and the engine gets its answer
// with no help from the test, which just waits for the update.
TEST(EngineCopies, CopiesMoveIntoRejectedAsOneStepThatUndoBringsBack) {
    TempFolder folder;
    write_copies(folder);
    const fs::path root = fs::canonical(folder.path());
    EngineHarness engine(true, CopySearch::direct);
    const EngineUpdate opened = engine.open(folder.path());
    EXPECT_FALSE(opened.copy_search_running);
    find_exact_copies(engine);

    const EngineUpdate moved = search_answered(engine);
    EXPECT_FALSE(moved.message);
    // The same number as the request carries in the relayed tests, where FindExactCopies is also
    // the first command after opening. Moving the copies does not raise it.
    EXPECT_EQ(moved.generation, 2U);
    // Two files were moved, yet they count as a single step, so the one Undo below brings both
    // back.
    EXPECT_EQ(moved.undo_steps, 1U);
    EXPECT_EQ(moved.sorted_into, sorted_into_nothing);
    EXPECT_TRUE(moved.catalog_complete);
    std::set<std::string> left;
    for (const Photo& photo : moved.photos) {
        left.insert(photo.main_file().filename());
    }
    EXPECT_EQ(left, (std::set<std::string>{"IMG_1.jpg", "other.jpg"}));
    EXPECT_EQ(read_file(root / "rejected" / "IMG_1 - Copy.jpg"), "the same picture");
    EXPECT_EQ(read_file(root / "rejected" / "IMG_1 - Copy (2).jpg"), "the same picture");

    const EngineUpdate undone = engine.undo();
    EXPECT_FALSE(undone.message);
    EXPECT_EQ(undone.undo_steps, 0U);
    EXPECT_EQ(ids_of(undone).size(), 4U);
    EXPECT_EQ(copy_ids_of(undone), copy_ids_of(opened));  // back under their old ids
    EXPECT_FALSE(fs::exists(root / "rejected"));
    EXPECT_FALSE(undone.copy_search_running);
    // After an Undo the search stays off in this folder, even when asked for again.
    EXPECT_FALSE(find_exact_copies(engine).copy_search_running);
    // One more command gives the engine another occasion to start the search, which it must not
    // use.
    EXPECT_FALSE(refused_sort(engine).copy_search_running);
    EXPECT_FALSE(fs::exists(root / "rejected"));
}

// The first request carries generation 2 and a command then overtakes it. The answer to generation
// 2 must have no effect, and a new request, where one is due, carries generation 3.
TEST(EngineCopies, AnAnswerOvertakenByACommandIsDroppedSilently) {
    struct Case {
        const char* name;
        std::function<EngineUpdate(CopiesFolder&)> command;
        bool searched_again;  // on the list the command left
        // The Sort takes "other.jpg" out of the list, which leaves 3 of the 4 photos; the two
        // commands that change no files leave 4. The value is not read when no second search is
        // expected.
        std::size_t photos_searched_again;
    };
    const Case cases[] = {
        {"a Sort",
         [](CopiesFolder& f) {
             return f.engine.sort(SortTarget::Keep, {id_named(f.opened, "other.jpg")});
         },
         true, 3},
        {"a refused command", [](CopiesFolder& f) { return refused_sort(f.engine); }, true, 4},
        {"FindExactCopies again", [](CopiesFolder& f) { return find_exact_copies(f.engine); }, true,
         4},
        {"an Undo", [](CopiesFolder& f) { return f.engine.undo(); }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopiesFolder f;
        find_exact_copies(f.engine);
        const DuplicateSearchRequest request = f.engine.take_copy_request();
        EXPECT_EQ(request.generation, 2U);
        EXPECT_EQ(request.photos.size(), 4U);
        const DuplicateSearchResult stale = f.engine.search(request);
        // The stale answer has to name both copies. With an empty one, the later checks that
        // nothing was moved would pass even if the engine acted on it.
        ASSERT_EQ(stale.copy_ids, copy_ids_of(f.opened));
        // Nothing has been sorted at this point, so the Undo case shows that the command alone,
        // with no step to take back, is enough to end the search in this folder.
        const EngineUpdate between = c.command(f);
        EXPECT_EQ(between.copy_search_running, true);  // the answer is not in yet
        f.engine.pass_copy_result(stale);

        if (c.searched_again) {
            const DuplicateSearchRequest again = f.engine.take_copy_request();
            EXPECT_EQ(again.generation, 3U);
            EXPECT_EQ(again.photos.size(), c.photos_searched_again);
            EXPECT_FALSE(update_waiting(f.engine));  // the stale answer went unreported
            // The second answer has not been passed yet, so a "rejected" folder here could only
            // come from the stale one.
            EXPECT_FALSE(fs::exists(f.root / "rejected"));
            f.engine.pass_copy_result(f.engine.search(again));
            const EngineUpdate moved = search_answered(f.engine);
            EXPECT_FALSE(moved.message);
            EXPECT_EQ(moved.generation, 3U);
            EXPECT_EQ(read_file(f.root / "rejected" / "IMG_1 - Copy.jpg"), "the same picture");
            continue;
        }
        // Two more commands: the answer has been taken in by the end of the first one's pass,
        // and whatever that pass offered is in the channel before the second is taken.
        refused_sort(f.engine);
        EXPECT_FALSE(refused_sort(f.engine).copy_search_running);
        EXPECT_FALSE(f.engine.copy_requests().try_receive());
        EXPECT_FALSE(update_waiting(f.engine));
        EXPECT_EQ(contents_of(f.root), f.before);
    }
}

// An answer for the first folder arrives when the second is already open. It must move nothing in
// either folder, and the earlier request for a search does not carry over to the new one.
TEST(EngineCopies, AnotherFolderIsSearchedOnlyWhenAskedFor) {
    TempFolder elsewhere;
    write_copies(elsewhere, "B_");
    CopiesFolder f;
    find_exact_copies(f.engine);
    const DuplicateSearchRequest first = f.engine.take_copy_request();
    f.engine.open(elsewhere.path());
    f.engine.pass_copy_result(f.engine.search(first));
    // The first command lets the engine take in the late answer; the second makes sure that a
    // request offered in that pass would be in the channel by now.
    refused_sort(f.engine);
    refused_sort(f.engine);
    EXPECT_FALSE(f.engine.copy_requests().try_receive());

    find_exact_copies(f.engine);
    const DuplicateSearchRequest second = f.engine.take_copy_request();
    ASSERT_EQ(second.photos.size(), 4U);
    // The photos' folder shows that the new request was built from the folder now open and not
    // from the first one's list.
    EXPECT_EQ(second.photos.front().main_file().parent_path(), fs::canonical(elsewhere.path()));
    f.engine.pass_copy_result(f.engine.search(second));
    EXPECT_FALSE(search_answered(f.engine).message);
    EXPECT_TRUE(fs::exists(fs::canonical(elsewhere.path()) / "rejected" / "B_IMG_1 - Copy.jpg"));
    EXPECT_EQ(contents_of(f.root), f.before);
}

// A change is caught in two places. During the search, the search itself notices and the user gets
// a message; after it, the engine notices when it takes the answer, and stays silent. Both leave
// the files where they are and add no undo step.
TEST(EngineCopies, AFileChangedAfterItWasMeasuredMovesNothing) {
    struct Case {
        const char* name;
        bool during_search;  // else after the search's answer, before the engine takes it
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"during the search", true,
         "Files changed during the search for exact copies: nothing was moved"},
        {"after the answer", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopiesFolder f;
        find_exact_copies(f.engine);
        const DuplicateSearchRequest request = f.engine.take_copy_request();
        // A photo that is no copy: every file of the request counts.
        const fs::path changed = f.root / "other.jpg";
        // Moves the modification time on by one second and leaves the bytes alone, so the time is
        // what gives the change away and the contents still match the snapshot.
        const auto touch = [&] { fs::last_write_time(changed, fs::last_write_time(changed) + 1s); };
        DuplicateSearchResult result;
        {
            faults::Scope seam;
            // The hook runs after each file opened during the search. The exchange lets the first
            // call alone do the touch, even if files are opened on several threads.
            std::atomic<bool> touched = false;
            if (c.during_search) {
                // Hashing starts after the search measured every file.
                faults::after(faults::Op::open_file, [&](const faults::Call&) {
                    if (!touched.exchange(true)) {
                        touch();
                    }
                });
            }
            result = f.engine.search(request);
        }
        if (!c.during_search) {
            // The search finished before the change and still names both copies, so it is up to
            // the engine to refuse the move.
            EXPECT_EQ(result.copy_ids.size(), 2U);
            touch();
        }
        f.engine.pass_copy_result(std::move(result));
        const EngineUpdate answered = search_answered(f.engine);
        EXPECT_EQ(answered.message, c.message);
        EXPECT_EQ(answered.undo_steps, 0U);
        EXPECT_EQ(answered.photos.size(), 4U);
        EXPECT_EQ(contents_of(f.root), f.before);
    }
}

TEST(EngineCopies, TheSearchShowsAsRunningFromItsOfferToItsAnswer) {
    TempFolder folder;
    write_copies(folder);
    EngineHarness engine;  // the test answers the photo-info batch
    engine.open(folder.path());
    const PhotoInfoBatch batch = engine.take_batch();
    // Asked for before the photo infos are in: not yet due.
    EXPECT_FALSE(find_exact_copies(engine).copy_search_running);
    EXPECT_FALSE(engine.copy_requests().try_receive());

    engine.answer({compute_photo_infos(batch.photos), batch.request_id});
    // The command is not repeated: the engine kept the earlier wish and acts on it once the photo
    // infos complete the catalog. The same update reports both, so no update shows a complete
    // catalog with the search still to come.
    const EngineUpdate merged = engine.next_update();
    EXPECT_TRUE(merged.catalog_complete);
    EXPECT_TRUE(merged.copy_search_running);
    const DuplicateSearchRequest request = engine.take_copy_request();
    EXPECT_EQ(ids_of(request.photos), ids_of(merged));  // the list in base order
    engine.pass_copy_result(engine.search(request));
    const EngineUpdate answered = search_answered(engine);
    EXPECT_FALSE(answered.copy_search_running);
    EXPECT_EQ(answered.undo_steps, 1U);
}

TEST(EngineCopies, AReadOnlyFolderIsNeverSearched) {
    TempFolder folder;
    TempFolder card;
    write_copies(folder);
    // The copies are written first, through the writable path; the engine then opens the same
    // folder through the read-only one.
    ReadOnlyMount mount(folder.path(), card.path());
    if (!mount.mounted()) {
        GTEST_SKIP() << "no read-only mount here";
    }
    EngineHarness engine(true);
    EXPECT_FALSE(engine.open(card.path()).copy_search_running);
    EXPECT_FALSE(find_exact_copies(engine).copy_search_running);
    // Two further commands give a search that was merely put off the chance to start before the
    // request channel is checked.
    EXPECT_FALSE(refused_sort(engine).copy_search_running);
    EXPECT_FALSE(refused_sort(engine).copy_search_running);
    EXPECT_FALSE(engine.copy_requests().try_receive());
}

// Photo infos the engine measures itself after the folder's batch left describe the files as
// they are now; the batch's answer, measured earlier, must not overwrite them.
TEST(EngineCopies, AnOlderPhotoInfoAnswerLeavesFresherValuesAlone) {
    using Step = std::function<void(EngineHarness&, const fs::path&, std::uint64_t)>;
    const Step rotate = [](EngineHarness& engine, const fs::path&, std::uint64_t id) {
        EXPECT_FALSE(engine.command({EngineCommand::Rotate{true, id}}).message);
    };
    const Step nothing = [](EngineHarness&, const fs::path&, std::uint64_t) {};
    struct Case {
        const char* name;
        int width;
        int height;
        Step before_measuring;  // what the batch's answer has seen
        Step after_measuring;
        float aspect_ratio;  // of the photo as it is at the end
    };
    // In each case the batch's answer holds a ratio for "p.jpg" that is out of date when it
    // arrives. Rotate: measured as 8 / 16 = 0.5, then turned to 16 / 8 = 2. Refresh: measured as
    // 2, then the file is replaced by one of 8 x 16, which gives 0.5. Undo: measured as 0.5 after
    // a turn, then the turn is taken back to 2.
    const Case cases[] = {
        {"a Rotate", 8, 16, nothing, rotate, 2.0F},
        {"a Refresh", 16, 8, nothing,
         [](EngineHarness& engine, const fs::path& file, std::uint64_t) {
             write_file(file, encode_jpeg(8, 16));
             // Sets the time clearly apart from the old one, so that noticing the new file does
             // not depend on how finely the file system records times.
             fs::last_write_time(file, fs::last_write_time(file) + 10s);
             EXPECT_FALSE(engine.refresh().message);
         },
         0.5F},
        {"an Undo", 16, 8, rotate,
         [](EngineHarness& engine, const fs::path&, std::uint64_t) {
             EXPECT_FALSE(engine.undo().message);
         },
         2.0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder.write("p.jpg", encode_jpeg(c.width, c.height));
        // This photo is left alone, so its values have to come from the batch's answer. It shows
        // that the answer is merged photo by photo and not thrown away as a whole.
        folder.write("q.jpg", encode_jpeg(c.width, c.height));
        EngineHarness engine;
        const EngineUpdate opened = engine.open(folder.path());
        const std::uint64_t id = id_named(opened, "p.jpg");
        const PhotoInfoBatch batch = engine.take_batch();
        c.before_measuring(engine, file, id);
        // The files are read here, not when the batch was taken, so the step before this line is
        // in the measured values and the step after it is not.
        std::vector<PhotoInfo> measured_earlier = compute_photo_infos(batch.photos);
        c.after_measuring(engine, file, id);

        engine.answer({std::move(measured_earlier), batch.request_id});
        const EngineUpdate merged = engine.next_update();
        ASSERT_TRUE(merged.catalog_complete);
        for (const Photo& photo : merged.photos) {
            const float expected =
                photo.id == id ? c.aspect_ratio : static_cast<float>(c.width) / c.height;
            EXPECT_FLOAT_EQ(photo.aspect_ratio, expected) << photo.main_file();
        }
        // With the values measured, a turn simply swaps the sides.
        const EngineUpdate turned = engine.command({EngineCommand::Rotate{true, id}});
        for (const Photo& photo : turned.photos) {
            if (photo.id == id) {
                // For example, a ratio of 2 becomes 0.5. A stale value left in the engine would
                // show up here as the wrong ratio after the turn.
                EXPECT_FLOAT_EQ(photo.aspect_ratio, 1 / c.aspect_ratio);
            }
        }
    }
}

}  // namespace
}  // namespace kestrane::testing
