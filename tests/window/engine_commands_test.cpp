/*
 * Checks the three outcomes of offer_command: true when the command was sent, false when the busy
 * state holds it back, and an error text when the channel will not take it. Each test keeps one
 * BusyState and one channel across its calls, so later expectations depend on the commands offered
 * before.
 */
#include <gtest/gtest.h>

#include "ui/engine_commands.hpp"

namespace kestrane::ui {
namespace {

EngineCommand sort(std::uint64_t id) {
    return EngineCommand{EngineCommand::Sort{SortTarget::Reject, {id}}};
}

TEST(EngineCommands, BusyRefusesSilentlyAndSortsNeverMakeBusy) {
    auto channel = bounded_channel<EngineCommand>(32);
    BusyState busy;
    EXPECT_EQ(offer_command(busy, channel.sender, sort(1)), true);
    EXPECT_FALSE(busy.busy);
    EXPECT_EQ(offer_command(busy, channel.sender, EngineCommand{EngineCommand::Undo{}}), true);
    EXPECT_TRUE(busy.busy);
    // The sort was command 1 and the undo command 2, so the wait is for 2.
    EXPECT_EQ(busy.awaited_command, 2U);
    EXPECT_EQ(offer_command(busy, channel.sender, sort(2)), false);
    EXPECT_EQ(busy.commands_sent, 2U);
}

TEST(EngineCommands, AFullOrClosedChannelRefusesWithoutCounting) {
    auto channel = bounded_channel<EngineCommand>(32);
    BusyState busy;
    // Nothing receives, so ids 0 to 31 fill all 32 places. Recording a sort as pending is the
    // caller's step after acceptance.
    for (std::uint64_t id = 0; id < 32; ++id) {
        ASSERT_EQ(offer_command(busy, channel.sender, sort(id)), true);
        busy.sort_accepted({id});
    }
    auto full = offer_command(busy, channel.sender, sort(99));
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), "sending on a full channel");
    EXPECT_EQ(busy.commands_sent, 32U);
    EXPECT_EQ(busy.pending_sorts.size(), 32U);
    // The engine has ended.
    channel.receiver.close();
    auto closed = offer_command(busy, channel.sender, EngineCommand{EngineCommand::Refresh{}});
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error(), "sending on a closed channel");
    EXPECT_FALSE(busy.busy);
    EXPECT_EQ(busy.commands_sent, 32U);
}

}  // namespace
}  // namespace kestrane::ui
