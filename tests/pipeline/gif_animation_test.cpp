/*
 * Writes small GIF files with giflib and checks how they decode: frame times, loop count, fitted
 * size, memory budget, and when a file counts as a still picture. write_gif produces each file and
 * returns its path, so its call can stand inside the decode call. Most checks go to
 * decode_animation directly; the last test goes through decode_request, where the requested size
 * and the file's extension choose between a texture and an animation.
 */
#include <gtest/gtest.h>

#include <gif_lib.h>

#include "app/animation.hpp"
#include "app/decoder_threads.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

struct GifFrame {
    int colour = 0;    // palette index: 0 red, 1 green, 2 blue
    int delay_cs = 0;  // hundredths of a second
};

// A real GIF file: one flat-coloured frame per entry, with a NETSCAPE loop count when given.
std::filesystem::path write_gif(const std::filesystem::path& path, int width, int height,
                                const std::vector<GifFrame>& frames, std::optional<int> loops) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    EXPECT_NE(gif, nullptr);
    // Three colours are used, but giflib takes only palettes whose length is a power of two, so a
    // fourth entry fills it up. Four entries match the 2 bits of colour resolution in the screen
    // descriptor.
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* palette = GifMakeMapObject(4, colours);
    // Loop and delay extensions belong to GIF89a, and the version goes out with the screen
    // descriptor, so it is set before that.
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 2, 0, palette), GIF_OK);
    if (loops) {
        const GifByteType netscape[] = "NETSCAPE2.0";
        // Sub-block number 1, then the count with its low byte first: 2 loops become 1, 2, 0.
        const GifByteType count[] = {1, GifByteType(*loops & 0xff), GifByteType(*loops >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        // The length 11 leaves out the terminating zero of the literal.
        EGifPutExtensionBlock(gif, 11, netscape);
        EGifPutExtensionBlock(gif, 3, count);
        EGifPutExtensionTrailer(gif);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (const auto& frame : frames) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, frame.delay_cs,
                                     NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A graphics control block applies to the image after it, so it is written before each
        // image descriptor.
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
        std::fill(line.begin(), line.end(), GifPixelType(frame.colour));
        for (int row = 0; row < height; ++row) {
            EXPECT_EQ(EGifPutLine(gif, line.data(), width), GIF_OK);
        }
    }
    // Closing writes the end of the file and frees gif, so the path may be decoded only after
    // this.
    EGifCloseFile(gif, &error);
    // The screen descriptor took a copy of the palette, so this one is still ours to free.
    GifFreeMapObject(palette);
    return path;
}

TEST(GifAnimation, FramesDelaysAndLoopCount) {
    testing::TempFolder temp;
    const auto path = write_gif(temp / "anim.GIF", 40, 30, {{0, 0}, {1, 1}, {2, 5}}, 2);
    // The 1000 pixel square is larger than the picture, which keeps its 40 x 30.
    auto animation = decode_animation(path, 1000, native_animation_budget);
    ASSERT_TRUE(animation.has_value());
    EXPECT_EQ(animation->width, 40U);
    EXPECT_EQ(animation->height, 30U);
    ASSERT_EQ(animation->frames.size(), 3U);
    EXPECT_EQ(animation->bytes, 3U * 40 * 30 * 4);
    // Delays of 0 and 10 ms show for 100 ms; 50 ms stays.
    EXPECT_EQ(animation->timeline.frame_ends_ms, (std::vector<std::uint64_t>{100, 200, 250}));
    EXPECT_EQ(animation->timeline.repeat.kind, Repeat::Kind::Finite);
    // The file asks for 2 repeats after the first showing, which makes 3 showings in all.
    EXPECT_EQ(animation->timeline.repeat.count, 3U);
    // Frame 1 is green, so its first pixel starts 0, 255. Frame 2 is blue, which shows in the
    // third byte.
    EXPECT_EQ(animation->frames[1][0], 0);
    EXPECT_EQ(animation->frames[1][1], 255);
    EXPECT_EQ(animation->frames[2][2], 255);
    // Fitted into a smaller square on request.
    auto smaller = decode_animation(path, 20, sized_animation_budget);
    ASSERT_TRUE(smaller.has_value());
    // 40 x 30 fitted into 20 x 20 is scaled by a half, giving 20 x 15.
    EXPECT_EQ(smaller->width, 20U);
    EXPECT_EQ(smaller->height, 15U);
}

TEST(GifAnimation, StillPicturesAndTheBudget) {
    testing::TempFolder temp;
    // One frame, or none: a still picture.
    EXPECT_FALSE(decode_animation(write_gif(temp / "one.gif", 8, 8, {{0, 0}}, std::nullopt), 100,
                                  native_animation_budget));
    // A file that cannot be opened gives the same empty result as a still picture, not an error of
    // its own.
    EXPECT_FALSE(decode_animation(temp / "missing.gif", 100, native_animation_budget));
    // Without a loop count it loops for ever.
    auto forever =
        decode_animation(write_gif(temp / "two.gif", 8, 8, {{0, 4}, {1, 4}}, std::nullopt), 100,
                         native_animation_budget);
    ASSERT_TRUE(forever.has_value());
    EXPECT_EQ(forever->timeline.repeat.kind, Repeat::Kind::Infinite);
    // Ten frames of 200 x 100 in a budget of nine: all are halved once the tenth comes.
    const std::vector<GifFrame> ten(10, GifFrame{2, 10});
    const auto wide = write_gif(temp / "wide.gif", 200, 100, ten, 0);
    // A frame takes 200 * 100 * 4 = 80000 bytes, so nine fill the 720000 and the tenth would need
    // 800000. Halved frames take 20000 each, 200000 together, and none is dropped.
    auto halved = decode_animation(wide, 10000, 200 * 100 * 4 * 9);
    ASSERT_TRUE(halved.has_value());
    EXPECT_EQ(halved->width, 100U);
    EXPECT_EQ(halved->height, 50U);
    EXPECT_EQ(halved->frames.size(), 10U);
    // A stored loop count of 0 means for ever, the same as no loop extension.
    EXPECT_EQ(halved->timeline.repeat.kind, Repeat::Kind::Infinite);
    // Halving down to 63 pixels or less gives up.
    const auto square = write_gif(temp / "square.gif", 100, 100, ten, 0);
    // The budget holds one frame of 40000 bytes. The second forces a halving to 50 x 50, which is
    // under the smallest side allowed.
    EXPECT_FALSE(decode_animation(square, 10000, 100 * 100 * 4));
}

TEST(GifAnimation, GridThumbnailsOfGifFilesAreStill) {
    testing::TempFolder temp;
    const auto path = write_gif(temp / "anim.gif", 40, 30, {{0, 0}, {1, 1}}, 0);
    ThumbnailCache cache(temp / "cache");
    const DecodeOutcome thumbnail =
        decode_request(DecodeRequest{path, grid_thumbnail_size, 1, 1, 2}, cache);
    EXPECT_TRUE(std::holds_alternative<TextureImage>(thumbnail));
    // The same file at size 0, its native size, now comes back as an animation, although the grid
    // request before it went through the same cache.
    const DecodeOutcome native = decode_request(DecodeRequest{path, 0, 1, 2, 3}, cache);
    ASSERT_TRUE(std::holds_alternative<AnimationFrames>(native));
    EXPECT_EQ(std::get<AnimationFrames>(native).frames.size(), 2U);
    // A file named .gif has no extension: not an animation.
    std::filesystem::copy_file(path, temp / ".gif");
    const DecodeOutcome hidden = decode_request(DecodeRequest{temp / ".gif", 0, 1, 3, 3}, cache);
    EXPECT_FALSE(std::holds_alternative<AnimationFrames>(hidden));
}

}  // namespace
}  // namespace kestrane
