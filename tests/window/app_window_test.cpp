// The application in a real window (under Xvfb): the engine's answers reach the frame, decoded
// pictures become textures, screenshots show what was drawn, input injected reaches the GUI
// toolkit, and the window opens at its saved placement.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <set>

#include "tests/support/environment.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/window/window_driver.hpp"
#include "ui/app.hpp"
#include "ui/main_window.hpp"
#include "ui/window_placement.hpp"

namespace kestrane::ui {
namespace {

using testing::open_window;
using testing::run_until;

class AppInWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        window = open_window();
        ASSERT_NE(window, nullptr);
    }
    std::unique_ptr<App> start(std::optional<std::filesystem::path> folder,
                               std::optional<Window> saved = std::nullopt) {
        LaunchOptions options;
        options.folder = std::move(folder);
        options.window = saved;
        return create_app(*window, std::move(options));
    }

    kestrane::testing::TempFolder photos;
    kestrane::testing::TempFolder probe;
    // The settings and the cache live in the test's own data folder; a probe directory would
    // start a self-test.
    kestrane::testing::ScopedEnvironment data_folder{{"LOCALAPPDATA", probe.path().c_str()}};
    std::unique_ptr<MainWindow> window;
};

TEST_F(AppInWindow, OpenReachesTheEngineAndItsAnswerTheFrame) {
    photos.write("a.jpg", kestrane::testing::encode_jpeg(64, 48));
    photos.write("b.png", kestrane::testing::encode_png(30, 20));
    auto app = start(photos.path());
    // The Open command was sent before the first frame.
    EXPECT_TRUE(app->busy_state().busy);
    EXPECT_EQ(app->busy_state().commands_sent, 1U);
    ASSERT_TRUE(run_until(
        *window, *app, [&] { return app->folder_path().has_value() && !app->busy_state().busy; }));
    EXPECT_EQ(app->photos().size(), 2U);
    EXPECT_EQ(std::filesystem::canonical(*app->folder_path()),
              std::filesystem::canonical(photos.path()));
    EXPECT_FALSE(app->notice().has_value());
    // Closing saves the settings with the folder.
    app->save_on_exit();
    const Settings saved = load_settings(probe / "Kestrane/settings.json");
    ASSERT_TRUE(saved.last_folder.has_value());
    EXPECT_EQ(*saved.last_folder, *app->folder_path());
    ASSERT_TRUE(saved.window.has_value());
}

TEST_F(AppInWindow, DecodedPicturesBecomeTexturesAndScreenshotsShowTheFrame) {
    const auto jpeg = photos.write("a.jpg", kestrane::testing::encode_jpeg(640, 480));
    const auto png = photos.write("b.png", kestrane::testing::encode_png(300, 200));
    auto app = start(photos.path());
    app->set_image_requests([&](TextureManager& textures) {
        textures.request_image(jpeg, 256);
        textures.request_image(png, 0);
        // Once the native picture is ready the viewer stops asking for the thumbnail; the
        // grid keeps asking for it.
        textures.register_image_request(png, 256, decode_priority::visible_cell);
    });
    TextureManager& textures = app->textures();
    ASSERT_TRUE(run_until(*window, *app, [&] {
        return textures.still_textures().contains({jpeg, 256}) &&
               textures.still_textures().contains({png, 0}) &&
               textures.still_textures().contains({png, 256});
    }));
    // The grid's cells ask for their own size (384 for these cells) beside the thumbnails.
    ASSERT_TRUE(run_until(*window, *app, [&] {
        return textures.still_textures().contains({jpeg, 384}) &&
               textures.still_textures().contains({png, 384});
    }));
    EXPECT_TRUE(textures.errors().empty());
    EXPECT_EQ(textures.ready_count(), 5U);
    EXPECT_EQ(textures.still_textures().used_bytes(),
              256U * 192 * 4 + 300 * 200 * 4 + 256 * 171 * 4 + 384 * 288 * 4 + 300 * 200 * 4);
    // Once a picture was delivered, the exact-copy search is asked for, busy or not.
    EXPECT_GE(app->busy_state().commands_sent, 2U);

    window->request_screenshot();
    std::shared_ptr<const RgbaImage> shot;
    ASSERT_TRUE(run_until(*window, *app, [&] {
        for (const auto& event : window->frame_events()) {
            if (const auto* screenshot = std::get_if<ScreenshotEvent>(&event)) {
                shot = screenshot->image;
            }
        }
        return shot != nullptr;
    }));
    ASSERT_GT(shot->width, 0U);
    ASSERT_EQ(shot->rgba.size(), std::size_t(shot->width) * shot->height * 4);
    std::set<std::uint32_t> colours;
    std::size_t background = 0;
    for (std::size_t i = 0; i < shot->rgba.size(); i += 4) {
        const auto* p = &shot->rgba[i];
        colours.insert(p[0] | (p[1] << 8) | (p[2] << 16));
        background += p[0] == 13 && p[1] == 17 && p[2] == 23;
    }
    // Mostly the background, with text and a button drawn on it.
    EXPECT_GT(colours.size(), 10U);
    EXPECT_GT(background, shot->rgba.size() / 4 / 2);
}

TEST_F(AppInWindow, OpensAtTheSavedPlacement) {
    const Window saved{{200, 150}, {900, 640}, false};
    auto app = start(std::nullopt, saved);
    // Nothing asks for frames in an idle window: the test does.
    ASSERT_TRUE(run_until(*window, *app, [&] {
        window->request_repaint();
        return window->frame_number() >= 3;
    }));
    const Window now = current_window_placement(window->native_window(), std::nullopt);
    EXPECT_EQ(now.position_pixels, saved.position_pixels);
    EXPECT_EQ(now.size, saved.size);
    // No folder anywhere: nothing is sent.
    EXPECT_EQ(app->busy_state().commands_sent, 0U);
}

// A window with one button, to watch the toolkit's input.
class ButtonApp : public AppInterface {
  public:
    void filter_raw_input(MainWindow&, std::vector<InputEvent>&) override {}
    void update_frame(MainWindow&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        clicks += ImGui::Button("press", ImVec2(100, 40)) ? 1 : 0;
        key_presses += ImGui::IsKeyPressed(GLFW_KEY_K, false) ? 1 : 0;
        key_releases += ImGui::IsKeyReleased(GLFW_KEY_K) ? 1 : 0;
        ImGui::End();
        ++frames;
    }
    void save_on_exit() override {}
    [[nodiscard]] std::array<float, 4> clear_color() const override { return {0, 0, 0, 1}; }

    int clicks = 0;
    int key_presses = 0;
    int key_releases = 0;
    int frames = 0;
};

TEST(InjectedInput, PressAndReleaseInOneFrameBothCount) {
    auto window = open_window();
    ASSERT_NE(window, nullptr);
    ButtonApp app;
    ASSERT_TRUE(run_until(*window, app, [&] { return app.frames >= 2; }));
    const ImVec2 on_button(100, 70);
    window->inject_events({
        PointerMoved{on_button},
        ButtonEvent{PointerButton::Primary, true, on_button, {}},
        ButtonEvent{PointerButton::Primary, false, on_button, {}},
        KeyEvent{GLFW_KEY_K, true, false, {}},
        KeyEvent{GLFW_KEY_K, false, false, {}},
    });
    const int before = app.frames;
    ASSERT_TRUE(run_until(*window, app, [&] {
        return app.frames > before && !window->frame_events().empty() && app.clicks == 1 &&
               app.key_presses == 1 && app.key_releases == 1;
    }));
}

}  // namespace
}  // namespace kestrane::ui
