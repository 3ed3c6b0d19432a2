/*
 * Builds small GIFs of plain colours in a temporary folder, decodes them and compares single
 * pixels, frame times, byte counts and refusals with values worked out by hand. Most tests call
 * decode_animation with a limit for the longest side and a budget in bytes; either can shrink the
 * frames, and a budget that cannot be met refuses the file. The last test also goes through
 * decode_request, to see what is shown when the animation is refused. It reads the decode budget's
 * counters, which are shared by the whole process, so it resets the peak before it decodes.
 */
#include "app/animation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/decode_budget.hpp"
#include "app/decoder_threads.hpp"
#include "tests/pipeline/gif_files.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using testing::animated_gif;
using testing::GifFrameSpec;
using testing::TempFolder;

// As a limit for the longest side this is out of reach, since a GIF stores its sides in 16 bits.
// Only the budget can then shrink the frames.
constexpr std::uint32_t native = UINT32_MAX;

// `count` frames that each cover the whole canvas, alternating red and blue.
std::vector<GifFrameSpec> full_frames(std::uint16_t width, std::uint16_t height, int count) {
    std::vector<GifFrameSpec> frames;
    for (int i = 0; i < count; ++i) {
        // Even frames are red and odd ones blue, so a pixel tells whether the right frame was
        // read: frame 9 must be blue.
        frames.push_back({.width = width,
                          .height = height,
                          .colour = i % 2 == 0 ? testing::gif_red : testing::gif_blue});
    }
    return frames;
}

std::array<int, 4> pixel(const AnimationFrames& animation, std::size_t frame, std::uint32_t x,
                         std::uint32_t y) {
    // Frames are rows of four-byte RGBA pixels without padding. In a frame 6 pixels wide, (5, 3)
    // starts at (3 * 6 + 5) * 4 = 92, the last pixel of its 96 bytes. Nothing checks the range, so
    // frame, x and y must lie inside the animation.
    const std::uint8_t* p =
        animation.frames[frame].data() + (std::size_t{y} * animation.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<int, 4> red{255, 0, 0, 255};
constexpr std::array<int, 4> green{0, 255, 0, 255};
constexpr std::array<int, 4> blue{0, 0, 255, 255};
constexpr std::array<int, 4> white{255, 255, 255, 255};
constexpr std::array<int, 4> clear{0, 0, 0, 0};

TEST(AnimationTimeline, FrameEndsAddUpWithZeroDelaysCountingOneMillisecond) {
    const std::vector<std::uint32_t> delays{100, 0, 50};
    const AnimationTimeline timeline = animation_timeline(delays, Repeat::finite(3));
    // Each end is the sum of the delays so far: 100, 100 + 1, 101 + 50. Counting a zero delay as 0
    // would give two frames the same end, and the second would have no time on screen.
    EXPECT_EQ(timeline.frame_ends_ms, (std::vector<std::uint64_t>{100, 101, 151}));
    EXPECT_EQ(timeline.repeat, Repeat::finite(3));
    EXPECT_TRUE(animation_timeline({}, Repeat::infinite()).frame_ends_ms.empty());
}

TEST(Animation, FramesDelaysAndLoopCountsComeFromTheFile) {
    struct Case {
        std::optional<std::uint16_t> loop_count;
        Repeat repeat;
    };
    // The file's number counts repeats after the first play, so 2 means three plays in all. Zero
    // means endless, and so does a file that gives no count.
    const Case cases[] = {
        {std::nullopt, Repeat::infinite()}, {0, Repeat::infinite()}, {2, Repeat::finite(3)}};
    for (const Case& c : cases) {
        TempFolder folder;
        std::vector<GifFrameSpec> frames = full_frames(6, 4, 4);
        // Delays of 0 and 10 ms are old encoders' "as fast as you can": 100 ms.
        frames[0].delay_centiseconds = 0;
        frames[1].delay_centiseconds = 1;
        // 20 ms is the shortest delay here that is kept as written. With the two before it raised
        // to 100 ms and the last at 1500 ms, the ends are 100, 200, 220 and 1720.
        frames[2].delay_centiseconds = 2;
        frames[3].delay_centiseconds = 150;
        const auto path = folder.write("loop.gif", animated_gif(6, 4, frames, c.loop_count));
        auto animation = decode_animation(path, native, native_animation_budget);
        ASSERT_TRUE(animation) << animation.error();
        EXPECT_EQ(animation->frames.size(), 4U);
        EXPECT_EQ(animation->width, 6U);
        EXPECT_EQ(animation->height, 4U);
        // Four frames of 6 x 4 pixels at four bytes are 384 bytes. This is the real size of the
        // pixels, not the minimum cost per frame that the budget charges.
        EXPECT_EQ(animation->bytes, 4U * 6 * 4 * 4);
        EXPECT_EQ(animation->timeline.frame_ends_ms,
                  (std::vector<std::uint64_t>{100, 200, 220, 1720}));
        EXPECT_EQ(animation->timeline.repeat, c.repeat);
        EXPECT_EQ(pixel(*animation, 0, 5, 3), red);
        EXPECT_EQ(pixel(*animation, 1, 0, 0), blue);
    }
}

TEST(Animation, DisposalsClearOrRestoreAndFramesAreClippedToTheCanvas) {
    TempFolder folder;
    const std::vector<GifFrameSpec> frames{
        {.width = 4, .height = 4, .colour = testing::gif_red},
        {.width = 2, .height = 2, .colour = testing::gif_blue, .disposal = 3},  // restored
        {.left = 2,
         .top = 2,
         .width = 1,
         .height = 1,
         .colour = testing::gif_green,
         .disposal = 2},  // cleared
        {.left = 3, .top = 0, .width = 500, .height = 300, .colour = testing::gif_blue},
        {.left = 100, .top = 100, .width = 50, .height = 50, .colour = testing::gif_green},
    };
    const auto path = folder.write("disposal.gif", animated_gif(4, 4, frames));
    auto animation = decode_animation(path, native, native_animation_budget);
    ASSERT_TRUE(animation) << animation.error();
    ASSERT_EQ(animation->frames.size(), 5U);
    EXPECT_EQ(pixel(*animation, 1, 0, 0), blue);
    // The blue square of frame 1 is gone again: disposal 3 brought back the red beneath it before
    // frame 2 was drawn.
    EXPECT_EQ(pixel(*animation, 2, 0, 0), red);
    EXPECT_EQ(pixel(*animation, 2, 2, 2), green);
    // Disposal 2 leaves a transparent hole where the green pixel was, not the red from before it.
    EXPECT_EQ(pixel(*animation, 3, 2, 2), clear);
    EXPECT_EQ(pixel(*animation, 3, 3, 3), blue);  // the part of a large frame on the canvas
    // The large frame starts at column 3, so clipping leaves it that one column and its neighbour
    // keeps the red.
    EXPECT_EQ(pixel(*animation, 3, 2, 3), red);
    // It still counts as a frame with its own time, and simply repeats the picture before it.
    EXPECT_EQ(animation->frames[4], animation->frames[3]);  // a frame wholly off the canvas
}

TEST(Animation, InterlacedFramesArriveInTheirRowOrderAndAreClipped) {
    TempFolder folder;
    // Rows 0 to 5 of ten reach the canvas; rows 7 and 9, stored last, are skipped.
    const std::vector<GifFrameSpec> frames{
        {.width = 4, .height = 10, .colour = testing::gif_blue, .interlaced = true},
        {.width = 4, .height = 6, .colour = testing::gif_red},
    };
    const auto path = folder.write("interlaced.gif", animated_gif(4, 6, frames));
    auto animation = decode_animation(path, native, native_animation_budget);
    ASSERT_TRUE(animation) << animation.error();
    ASSERT_EQ(animation->frames.size(), 2U);
    for (std::uint32_t y = 0; y < 6; ++y) {
        // GIF stores the ten rows in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. Read as plain
        // top-down rows, the even ones would be bunched at the top instead of alternating.
        EXPECT_EQ(pixel(*animation, 0, 1, y), y % 2 == 0 ? blue : white) << y;
    }
    // The second frame follows the skipped rows in the file, so its red also shows that skipping
    // them did not lose the reader's place.
    EXPECT_EQ(pixel(*animation, 1, 3, 5), red);
}

TEST(Animation, FramesAreHalvedWhileTheyExceedTheirBudget) {
    TempFolder folder;
    const auto path = folder.write("budget.gif", animated_gif(200, 100, full_frames(200, 100, 10)));
    // Room for nine frames at full size: the tenth halves them all.
    const std::uint64_t budget = 9 * 200 * 100 * 4;
    // A full frame takes 80,000 bytes, so the budget is 720,000 and the tenth frame would need
    // 800,000. Halving both sides quarters that: ten frames of 100 x 50 take 200,000.
    auto animation = decode_animation(path, native, budget);
    ASSERT_TRUE(animation) << animation.error();
    EXPECT_EQ(animation->frames.size(), 10U);
    EXPECT_EQ(animation->width, 100U);
    EXPECT_EQ(animation->height, 50U);
    EXPECT_LE(animation->bytes, budget);
    for (const auto& frame : animation->frames) {
        EXPECT_EQ(frame.size(), 100U * 50 * 4);
    }
    EXPECT_EQ(pixel(*animation, 9, 50, 25), blue);

    // Here the side limit does the shrinking: 200 x 100 is brought down to a longest side of 50.
    auto fitted = decode_animation(path, 50, budget);
    ASSERT_TRUE(fitted) << fitted.error();
    EXPECT_EQ(fitted->width, 50U);
    EXPECT_EQ(fitted->height, 25U);

    // Halving 128 pixels would leave 64, and then 32: too small to be worth animating.
    const auto small = folder.write("small.gif", animated_gif(128, 128, full_frames(128, 128, 10)));
    // The budget is exactly ten frames of 64 x 64, which is still accepted. One byte less would
    // call for another halving, to 32, and the file is refused instead.
    EXPECT_TRUE(decode_animation(small, native, 10 * 64 * 64 * 4));
    EXPECT_FALSE(decode_animation(small, native, 10 * 64 * 64 * 4 - 1));

    // However small its frames, each counts as a few kilobytes: a GIF of countless one-pixel
    // frames runs out of budget like one of large frames.
    const auto tiny = folder.write("tiny.gif", animated_gif(1, 1, full_frames(1, 1, 10)));
    // A frame has only four bytes of pixels here, yet the limit lies at ten times the minimum
    // cost, to the byte.
    EXPECT_TRUE(decode_animation(tiny, native, 10 * min_frame_cost));
    EXPECT_FALSE(decode_animation(tiny, native, 10 * min_frame_cost - 1));
}

TEST(Animation, FilesThatCannotBeAnimatedAreRefused) {
    TempFolder folder;
    // A single frame is a valid GIF but has nothing to animate, so it is refused like the damaged
    // files.
    const auto one_frame = folder.write("one.gif", animated_gif(4, 4, full_frames(4, 4, 1)));
    const auto empty = folder.write("empty.gif", animated_gif(0, 0, {}));
    const auto broken = folder.write("broken.gif", "GIF89a, and then nothing of use");
    for (const auto& path : {one_frame, empty, broken, folder / "missing.gif"}) {
        EXPECT_FALSE(decode_animation(path, native, native_animation_budget)) << path;
    }
}

// Files made to exhaust memory or time: a canvas of 65535 x 65535 (16 GiB a frame) and a
// one-pixel canvas with a hundred thousand frames.
TEST(Animation, BombsAreRefusedWithinTheDecodeBudget) {
    TempFolder folder;
    const auto huge_canvas = folder.write(
        "canvas.gif", animated_gif(65535, 65535, {GifFrameSpec{}, GifFrameSpec{.colour = 1}}));
    const auto many_frames =
        folder.write("frames.gif", animated_gif(1, 1, full_frames(1, 1, 100000)));
    ThumbnailCache cache(folder / "cache");
    // Earlier tests in the same process may have left a higher peak, which would spoil the check
    // at the end.
    decode_budget().reset_peak();

    auto canvas = decode_animation(huge_canvas, native, native_animation_budget);
    ASSERT_FALSE(canvas);
    EXPECT_EQ(canvas.error(), budget_error_text());
    // The still picture fails too, unlike for the file with many frames, whose first frame is
    // tiny.
    EXPECT_TRUE(
        std::holds_alternative<DecodeFailure>(decode_request({huge_canvas, 0, 1, 1, 2}, cache)));

    auto frames = decode_animation(many_frames, native, native_animation_budget);
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error(), "GIF file holds too many frames");
    // Shown as its first frame instead.
    EXPECT_TRUE(
        std::holds_alternative<TextureImage>(decode_request({many_frames, 0, 1, 2, 2}, cache)));

    // Nothing near a canvas of the first file was ever held; the second held its frames'
    // budget at most.
    EXPECT_LE(decode_budget().peak(), native_animation_budget * 2);
    // Whatever was reserved has been given back, after the refusals as well as after the picture
    // that was decoded.
    EXPECT_EQ(decode_budget().in_flight(), 0U);
}

}  // namespace
}  // namespace kestrane
