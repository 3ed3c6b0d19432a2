/*
 * Checks the channel from both ends: delivery order, the bound, what one side sees once the other
 * is gone, and use from several threads. Each test takes a sender and receiver pair from a factory
 * and reads the results, which carry either success or an error value. Closing matters throughout:
 * the receiver learns of the end only when the last sender copy is gone and the queued values have
 * been taken.
 */
#include "app/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrane {
namespace {

TEST(Channel, DeliversInOrderAndClosesWhenTheLastSenderGoes) {
    auto [sender, receiver] = unbounded_channel<int>();
    Sender<int> second = sender;
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(second.try_send(2));
    sender.close();
    EXPECT_EQ(receiver.try_receive().value(), 1);
    EXPECT_EQ(receiver.try_receive().value(), 2);
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::empty);  // `second` still holds it
    second.close();
    EXPECT_EQ(receiver.try_receive().error(), ReceiveError::closed);
    EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, BoundedTrySendFailsWhileFull) {
    auto [sender, receiver] = bounded_channel<int>(2);
    EXPECT_TRUE(sender.try_send(1));
    EXPECT_TRUE(sender.try_send(2));
    EXPECT_EQ(sender.try_send(3).error(), SendError::full);
    EXPECT_EQ(send_error_text(SendError::full), "sending on a full channel");
    EXPECT_EQ(receiver.receive(), 1);
    EXPECT_TRUE(sender.try_send(3));
}

TEST(Channel, SendsFailOnceTheReceiverIsGone) {
    auto [sender, receiver] = bounded_channel<int>(1);
    receiver.close();
    EXPECT_EQ(sender.try_send(1).error(), SendError::closed);
    EXPECT_EQ(sender.send(1).error(), SendError::closed);
    EXPECT_FALSE(sender.connected());
    EXPECT_EQ(send_error_text(SendError::closed), "sending on a closed channel");
}

TEST(Channel, BlockedSenderIsWokenWhenTheReceiverGoes) {
    auto channel = bounded_channel<int>(1);
    ASSERT_TRUE(channel.sender.send(1));
    std::atomic<bool> returned{false};
    std::expected<void, SendError> outcome;
    std::thread blocked([&] {
        outcome = channel.sender.send(2);  // waits: the channel is full
        returned = true;
    });
    // The close may come before or after the thread reaches its send. Both orders must end in the
    // closed error, so no sleep is needed.
    channel.receiver.close();
    // `outcome` is a plain variable, so it may be read only after the join.
    blocked.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(outcome.error(), SendError::closed);
}

TEST(Channel, TimedReceiveTimesOutThenDelivers) {
    auto [sender, receiver] = unbounded_channel<int>();
    EXPECT_EQ(receiver.receive_for(std::chrono::milliseconds(1)).error(), ReceiveError::timeout);
    // The lambda takes over the sender, so the channel closes when the thread's copy of the lambda
    // is destroyed. The last receive relies on this to get closed instead of a timeout.
    std::thread producer([sender = std::move(sender)]() mutable { (void)sender.send(7); });
    EXPECT_EQ(receiver.receive_for(std::chrono::seconds(30)).value(), 7);
    producer.join();
    EXPECT_EQ(receiver.receive_for(std::chrono::seconds(30)).error(), ReceiveError::closed);
}

TEST(Channel, ManyProducersLoseNothing) {
    auto [sender, receiver] = bounded_channel<int>(8);
    constexpr int producers = 4;
    constexpr int per_producer = 2000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([copy = sender, p]() mutable {
            for (int i = 0; i < per_producer; ++i) {
                // Each value is unique: producer 1 sends 2000 to 3999, and all four together cover
                // 0 to 7999.
                ASSERT_TRUE(copy.send(p * per_producer + i));
            }
        });
    }
    // This sender would keep the channel open, and the loop below would never end.
    sender.close();
    std::vector<bool> seen(producers * per_producer, false);
    // Receiving has to come before the joins: the channel holds eight values, so producers wait
    // until some are taken.
    while (auto value = receiver.receive()) {
        ASSERT_FALSE(seen[static_cast<std::size_t>(*value)]);
        seen[static_cast<std::size_t>(*value)] = true;
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), producers * per_producer);
}

}  // namespace
}  // namespace kestrane
