// Faults the shell guards against: folder names that are not UTF-8, wheel deltas that are not
// numbers, pictures the texture budget refuses, and results decoded before a file was turned.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/environment.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/window/window_driver.hpp"
#include "ui/app.hpp"

namespace kestrane::ui {
namespace {

using testing::open_window;
using testing::run_until;

class AppMends : public ::testing::Test {
  protected:
    void SetUp() override {
        window = open_window();
        ASSERT_NE(window, nullptr);
    }
    std::unique_ptr<App> start(std::optional<std::filesystem::path> folder) {
        LaunchOptions options;
        options.folder = std::move(folder);
        return create_app(*window, std::move(options));
    }

    kestrane::testing::TempFolder photos;
    kestrane::testing::TempFolder probe;
    // The settings and the cache live in the test's own data folder; a probe directory would
    // start a self-test.
    kestrane::testing::ScopedEnvironment data_folder{{"LOCALAPPDATA", probe.path().c_str()}};
    std::unique_ptr<MainWindow> window;
};

TEST_F(AppMends, AFolderNamedInAnotherEncodingOpensAndTheSaveKeepsThePreviousFolder) {
    const auto folder = photos.path() / "caf\xe9";
    photos.write("caf\xe9/a.jpg", kestrane::testing::encode_jpeg(32, 32));
    probe.write("Kestrane/settings.json", R"({"last_folder": "/previous", "thumbnail_size": 300})");
    auto app = start(folder);
    ASSERT_TRUE(run_until(
        *window, *app, [&] { return app->folder_path().has_value() && !app->busy_state().busy; }));
    EXPECT_EQ(app->photos().size(), 1U);
    EXPECT_FALSE(app->notice().has_value());
    app->save_on_exit();
    const Settings saved = load_settings(probe / "Kestrane/settings.json");
    EXPECT_EQ(saved.last_folder, std::filesystem::path("/previous"));
    // The rest of the save went through.
    EXPECT_EQ(saved.thumbnail_size, 300);
    EXPECT_TRUE(saved.window.has_value());
}

TEST_F(AppMends, CtrlWheelOverTheGalleryStepsTheThumbnailSizeAndNonNumbersAreDropped) {
    // The gallery area exists once a folder is shown in it.
    photos.write("a.jpg", kestrane::testing::encode_jpeg(32, 32));
    auto app = start(photos.path());
    ASSERT_TRUE(run_until(*window, *app, [&] {
        return app->folder_path().has_value() && app->gallery_rect().y < app->gallery_rect().w;
    }));
    const ImVec4 gallery = app->gallery_rect();
    ASSERT_LT(gallery.y, gallery.w);
    const ImVec2 inside((gallery.x + gallery.z) / 2, (gallery.y + gallery.w) / 2);
    const ImVec2 above(inside.x, gallery.y - 10);
    const Modifiers ctrl{true, false, false, false};
    std::vector<InputEvent> events{
        PointerMoved{inside},
        WheelEvent{ImVec2(0, NAN), WheelUnit::Lines, ctrl},
        WheelEvent{ImVec2(0, 1), WheelUnit::Lines, ctrl},
        WheelEvent{ImVec2(0, 1), WheelUnit::Lines, {}},
        WheelEvent{ImVec2(0, 120), WheelUnit::Points, ctrl},
        PointerMoved{above},
        WheelEvent{ImVec2(0, 1), WheelUnit::Lines, ctrl},
    };
    app->filter_raw_input(*window, events);
    EXPECT_FLOAT_EQ(app->settings().thumbnail_size, 190 * 1.25F * 1.953125F);
    // Kept: the two pointer moves, the wheel without Ctrl, the wheel outside the gallery.
    ASSERT_EQ(events.size(), 4U);
    EXPECT_FALSE(std::get<WheelEvent>(events[1]).modifiers.ctrl);
    EXPECT_EQ(std::get<WheelEvent>(events[3]).delta.y, 1);
    EXPECT_FLOAT_EQ(thumbnail_size_after_wheel(2300, 2), 2400);
    EXPECT_FLOAT_EQ(thumbnail_size_after_wheel(110, -2), 100);
}

class TextureUpload : public AppMends {
  protected:
    static constexpr std::uint64_t picture_bytes = 64 * 48 * 4;

    DecodeResult result(const std::filesystem::path& path, std::uint64_t sequence,
                        std::uint32_t size = 256) {
        TextureImage image{std::vector<std::uint8_t>(picture_bytes, 200), 64, 48, picture_bytes,
                           false};
        return DecodeResult{path, size, std::move(image), textures.image_request_generation(),
                            sequence};
    }

    std::shared_ptr<DecodeQueue> queue = std::make_shared<DecodeQueue>();
    Channel<DecodeResult> results = bounded_channel<DecodeResult>(8);
    // Room for one picture and a half.
    TextureManager textures{queue, std::move(results.receiver), picture_bytes * 3 / 2};
};

TEST_F(TextureUpload, PicturesShownLastFrameStayAndARefusedStillIsNotAskedForAgain) {
    textures.register_image_request("/p/a.jpg", 256, decode_priority::visible_cell);
    textures.register_image_request("/p/b.jpg", 256, decode_priority::visible_cell);
    const auto first = queue->take_next();
    const auto second = queue->take_next();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(results.sender.send(result(first->path, first->sequence)));
    textures.update_textures(*window);
    EXPECT_TRUE(textures.still_textures().contains({"/p/a.jpg", 256}));
    // Next frame: a.jpg was shown last frame, so b.jpg cannot push it out.
    textures.retain_wanted_requests();
    textures.begin_image_requests();
    ASSERT_TRUE(results.sender.send(result(second->path, second->sequence)));
    textures.update_textures(*window);
    EXPECT_TRUE(textures.still_textures().contains({"/p/a.jpg", 256}));
    EXPECT_FALSE(textures.still_textures().contains({"/p/b.jpg", 256}));
    EXPECT_TRUE(textures.is_refused({"/p/b.jpg", 256}));
    EXPECT_EQ(textures.ready_count(), 2U);
    // Asked for again while refused: nothing is decoded again.
    textures.register_image_request("/p/b.jpg", 256, decode_priority::visible_cell);
    EXPECT_EQ(queue->held_requests(), 0U);
    textures.retain_wanted_requests();
    EXPECT_TRUE(textures.is_refused({"/p/b.jpg", 256}));
    // A frame without it ends the refusal; with a.jpg no longer shown, b.jpg now fits.
    textures.begin_image_requests();
    textures.retain_wanted_requests();
    EXPECT_FALSE(textures.is_refused({"/p/b.jpg", 256}));
    textures.begin_image_requests();
    textures.register_image_request("/p/b.jpg", 256, decode_priority::visible_cell);
    const auto again = queue->take_next();
    ASSERT_TRUE(again);
    ASSERT_TRUE(results.sender.send(result(again->path, again->sequence)));
    textures.update_textures(*window);
    EXPECT_TRUE(textures.still_textures().contains({"/p/b.jpg", 256}));
    EXPECT_FALSE(textures.still_textures().contains({"/p/a.jpg", 256}));
}

TEST_F(TextureUpload, AResultDecodedBeforeATurnIsDroppedAfterIt) {
    textures.register_image_request("/p/a.jpg", 256, decode_priority::visible_cell);
    const auto before_turn = queue->take_next();
    ASSERT_TRUE(before_turn);
    // The engine turned the file while the decoder was at work.
    textures.forget_removed_photos({"/p/a.jpg"});
    textures.register_image_request("/p/a.jpg", 256, decode_priority::visible_cell);
    const auto after_turn = queue->take_next();
    ASSERT_TRUE(after_turn);
    ASSERT_GT(after_turn->sequence, before_turn->sequence);

    ASSERT_TRUE(results.sender.send(result(before_turn->path, before_turn->sequence)));
    textures.update_textures(*window);
    EXPECT_FALSE(textures.still_textures().contains({"/p/a.jpg", 256}));
    EXPECT_TRUE(textures.is_pending({"/p/a.jpg", 256}));
    ASSERT_TRUE(results.sender.send(result(after_turn->path, after_turn->sequence)));
    textures.update_textures(*window);
    EXPECT_TRUE(textures.still_textures().contains({"/p/a.jpg", 256}));
    EXPECT_EQ(textures.ready_count(), 1U);
}

TEST_F(TextureUpload, NativeSizeAnsweredByAReducedPictureIsAnError) {
    textures.register_image_request("/p/raw.nef", 0, decode_priority::viewer);
    const auto request = queue->take_next();
    ASSERT_TRUE(request);
    DecodeResult reduced = result(request->path, request->sequence, 0);
    std::get<TextureImage>(reduced.outcome).reduced = true;
    ASSERT_TRUE(results.sender.send(std::move(reduced)));
    // A result of an older folder is dropped without touching the new folder's keys.
    DecodeResult old = result("/p/old.jpg", 99);
    old.image_request_generation = textures.image_request_generation() + 1;
    ASSERT_TRUE(results.sender.send(std::move(old)));
    textures.update_textures(*window);
    EXPECT_EQ(textures.still_textures().size(), 0U);
    ASSERT_TRUE(textures.errors().contains({"/p/raw.nef", 0}));
    EXPECT_EQ(textures.errors().at({"/p/raw.nef", 0}), "Native resolution unavailable");
}

}  // namespace
}  // namespace kestrane::ui
