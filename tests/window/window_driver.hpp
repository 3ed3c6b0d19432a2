// Drives a real window from a test: opens it and draws frames until a condition holds. Each
// frame waits for input or a repaint request (from the engine, the decoders or the test),
// never for a fixed time. Test thread only, which is then the UI thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "ui/main_window.hpp"

namespace kestrane::ui::testing {

inline constexpr int frame_limit = 600;
inline constexpr std::chrono::seconds frame_wait{5};

inline std::unique_ptr<MainWindow> open_window() {
    auto window = MainWindow::open(WindowOptions{});
    if (!window) {
        ADD_FAILURE() << "no window: " << window.error();
        return nullptr;
    }
    return std::move(*window);
}

template <class Done>
bool run_until(MainWindow& window, AppInterface& app, Done done) {
    for (int frame = 0; frame < frame_limit; ++frame) {
        if (done()) {
            return true;
        }
        window.step(app, frame_wait);
    }
    return done();
}

}  // namespace kestrane::ui::testing
