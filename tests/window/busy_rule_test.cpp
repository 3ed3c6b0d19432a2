#include <gtest/gtest.h>

#include "ui/busy_rule.hpp"

namespace kestrane::ui {
namespace {

TEST(BusyRule, BusyUntilTheAnswerToTheLastBusyCommand) {
    BusyState state;
    const auto now = Clock::now();
    state.command_accepted(true, now);  // Open, number 1
    EXPECT_TRUE(state.busy);
    // A partial listing of that folder keeps the UI busy although it answers command 1.
    state.apply_update(1, true, 0, now + std::chrono::milliseconds(50));
    EXPECT_TRUE(state.busy);
    EXPECT_EQ(state.busy_since, now);
    EXPECT_TRUE(state.long_busy(now + long_busy_after));
    EXPECT_FALSE(state.long_busy(now + long_busy_after - std::chrono::milliseconds(1)));
    // The exact-copy request while busy counts, but does not extend the wait.
    state.command_accepted(false, now);
    EXPECT_EQ(state.commands_sent, 2U);
    EXPECT_EQ(state.awaited_command, 1U);
    state.apply_update(1, false, 0, now);
    EXPECT_FALSE(state.busy);
    EXPECT_EQ(state.busy_since, std::nullopt);
}

TEST(BusyRule, SortsArePendingUntilConfirmed) {
    BusyState state;
    const auto now = Clock::now();
    state.command_accepted(false, now);
    state.sort_accepted({7, 3});
    state.command_accepted(false, now);
    state.sort_accepted({9});
    EXPECT_FALSE(state.busy);
    EXPECT_TRUE(state.pending_sorts_changed);
    EXPECT_EQ(state.undo_count, 2U);
    // An update of generation 1 confirms the first sort only.
    state.apply_update(1, false, 1, now);
    ASSERT_EQ(state.pending_sorts.size(), 1U);
    EXPECT_EQ(state.pending_sorts[0], (PendingSort{2, {9}}));
    EXPECT_EQ(state.undo_count, 2U);  // one pending, one on the engine's history
    state.apply_update(2, false, 2, now);
    EXPECT_TRUE(state.pending_sorts.empty());
    EXPECT_EQ(state.undo_count, 2U);
}

TEST(BusyRule, AnEngineThatEndedLeavesNothingAwaited) {
    BusyState state;
    const auto now = Clock::now();
    state.command_accepted(false, now);
    state.sort_accepted({1});
    state.command_accepted(true, now);
    state.engine_ended();
    EXPECT_FALSE(state.busy);
    EXPECT_TRUE(state.pending_sorts.empty());
    EXPECT_EQ(state.busy_since, std::nullopt);
}

}  // namespace
}  // namespace kestrane::ui
