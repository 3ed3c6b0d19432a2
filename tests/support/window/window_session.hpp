// A real window with the whole application in it, for the suites that run under Xvfb: frames
// are drawn until a condition holds, and input is injected as the window system's events, as
// a user gives it. Screenshots are written as PNG files into the folder named by
// KESTRANE_SCREENSHOTS when it is set. Test thread only (it is the window's UI thread).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/app.hpp"
#include "ui/main_window.hpp"

namespace kestrane::testing {

// Skips the test unless it runs on the X server of its `<area>.under_xvfb` test.
#define KESTRANE_REQUIRE_XVFB(area)                                        \
    if (std::getenv("KESTRANE_XVFB_TEST") == nullptr) {                    \
        GTEST_SKIP() << "runs under Xvfb as the test " area ".under_xvfb"; \
    }

class WindowSession : public ::testing::Test {
  protected:
    // Opens the window and builds the application on it.
    void start(ui::LaunchOptions options);
    // Saves as at exit, then drops the application and the window.
    void stop();
    void TearDown() override;

    // Draws frames until `done` holds; fails the test after the frame limit.
    void run_until(const std::function<bool()>& done, const char* what);
    // Draws `count` frames, asked for at once.
    void frames(int count);

    // A key press and release with `modifiers` held.
    void press(int glfw_key, ui::Modifiers modifiers = {});
    // A click at `at` (window points).
    void click(ImVec2 at, ui::PointerButton button = ui::PointerButton::Primary,
               ui::Modifiers modifiers = {});
    void hover(ImVec2 at);

    // The next frame's picture, written as "<name>.png".
    void screenshot(const std::string& name);

    std::unique_ptr<ui::MainWindow> window_;
    std::unique_ptr<ui::App> app_;
};

}  // namespace kestrane::testing
