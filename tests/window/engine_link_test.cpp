/*
 * Drives an EngineLink from the engine's side: the test holds the receiving end of the commands
 * and the sending end of the updates, so it decides when the engine answers or ends. Accepted
 * commands change the link's busy state, and drain followed by apply brings the answers back into
 * it. Failures to send are reported through the notice that the caller passes in.
 */
#include <gtest/gtest.h>

#include "ui/engine_link.hpp"

namespace kestrane::ui {
namespace {

// Members are initialised in the order they are declared, so both channels must stand before the
// link that is built from their ends.
struct LinkEnds {
    Channel<EngineCommand> commands = bounded_channel<EngineCommand>(32);
    Channel<EngineUpdate> updates = unbounded_channel<EngineUpdate>();
    EngineLink link{commands.sender, std::move(updates.receiver)};
};

EngineCommand refresh() {
    return EngineCommand{EngineCommand::Refresh{}};
}

TEST(EngineLink, BusyCommandsWaitForTheirAnswerAndSortsDoNot) {
    LinkEnds ends;
    std::optional<std::string> notice = "old failure";
    EXPECT_TRUE(ends.link.send_command(refresh(), notice));
    EXPECT_FALSE(notice.has_value());  // an accepted command clears the notice
    EXPECT_TRUE(ends.link.busy().busy);
    notice = "kept";
    EXPECT_FALSE(ends.link.send_command(refresh(), notice));  // busy: dropped silently
    EXPECT_FALSE(ends.link.request_sort({1}, true, notice));
    EXPECT_EQ(notice, "kept");
    // The exact-copy request goes through while busy without extending the wait.
    EXPECT_TRUE(ends.link.send_exact_copies());
    EXPECT_EQ(ends.link.busy().commands_sent, 2U);

    EngineUpdate answer;
    answer.generation = 1;
    answer.changed_files = {"/f/a.jpg"};
    answer.removed_paths = std::vector<std::filesystem::path>{"/f/b.jpg"};
    ASSERT_TRUE(ends.updates.sender.send(answer));
    EngineUpdate later;
    later.generation = 2;
    ASSERT_TRUE(ends.updates.sender.send(later));
    // Two updates are waiting and only the newest, generation 2, is handed back. The changed and
    // removed paths of generation 1 are still gathered in forgotten, otherwise skipping that
    // update would lose them.
    DrainedUpdates drained = ends.link.drain(notice);
    ASSERT_TRUE(drained.newest.has_value());
    EXPECT_EQ(drained.newest->generation, 2U);
    EXPECT_EQ(drained.forgotten, (std::vector<std::filesystem::path>{"/f/a.jpg", "/f/b.jpg"}));
    ends.link.apply(*drained.newest);
    EXPECT_FALSE(ends.link.busy().busy);

    EXPECT_TRUE(ends.link.request_sort({4, 5}, false, notice));
    EXPECT_FALSE(ends.link.busy().busy);
    // A sort without ids is refused, so the pending sorts and the undo count stay at 1.
    EXPECT_FALSE(ends.link.request_sort({}, false, notice));
    EXPECT_EQ(ends.link.busy().pending_sorts.size(), 1U);
    EXPECT_EQ(ends.link.busy().undo_count, 1U);
    // Commands arrive in the order they were accepted. The Refresh and the sort refused while busy
    // never entered the channel, so the third one received is the sort of 4 and 5, its false flag
    // turned into SortTarget::Keep.
    auto received = ends.commands.receiver.try_receive();  // the Refresh
    received = ends.commands.receiver.try_receive();       // FindExactCopies
    received = ends.commands.receiver.try_receive();
    ASSERT_TRUE(received.has_value());
    const auto& sort = std::get<EngineCommand::Sort>(received->value);
    EXPECT_EQ(sort.target, SortTarget::Keep);
    EXPECT_EQ(sort.ids, (std::vector<std::uint64_t>{4, 5}));
}

TEST(EngineLink, AFullChannelRefusesTheCommandWithoutCountingIt) {
    LinkEnds ends;
    std::optional<std::string> notice;
    for (std::uint64_t id = 0; id < 32; ++id) {
        ASSERT_TRUE(ends.link.request_sort({id}, true, notice));
    }
    // The 33rd sort finds all 32 places taken. It must leave no pending sort and no undo step
    // behind, as the engine will never receive it.
    EXPECT_FALSE(ends.link.request_sort({99}, true, notice));
    EXPECT_EQ(notice, "sending on a full channel");
    EXPECT_EQ(ends.link.busy().commands_sent, 32U);
    EXPECT_EQ(ends.link.busy().pending_sorts.size(), 32U);
    EXPECT_EQ(ends.link.busy().undo_count, 32U);
}

TEST(EngineLink, AnEngineThatEndedIsNotWaitedForEver) {
    LinkEnds ends;
    std::optional<std::string> notice;
    ASSERT_TRUE(ends.link.request_sort({1}, true, notice));
    ASSERT_TRUE(ends.link.send_command(refresh(), notice));
    // The engine ends: it drops both of its ends.
    ends.commands.receiver.close();
    ends.updates.sender.close();
    // The Refresh can no longer be answered, so drain itself has to end the wait and drop the
    // pending sort when it finds the channel closed.
    DrainedUpdates drained = ends.link.drain(notice);
    EXPECT_FALSE(drained.newest.has_value());
    EXPECT_FALSE(ends.link.busy().busy);
    EXPECT_TRUE(ends.link.busy().pending_sorts.empty());
    EXPECT_TRUE(ends.link.engine_gone());
    EXPECT_EQ(notice, "sending on a closed channel");
    // Cleared so that the text expected below can only come from the new refusal.
    notice.reset();
    EXPECT_FALSE(ends.link.send_command(refresh(), notice));
    EXPECT_EQ(notice, "sending on a closed channel");
}

}  // namespace
}  // namespace kestrane::ui
