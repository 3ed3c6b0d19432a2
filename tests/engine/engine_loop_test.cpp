/*
 * Sends commands to an engine through its harness and checks the updates that come back. Each
 * command gets one final reply stamped with the command's position, counted from 1, and a slow
 * listing sends snapshots under the same generation before that reply. The slow-listing test moves
 * the engine's clock from a fault hook, which makes the moment of each snapshot computable. The
 * remaining tests cover a quick listing, an exception inside a handler and the engine's end once
 * its command channel closes.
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
using namespace std::chrono_literals;

TEST(EngineLoop, EveryCommandGetsOneReplyStampedWithItsGeneration) {
    EngineHarness engine;
    struct Case {
        EngineCommand command;
        std::optional<std::string> message;
    };
    // No folder is open here. The repeated id in {7, 7} is refused as nothing to sort, while the
    // single unknown id 3 is reported as no longer available, so the duplicate test comes before
    // the lookup.
    const Case cases[] = {
        {{EngineCommand::Undo{}}, "Nothing to undo"},
        {{EngineCommand::Refresh{}}, "No folder is open"},
        {{EngineCommand::Sort{SortTarget::Reject, {}}}, "Nothing to sort"},
        {{EngineCommand::Sort{SortTarget::Keep, {7, 7}}}, "Nothing to sort"},
        {{EngineCommand::FindExactCopies{}}, std::nullopt},
        {{EngineCommand::Sort{SortTarget::Keep, {3}}}, "This photo is no longer available"},
    };
    std::uint64_t generation = 0;
    for (const Case& c : cases) {
        EngineUpdate reply = engine.command(c.command);
        EXPECT_EQ(reply.generation, ++generation);
        EXPECT_EQ(reply.message, c.message);
        EXPECT_EQ(reply.sorted_into, sorted_into_nothing);
        EXPECT_FALSE(reply.listing);
        EXPECT_FALSE(reply.removed_paths);
        EXPECT_TRUE(reply.catalog_complete);
        EXPECT_FALSE(reply.folder_path);
        EXPECT_TRUE(engine.repainted());
    }
    // Nothing was sent beyond the replies.
    EXPECT_EQ(engine.updates().try_receive().error(), ReceiveError::empty);
}

TEST(EngineLoop, CommandsSentDuringAListingAreAnsweredAfterItInOrder) {
    TempFolder folder;
    for (int i = 0; i < 30; ++i) {
        folder.write("IMG_" + std::to_string(100 + i) + ".jpg", std::to_string(i));
    }
    faults::Scope seam;
    EngineHarness engine;
    // Each file's stat takes 30 ms on the engine's clock: a slow listing.
    faults::after(faults::Op::file_status,
                  [&](const faults::Call&) { engine.advance_clock(30ms); });
    // All three go out without waiting for a reply, so Undo and Refresh queue behind the listing
    // as generations 2 and 3.
    engine.send({EngineCommand::Open{folder.path()}});
    engine.send({EngineCommand::Undo{}});
    engine.send({EngineCommand::Refresh{}});

    std::vector<EngineUpdate> updates;
    // Snapshots and replies share one channel, so this collects until generation 3 arrives. The
    // empty() test keeps back() off an empty vector.
    while (updates.empty() || updates.back().generation < 3) {
        updates.push_back(engine.next_update());
    }
    std::vector<std::size_t> snapshot_sizes;
    std::size_t i = 0;
    for (; updates[i].listing; ++i) {
        EXPECT_EQ(updates[i].generation, 1U);
        EXPECT_EQ(updates[i].folder_path, fs::canonical(folder.path()));
        EXPECT_FALSE(updates[i].catalog_complete);
        EXPECT_EQ(updates[i].display_turns.size(), updates[i].photos.size());
        snapshot_sizes.push_back(updates[i].photos.size());
    }
    // The first snapshot once 40 ms have passed (after the 2nd file), then every 250 ms
    // (9 files later each).
    EXPECT_EQ(snapshot_sizes, (std::vector<std::size_t>{2, 11, 20, 29}));
    // i now stands at Open's final reply, behind 4 snapshots, which makes 7 updates in all. It is
    // an ASSERT because the lines below index up to i + 2.
    ASSERT_EQ(updates.size(), i + 3);
    EXPECT_EQ(updates[i].generation, 1U);
    EXPECT_EQ(updates[i].photos.size(), 30U);
    EXPECT_EQ(updates[i + 1].generation, 2U);
    EXPECT_EQ(updates[i + 1].message, "Nothing to undo");
    EXPECT_EQ(updates[i + 2].generation, 3U);
    EXPECT_TRUE(updates[i + 2].removed_paths) << updates[i + 2].message.value_or("");
    // A photo of a snapshot has the id it has in the final list.
    for (const Photo& photo : updates[i - 1].photos) {
        EXPECT_EQ(photo.id, id_named(updates[i], photo.main_file().filename()));
    }
}

TEST(EngineLoop, AFastListingSendsNoSnapshot) {
    TempFolder folder;
    folder.write("a.jpg", "a");
    EngineHarness engine;
    EngineUpdate reply = engine.open(folder.path());
    EXPECT_TRUE(engine.snapshots.empty());
    EXPECT_EQ(reply.photos.size(), 1U);
    EXPECT_FALSE(reply.catalog_complete);
}

TEST(EngineLoop, AnExceptionInAHandlerBecomesItsMessage) {
    TempFolder folder;
    faults::Scope seam;
    EngineHarness engine;
    // The exception is thrown while the engine handles Open, and its text must come back under
    // that command's own generation. The second Open, after the reset, shows that the engine goes
    // on working.
    faults::before(faults::Op::final_path,
                   [](const faults::Call&) { throw std::runtime_error("disk on fire"); });
    EngineUpdate reply = engine.open(folder.path());
    EXPECT_EQ(reply.message, "disk on fire");
    EXPECT_EQ(reply.generation, 1U);
    faults::reset();
    reply = engine.open(folder.path());
    EXPECT_FALSE(reply.message);
    EXPECT_EQ(reply.folder_path, fs::canonical(folder.path()));
}

TEST(EngineLoop, EngineEndsWhenTheCommandChannelCloses) {
    EngineHarness engine;
    (void)engine.undo();
    engine.close_commands();
    // The engine's end closes the update channel.
    EXPECT_FALSE(engine.updates().receive_for(60s));
}

}  // namespace
}  // namespace kestrane::testing
