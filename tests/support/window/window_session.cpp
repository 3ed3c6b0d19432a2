/*
 * Drives the application frame by frame on the calling thread. A test calls start first, injects
 * input with press, click or hover, and then steps frames so the application can react. screenshot
 * is built on run_until, so it shares the same frame limit.
 */
#include "tests/support/window/window_session.hpp"

#include <png.h>

#include <cstdlib>

namespace kestrane::testing {
namespace {

// If each step waits its full 20 ms, 3000 frames give up after about 60 seconds.
constexpr int frame_limit = 3000;
constexpr std::chrono::milliseconds frame_wait{20};

}  // namespace

void WindowSession::start(ui::LaunchOptions options) {
    auto window = ui::MainWindow::open(ui::WindowOptions{});
    // A failed assertion returns from start alone, leaving both pointers null; the test body goes
    // on unless it checks for a fatal failure.
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
    app_ = ui::create_app(*window_, std::move(options));
}

void WindowSession::stop() {
    if (app_) {
        app_->save_on_exit();
    }
    // The application was built on the window, so it goes first.
    app_.reset();
    window_.reset();
}

// Runs after failed tests too and drops both without saving; after stop() there is nothing left to
// reset.
void WindowSession::TearDown() {
    app_.reset();
    window_.reset();
}

void WindowSession::run_until(const std::function<bool()>& done, const char* what) {
    for (int frame = 0; frame < frame_limit; ++frame) {
        window_->step(*app_, frame_wait);
        // Checked after the step, so at least one frame is drawn even if the condition already
        // holds.
        if (done()) {
            return;
        }
    }
    FAIL() << "never reached: " << what;
}

void WindowSession::frames(int count) {
    for (int i = 0; i < count; ++i) {
        window_->request_repaint();
        window_->step(*app_, frame_wait);
    }
}

void WindowSession::press(int glfw_key, ui::Modifiers modifiers) {
    // The closing empty ModifierState releases the modifiers, so they don't carry over into later
    // input.
    window_->inject_events(
        {ui::ModifierState{modifiers}, ui::KeyEvent{glfw_key, true, false, modifiers},
         ui::KeyEvent{glfw_key, false, false, modifiers}, ui::ModifierState{ui::Modifiers{}}});
}

void WindowSession::click(ImVec2 at, ui::PointerButton button, ui::Modifiers modifiers) {
    window_->inject_events({ui::ModifierState{modifiers}, ui::PointerMoved{at},
                            ui::ButtonEvent{button, true, at, modifiers},
                            ui::ButtonEvent{button, false, at, modifiers},
                            ui::ModifierState{ui::Modifiers{}}});
}

void WindowSession::hover(ImVec2 at) {
    window_->inject_events({ui::PointerMoved{at}});
}

void WindowSession::screenshot(const std::string& name) {
    window_->request_screenshot();
    std::shared_ptr<const ui::RgbaImage> image;
    run_until(
        [&] {
            for (const auto& event : window_->frame_events()) {
                if (const auto* shot = std::get_if<ui::ScreenshotEvent>(&event)) {
                    image = shot->image;
                }
            }
            return image != nullptr;
        },
        "a screenshot");
    const char* folder = std::getenv("KESTRANE_SCREENSHOTS");
    // FAIL() in run_until returns from that function alone, so a timeout still arrives here with
    // no image.
    if (image == nullptr || folder == nullptr) {
        return;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image->width;
    png.height = image->height;
    png.format = PNG_FORMAT_RGBA;
    const std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
    // A row stride of 0 tells libpng the rows are tightly packed; a non-zero result means success.
    EXPECT_NE(png_image_write_to_file(&png, path.c_str(), 0, image->rgba.data(), 0, nullptr), 0);
}

}  // namespace kestrane::testing
