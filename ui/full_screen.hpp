// Full-screen mode of the main window for the viewer: entering remembers the windowed
// placement, leaving restores it. UI thread only.
#pragma once

#include <array>

struct GLFWwindow;

namespace kestrane::ui {

class FullScreen {
  public:
    // Covers the monitor that holds most of the window; nothing when already full screen.
    void enter(GLFWwindow* window);
    // Back to the remembered placement; nothing when not full screen.
    void leave(GLFWwindow* window);
    [[nodiscard]] bool active() const { return active_; }

  private:
    bool active_ = false;
    std::array<int, 4> windowed_{};  // x, y, width, height
};

}  // namespace kestrane::ui
