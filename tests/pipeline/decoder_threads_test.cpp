/*
 * Runs real image files through a pool of decoder threads and through the decode functions they
 * share, and checks what kind of outcome comes back. In the pool tests, requests go in by path and
 * size, results return on one channel and repaint requests on another, so a test can wait for
 * either. The remaining tests call decode_request or still_image_texture directly on the test
 * thread, where a single outcome is enough. Channel waits are bounded at two minutes, which turns
 * a lost answer into a failure instead of a hang.
 */
#include "app/decoder_threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/translation.hpp"
#include "tests/decode/fixtures.hpp"
#include "tests/pipeline/gif_files.hpp"
#include "tests/support/decoder_pool.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using testing::TempFolder;

constexpr std::uint32_t grid = 256;

// Every repaint request of the decoders, reported on a channel of its own.
struct Repaints {
    Channel<int> channel = unbounded_channel<int>();
    RepaintCallback callback() {
        // The callback owns its own copy of the sender. The result of the send is dropped, because
        // a repaint that nobody receives is no failure for a decoder.
        return RepaintCallback([sender = channel.sender]() mutable { (void)sender.send(1); });
    }
};

// The enumerators stand in the order of the alternatives of DecodeOutcome, since kind_of casts the
// variant index straight to Kind. Reordering either one alone makes the tests compare the wrong
// kinds.
enum class Kind { still, animation, failure };

Kind kind_of(const DecodeOutcome& outcome) {
    return static_cast<Kind>(outcome.index());
}

// Three frames, the second covering only the top left quarter of the canvas, so a decoder has to
// compose it over the first.
std::string animated_file() {
    return testing::animated_gif(64, 48,
                                 {{.width = 64, .height = 48, .colour = testing::gif_red},
                                  {.width = 32, .height = 24, .colour = testing::gif_blue},
                                  {.width = 64, .height = 48, .colour = testing::gif_green}});
}

TEST(DecoderThreads, FourThreadsAnswerEveryRequestOfAMixedFolderOnce) {
    TempFolder folder;
    const DecodedImage picture = testing::quadrants(64, 48);
    struct Case {
        std::string name;
        std::string bytes;  // none: no such file
        std::uint32_t size;
        Kind expected;
    };
    // a.jpg and moving.gif appear twice with different sizes. Path and size together form the key,
    // so these count as separate requests with separate answers.
    const std::vector<Case> cases{
        {"a.jpg", testing::jpeg_file(picture, testing::JpegKind::s420), grid, Kind::still},
        {"a.jpg", testing::jpeg_file(picture, testing::JpegKind::s420), 0, Kind::still},
        {"b.png", testing::png_file(picture, testing::PngKind::rgba8), grid, Kind::still},
        {"c.webp", testing::webp_file(picture, testing::WebpKind::lossless), grid, Kind::still},
        {"d.tif", testing::tiff_file(picture, 8), grid, Kind::still},
        {"e.bmp", testing::bmp_file(picture), grid, Kind::still},
        {"f.jxl", testing::jxl_file(picture, true), grid, Kind::still},
        {"g.gif", testing::gif_file(picture), grid, Kind::still},
        {"moving.gif", animated_file(), grid, Kind::still},  // the grid never animates
        {"moving.gif", animated_file(), 0, Kind::animation},
        {"broken.png", "not a PNG file", grid, Kind::failure},
        {"empty.jpg", "", grid, Kind::failure},
        {"missing.tif", {}, grid, Kind::failure},
    };
    Repaints repaints;
    testing::DecoderPool decoders(folder / "cache", repaints.callback());
    for (const Case& c : cases) {
        // The name decides here, because empty.jpg has empty bytes too and must exist as a file of
        // length 0.
        if (c.name != "missing.tif") {
            folder.write(c.name, c.bytes);
        }
        decoders.ask(folder / c.name, c.size);
    }

    std::map<ImageKey, DecodeResult> answers;
    // Exactly as many answers are taken as were asked for. With no key seen twice, and each case
    // found below, every request has one answer. They arrive in whatever order the threads finish,
    // hence the map.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto result = decoders.results.receiver.receive_for(std::chrono::minutes(2));
        ASSERT_TRUE(result) << "answers: " << i;
        EXPECT_EQ(result->image_request_generation, testing::pool_generation);
        // The key copies the path before the result is moved into the map.
        const ImageKey key{result->path, result->size};
        EXPECT_FALSE(answers.contains(key)) << key.path << " answered twice";
        answers.emplace(key, std::move(*result));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.size));
        auto found = answers.find({folder / c.name, c.size});
        ASSERT_NE(found, answers.end());
        const DecodeOutcome& outcome = found->second.outcome;
        EXPECT_EQ(kind_of(outcome), c.expected);
        if (const auto* still = std::get_if<TextureImage>(&outcome)) {
            EXPECT_EQ(still->width, 64U);
            EXPECT_EQ(still->height, 48U);
            // Four bytes for each pixel: 64 * 48 * 4 = 12288. The picture is smaller than the grid
            // size and is not enlarged.
            EXPECT_EQ(still->bytes, 64U * 48 * 4);
        } else if (const auto* failure = std::get_if<DecodeFailure>(&outcome)) {
            EXPECT_FALSE(failure->text.empty());
        }
    }
    const auto& missing =
        std::get<DecodeFailure>(answers.at({folder / "missing.tif", grid}).outcome);
    // Error 2 is ENOENT, so the failure text carries the system's reason and not just a general
    // message.
    EXPECT_NE(missing.text.find("(os error 2)"), std::string::npos) << missing.text;
    EXPECT_EQ(
        std::get<AnimationFrames>(answers.at({folder / "moving.gif", 0}).outcome).frames.size(),
        3U);

    // One repaint is awaited for each answer, as it may arrive after the result itself. Extra
    // repaints would go unnoticed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_TRUE(repaints.channel.receiver.receive_for(std::chrono::minutes(2)));
    }
}

TEST(DecoderThreads, DecodersWaitingOnAFullChannelEndWhenTheReceiverIsDropped) {
    TempFolder folder;
    const std::string png = testing::png_file(testing::quadrants(8, 8), testing::PngKind::rgb8);
    Repaints repaints;
    testing::DecoderPool decoders(folder / "cache", repaints.callback());
    // Forty requests are far more than the channel holds, so work is still queued when the
    // decoders block.
    for (int i = 0; i < 40; ++i) {
        decoders.ask(folder.write("p" + std::to_string(i) + ".png", png), grid);
    }
    // Eight results fill the channel; the decoders then wait to send the next ones.
    for (std::size_t i = 0; i < decode_result_capacity; ++i) {
        // Repaints are counted instead of results, because receiving a result would free a place
        // in the channel and let a decoder go on.
        ASSERT_TRUE(repaints.channel.receiver.receive_for(std::chrono::minutes(2)));
    }
    // Closing the receiver must come before the join: it is what releases the decoders waiting to
    // send.
    decoders.results.receiver.close();
    decoders.join();  // hangs if a decoder stays blocked or goes on waiting for requests
    EXPECT_GT(decoders.queue->held_requests(), 0U);  // they ended with work still queued
}

TEST(DecoderThreads, OnlyGifFilesAwayFromTheGridAreAnimated) {
    TempFolder folder;
    const std::string moving = animated_file();
    struct Case {
        const char* name;
        std::string bytes;
        std::uint32_t size;
        Kind expected;
    };
    // The extension matches in either case, and any size but the grid's may animate: 512 does, 256
    // does not. A GIF with a single frame is a still picture even at native size.
    const Case cases[] = {
        {"ANIM.GIF", moving, 0, Kind::animation},
        {"sized.gif", moving, 512, Kind::animation},
        {"grid.gif", moving, grid, Kind::still},
        {".gif", moving, 0, Kind::still},  // a name without an extension
        {"single.gif", testing::animated_gif(8, 6, {{.width = 8, .height = 6}}), 0, Kind::still},
    };
    ThumbnailCache cache(folder / "cache");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeRequest request{folder.write(c.name, c.bytes), c.size, 1, 1,
                                    decode_priority::viewer};
        EXPECT_EQ(kind_of(decode_request(request, cache)), c.expected);
    }
}

TEST(DecoderThreads, PicturesTooLargeForATextureFailWithTheTranslatedText) {
    DecodedImage largest;
    largest.width = 8192;
    largest.height = 8192;
    // The sides stay at 8192, so only the length of the buffer goes past 8192 * 8192 * 4 =
    // 268435456 bytes.
    largest.rgba.resize(std::size_t{8192} * 8192 * 4 + 4);  // one pixel more than 256 MiB
    set_ui_language(UiLanguage::French);
    const DecodeOutcome outcome = still_image_texture(std::move(largest));
    // English is restored before the first assertion, so a failure here cannot leave later tests
    // in French. The text stays French because it was translated when the outcome was made.
    set_ui_language(UiLanguage::English);
    ASSERT_EQ(kind_of(outcome), Kind::failure);
    EXPECT_EQ(std::get<DecodeFailure>(outcome).text, "Image trop grande pour l'affichage");
}

}  // namespace
}  // namespace kestrane
