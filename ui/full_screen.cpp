/*
 * Moves a window between a monitor's full area and its former placement. `enter` stores position
 * and size, picks the monitor from them and switches to its current video mode; `leave` puts the
 * stored rectangle back. `active_` decides which of the two has any effect.
 */
#include "ui/full_screen.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>

namespace kestrane::ui {
namespace {

// The monitor whose area overlaps the window most; the primary one when none does.
GLFWmonitor* monitor_of(const std::array<int, 4>& rect) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    // The starting choice, replaced only by a larger overlap, so the earlier monitor wins a tie.
    // It is null when no monitor is connected.
    GLFWmonitor* best = glfwGetPrimaryMonitor();
    long best_area = 0;
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (mode == nullptr) {
            continue;
        }
        int x = 0;
        int y = 0;
        glfwGetMonitorPos(monitors[i], &x, &y);
        // The nearer right edge less the farther left edge. A window from 1500 to 2500 shares 420
        // with a monitor ending at 1920. Without overlap the result is zero or negative, hence the
        // separate tests: two negatives would multiply to a positive area.
        const long width = std::min(rect[0] + rect[2], x + mode->width) - std::max(rect[0], x);
        const long height = std::min(rect[1] + rect[3], y + mode->height) - std::max(rect[1], y);
        if (width > 0 && height > 0 && width * height > best_area) {
            best_area = width * height;
            best = monitors[i];
        }
    }
    return best;
}

}  // namespace

void FullScreen::enter(GLFWwindow* window) {
    if (active_ || window == nullptr) {
        return;
    }
    // Read before the switch, which changes both values.
    glfwGetWindowPos(window, &windowed_[0], &windowed_[1]);
    glfwGetWindowSize(window, &windowed_[2], &windowed_[3]);
    GLFWmonitor* monitor = monitor_of(windowed_);
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) {
        return;
    }
    glfwSetWindowMonitor(window, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    active_ = true;
}

void FullScreen::leave(GLFWwindow* window) {
    if (!active_ || window == nullptr) {
        return;
    }
    glfwSetWindowMonitor(window, nullptr, windowed_[0], windowed_[1], windowed_[2], windowed_[3],
                         GLFW_DONT_CARE);
    active_ = false;
}

}  // namespace kestrane::ui
