#include "app/decode_queue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.hpp"

namespace kestrane {
namespace {

using namespace decode_priority;

ImageKey key(const char* name, std::uint32_t size = 256) {
    return ImageKey{std::filesystem::path("/photos") / name, size};
}

// Takes every queued request of `generation` in the order a decoder would decode them. A last
// request queued behind all others marks the end, so a missing request fails instead of
// leaving the take waiting.
std::vector<std::string> drain(DecodeQueue& queue, std::uint64_t generation) {
    const ImageKey end_mark = key("end-mark");
    queue.push(generation, end_mark, larger_size_before_thumbnail);
    std::vector<std::string> taken;
    while (std::optional<DecodeRequest> request = queue.take_next()) {
        if (ImageKey{request->path, request->size} == end_mark) {
            break;
        }
        taken.push_back(request->path.filename().string() + "@" + std::to_string(request->size));
    }
    return taken;
}

TEST(DecodeQueue, TakesByPriorityThenArrival) {
    DecodeQueue queue;
    queue.push(1, key("a"), nearby_row);
    queue.push(1, key("b"), visible_cell);
    queue.push(1, key("c"), visible_cell);
    queue.push(1, key("d", 0), viewer);
    queue.push(1, key("e", 1024), larger_size_before_thumbnail);
    queue.push(1, key("c", 1024), visible_cell);
    std::optional<DecodeRequest> first = queue.take_next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sequence, 4U);
    EXPECT_EQ(first->image_request_generation, 1U);
    EXPECT_EQ(drain(queue, 1),
              (std::vector<std::string>{"b@256", "c@256", "c@1024", "a@256", "e@1024"}));
}

TEST(DecodeQueue, OnlyAHigherPriorityRequeuesAPendingKey) {
    DecodeQueue queue;
    queue.push(1, key("a"), nearby_row);
    queue.push(1, key("b"), nearby_row);
    queue.push(1, key("c"), visible_cell);
    queue.push(1, key("b"), nearby_row);  // already queued at that priority: keeps its place
    queue.push(1, key("c"), nearby_row);  // a lower priority changes nothing either
    queue.push(1, key("a"), visible_cell);
    std::optional<DecodeRequest> c = queue.take_next();
    std::optional<DecodeRequest> a = queue.take_next();
    ASSERT_TRUE(c && a);
    EXPECT_EQ(c->path.filename(), "c");
    EXPECT_EQ(a->path.filename(), "a");
    EXPECT_EQ(a->sequence, 4U);
    EXPECT_EQ(a->priority, visible_cell);
    // a's first element is stale now and is skipped: a is decoded once.
    EXPECT_EQ(drain(queue, 1), (std::vector<std::string>{"b@256"}));
}

TEST(DecodeQueue, PruningWithdrawsWhatIsNoLongerWanted) {
    DecodeQueue queue;
    queue.push(1, key("a"), visible_cell);
    queue.push(1, key("b"), visible_cell);
    queue.push(1, key("c"), visible_cell);
    queue.retain_wanted(1, {key("b"), key("x")});
    queue.push(1, key("a"), visible_cell);  // asked for again later: queued anew
    std::optional<DecodeRequest> b = queue.take_next();
    std::optional<DecodeRequest> a = queue.take_next();
    ASSERT_TRUE(b && a);
    EXPECT_EQ(b->path.filename(), "b");
    EXPECT_EQ(a->path.filename(), "a");
    EXPECT_EQ(a->sequence, 4U);
    queue.push(1, key("d"), visible_cell);
    queue.retain_wanted(2, {key("d")});  // wanted, but of another generation
    EXPECT_TRUE(drain(queue, 1).empty());
}

TEST(DecodeQueue, StaleElementsAreCompactedOnceTheyOutnumberLiveOnes) {
    DecodeQueue queue;
    for (int i = 0; i < 100; ++i) {
        queue.push(1, key(("p" + std::to_string(i)).c_str()), nearby_row);
    }
    EXPECT_EQ(queue.held_requests(), 100U);
    queue.retain_wanted(1, {key("p7"), key("p8")});
    EXPECT_EQ(queue.held_requests(), 2U);
    // Scrolling back and forth: raised priorities leave one stale element each, never more
    // than there are live requests.
    for (int round = 0; round < 50; ++round) {
        queue.push(1, key("p7"), static_cast<std::uint8_t>(round % 2 == 0 ? 2 : 3));
        queue.retain_wanted(1, {key("p8")});
        EXPECT_LE(queue.held_requests(), 2U);
    }
    EXPECT_EQ(drain(queue, 1), (std::vector<std::string>{"p8@256"}));
}

TEST(DecodeQueue, FolderResetDropsTheOldGeneration) {
    DecodeQueue queue;
    queue.push(1, key("a"), viewer);
    queue.push(1, key("b"), viewer);
    queue.reset_folder(2);
    queue.push(1, key("late"), viewer);  // a request of the folder before: refused
    queue.push(2, key("c"), visible_cell);
    std::optional<DecodeRequest> c = queue.take_next();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->path.filename(), "c");
    EXPECT_EQ(c->image_request_generation, 2U);
    queue.push(2, key("d"), visible_cell);
    queue.push(3, key("e"), nearby_row);  // a newer generation empties the queue first
    EXPECT_EQ(drain(queue, 3), (std::vector<std::string>{"e@256"}));
}

TEST(DecodeQueue, ShutdownWakesEveryWaitingDecoder) {
    DecodeQueue queue;
    std::vector<std::optional<DecodeRequest>> taken(4);
    std::vector<platform::ScopedThread> decoders;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        auto thread = platform::ScopedThread::start([&, i] { taken[i] = queue.take_next(); });
        ASSERT_TRUE(thread);
        decoders.push_back(std::move(*thread));
    }
    while (queue.waiting_decoders() < decoders.size()) {
        std::this_thread::yield();
    }
    queue.shutdown();
    for (platform::ScopedThread& decoder : decoders) {
        decoder.join();
    }
    for (const auto& request : taken) {
        EXPECT_FALSE(request);
    }
    queue.push(1, key("a"), viewer);  // nothing is queued after the shutdown
    EXPECT_FALSE(queue.take_next());
}

}  // namespace
}  // namespace kestrane
