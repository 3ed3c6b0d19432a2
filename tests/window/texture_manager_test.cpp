/*
 * Checks the bookkeeping behind images on screen without a window or decoder threads. The cache
 * test counts bytes against a small budget. The request tests play the decoder's part by taking
 * entries from the shared queue themselves, so a request stays pending until the manager drops it.
 * The animation test maps elapsed seconds to a frame and the milliseconds until the next one.
 */
#include <gtest/gtest.h>

#include "ui/textures.hpp"

namespace kestrane::ui {
namespace {

ImageKey key(const char* path, std::uint32_t size = 256) {
    return ImageKey{path, size};
}

TEST(ByteBudgetCache, EvictsLeastRecentlyUsedAndSparesProtectedKeys) {
    ByteBudgetCache<int> cache(100);
    const std::set<ImageKey> none;
    EXPECT_TRUE(cache.insert(key("a"), 1, 40, none));
    EXPECT_TRUE(cache.insert(key("b"), 2, 40, none));
    // The lookup itself counts as a use. Adding c would need 120 of 100 bytes, so b goes, and 80
    // remain.
    ASSERT_NE(cache.find(key("a")), nullptr);  // a is now more recent than b
    EXPECT_TRUE(cache.insert(key("c"), 3, 40, none));
    EXPECT_FALSE(cache.contains(key("b")));
    EXPECT_TRUE(cache.contains(key("a")));
    EXPECT_EQ(cache.used_bytes(), 80U);
    // With a and c protected, a new entry does not fit; nothing changes.
    const std::set<ImageKey> protected_keys{key("a"), key("c")};
    EXPECT_FALSE(cache.insert(key("d"), 4, 40, protected_keys));
    EXPECT_EQ(cache.size(), 2U);
    // Replacing a protected key's own entry is allowed.
    EXPECT_TRUE(cache.insert(key("a"), 5, 60, protected_keys));
    EXPECT_EQ(*cache.find(key("a")), 5);
    EXPECT_EQ(cache.used_bytes(), 100U);
    // One byte over the whole budget is refused even with nothing protected.
    EXPECT_FALSE(cache.insert(key("huge"), 6, 101, none));
}

class TextureRequests : public ::testing::Test {
  protected:
    // Declared before the manager, whose initializer uses both the queue and the channel; members
    // are built in declaration order.
    std::shared_ptr<DecodeQueue> queue = std::make_shared<DecodeQueue>();
    Channel<DecodeResult> results = bounded_channel<DecodeResult>(8);
    TextureManager textures{queue, std::move(results.receiver)};
};

TEST_F(TextureRequests, ViewerRequestQueuesThumbnailFirstThenTheImage) {
    EXPECT_FALSE(textures.request_image("/p/a.jpg", 0).has_value());
    EXPECT_TRUE(textures.is_pending(key("/p/a.jpg", 256)));
    EXPECT_TRUE(textures.is_pending(key("/p/a.jpg", 0)));
    auto first = queue->take_next();
    auto second = queue->take_next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size, 256U);
    EXPECT_EQ(second->size, 0U);
    EXPECT_EQ(first->priority, decode_priority::viewer);
    // Asked again while pending: nothing queued anew.
    textures.request_image("/p/a.jpg", 0);
    // Both entries were taken out above, so a count of zero shows that pending keys are not queued
    // a second time.
    EXPECT_EQ(queue->held_requests(), 0U);
}

TEST_F(TextureRequests, KeysNotAskedForInAFrameAreWithdrawn) {
    textures.register_image_request("/p/a.jpg", 256, decode_priority::nearby_row);
    textures.register_image_request("/p/b.jpg", 256, decode_priority::visible_cell);
    // One frame's cycle: begin, ask again for what is still wanted, then withdraw the rest. Only b
    // is renewed, so a leaves both the pending set and the queue.
    textures.begin_image_requests();
    textures.register_image_request("/p/b.jpg", 256, decode_priority::visible_cell);
    textures.retain_wanted_requests();
    EXPECT_FALSE(textures.is_pending(key("/p/a.jpg")));
    EXPECT_TRUE(textures.is_pending(key("/p/b.jpg")));
    auto taken = queue->take_next();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->path, "/p/b.jpg");
}

TEST_F(TextureRequests, FolderResetAndShutdown) {
    textures.register_image_request("/p/a.jpg", 256, decode_priority::visible_cell);
    textures.reset_folder();
    EXPECT_EQ(textures.image_request_generation(), 1U);
    EXPECT_EQ(textures.pending_count(), 0U);
    EXPECT_EQ(queue->held_requests(), 0U);
    textures.shutdown_decoders();
    textures.register_image_request("/p/a.jpg", 256, decode_priority::visible_cell);
    EXPECT_EQ(queue->held_requests(), 0U);
    // After the shutdown, taking from the empty queue returns nothing instead of waiting.
    EXPECT_FALSE(queue->take_next().has_value());
}

TEST(AnimationDisplay, FrameAtATime) {
    // The numbers are frame end times, so one pass lasts 300 ms. At 320 ms the second pass is 20
    // ms old and frame 0 has 80 left; at 600 ms both passes are over and the last frame stays with
    // no next change.
    const AnimationTimeline twice{{100, 200, 300}, {Repeat::Kind::Finite, 2}};
    EXPECT_EQ(animation_frame_choice(twice, 0.250), (FrameChoice{2, 50}));
    EXPECT_EQ(animation_frame_choice(twice, 0.320), (FrameChoice{0, 80}));
    EXPECT_EQ(animation_frame_choice(twice, 0.600), (FrameChoice{2, std::nullopt}));
    EXPECT_EQ(animation_frame_choice(twice, -1), (FrameChoice{0, 100}));
    const AnimationTimeline forever{{100, 200, 300}, {Repeat::Kind::Infinite, 0}};
    EXPECT_EQ(animation_frame_choice(forever, 0.650), (FrameChoice{0, 50}));
    // The expected 85 fits a time capped at the largest 64-bit count: 18446744073709551615 modulo
    // 300 is 15, and 100 - 15 = 85.
    EXPECT_EQ(animation_frame_choice(forever, 1e30), (FrameChoice{0, 85}));
    // A delay of 0 counts as 1 ms, so the ends are 1, 1 + 10 and 11 + 5.
    EXPECT_EQ(animation_timeline({0, 10, 5}, {}).frame_ends_ms,
              (std::vector<std::uint64_t>{1, 11, 16}));
}

}  // namespace
}  // namespace kestrane::ui
