/*
 * Converts a window's placement between its saved form, an outer corner in pixels and a size in
 * points, and the pixel geometry GLFW works with. On restore, the monitors are read afresh, the
 * one nearest to the saved corner is chosen, and the size and then the position are fitted to its
 * work area before the window is touched. Reading the placement reverses the conversion, taking
 * off the frame and dividing the size by the content scale. The fitting needs only the values
 * passed in, and no state is kept between calls.
 */
#include "ui/window_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <GLFW/glfw3.h>

namespace kestrane::ui {
namespace {

// A conversion to a 32-bit integer that truncates toward zero, saturates, and maps NaN to 0.
float truncate_saturating(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr float low = static_cast<float>(std::numeric_limits<std::int32_t>::min());
    constexpr float high = static_cast<float>(std::numeric_limits<std::int32_t>::max());
    return std::trunc(std::clamp(value, low, high));
}

// Clamps in double because a float cannot hold 2147483647: it would round up to 2147483648, which
// does not fit the int returned.
int round_saturating(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(static_cast<double>(value));
    return static_cast<int>(std::clamp<double>(rounded, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max()));
}

// Zero inside the rectangle. The right and bottom edges are exclusive: with edges 0 and 1920, x =
// 1919 is inside and x = 1920 is 1 away, so a neighbour starting at 1920 wins.
float distance_squared(float x, float y, const ScreenRect& rect) {
    const float dx = x < rect.left ? rect.left - x : (x >= rect.right ? x - rect.right + 1 : 0);
    const float dy = y < rect.top ? rect.top - y : (y >= rect.bottom ? y - rect.bottom + 1 : 0);
    return dx * dx + dy * dy;
}

std::vector<MonitorArea> glfw_monitors() {
    std::vector<MonitorArea> areas;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        MonitorArea area;
        int x = 0;
        int y = 0;
        // Without a video mode the bounds stay empty at the origin, but the monitor is still
        // listed.
        if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
            glfwGetMonitorPos(monitors[i], &x, &y);
            area.bounds = {float(x), float(y), float(x + mode->width), float(y + mode->height)};
        }
        int width = 0;
        int height = 0;
        glfwGetMonitorWorkarea(monitors[i], &x, &y, &width, &height);
        area.work_area = {float(x), float(y), float(x + width), float(y + height)};
        float scale_x = 1;
        float scale_y = 1;
        glfwGetMonitorContentScale(monitors[i], &scale_x, &scale_y);
        area.scale = std::isfinite(scale_x) ? scale_x : 1;
        areas.push_back(area);
    }
    return areas;
}

}  // namespace

std::optional<std::size_t> nearest_monitor(float x, float y,
                                           std::span<const MonitorArea> monitors) {
    std::optional<std::size_t> best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const float distance = distance_squared(x, y, monitors[i].bounds);
        // The strict comparison keeps the earlier monitor on a tie.
        if (!best || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<WindowGeometry> place_window(const Window& saved,
                                           std::span<const MonitorArea> monitors) {
    const auto [x, y] = saved.position_pixels;
    const auto [width, height] = saved.size;
    // Rejected here because a NaN would pass through the comparisons and clamps below.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) {
        return std::nullopt;
    }
    const auto index = nearest_monitor(truncate_saturating(x), truncate_saturating(y), monitors);
    if (!index) {
        return std::nullopt;
    }
    const MonitorArea& monitor = monitors[*index];
    const ScreenRect& work = monitor.work_area;
    const float scale = std::max(monitor.scale, 1.0F);

    // The minimum is applied before the work area's limit, so a small screen wins over the
    // minimum. For a 1920 x 1040 work area at scale 2, a saved 600 x 700 becomes 820 x 480 points:
    // the height limit is 1040 / 2 - 40.
    const float w =
        std::min(std::max(width, minimum_width_points), (work.right - work.left) / scale);
    const float w_pixels = w * scale;
    const float h = std::min(std::max(height, minimum_height_points),
                             std::max((work.bottom - work.top) / scale - frame_allowance_points,
                                      smallest_height_limit_points));
    // std::clamp needs its lower bound not to exceed the upper one. The height floor can make the
    // window taller than the work area, and the top edge then wins.
    const float rightmost = std::max(work.right - w_pixels, work.left);
    const float lowest = std::max(work.bottom - (h + frame_allowance_points) * scale, work.top);
    return WindowGeometry{round_saturating(std::clamp(x, work.left, rightmost)),
                          round_saturating(std::clamp(y, work.top, lowest)),
                          round_saturating(w_pixels), round_saturating(h * scale), saved.maximized};
}

void restore_window_geometry(const std::optional<Window>& saved, GLFWwindow* window) {
    if (!saved || window == nullptr) {
        return;
    }
    const std::vector<MonitorArea> monitors = glfw_monitors();
    const auto geometry = place_window(*saved, monitors);
    if (!geometry) {
        return;
    }
    // The saved position is the frame's corner; the window system places the content area.
    int frame_left = 0;
    int frame_top = 0;
    // The frame's extents turn the outer corner into the content position that glfwSetWindowPos
    // expects.
    glfwGetWindowFrameSize(window, &frame_left, &frame_top, nullptr, nullptr);
    glfwSetWindowSize(window, geometry->inner_width, geometry->inner_height);
    glfwSetWindowPos(window, geometry->x + frame_left, geometry->y + frame_top);
    // Maximized last, so that the placed size and position are what the window has before it is
    // enlarged.
    if (geometry->maximized) {
        glfwMaximizeWindow(window);
    }
}

Window current_window_placement(GLFWwindow* window, const std::optional<Window>& previous) {
    const bool maximized = glfwGetWindowAttrib(window, GLFW_MAXIMIZED) != 0;
    // Without a previous placement, the maximized window's own geometry is recorded.
    if (maximized && previous) {
        Window kept = *previous;
        kept.maximized = true;
        return kept;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int frame_left = 0;
    int frame_top = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &width, &height);
    glfwGetWindowFrameSize(window, &frame_left, &frame_top, nullptr, nullptr);
    float scale_x = 1;
    float scale_y = 1;
    glfwGetWindowContentScale(window, &scale_x, &scale_y);
    // The size is divided by this, so zero, negative and non-finite scales fall back to 1.
    const float scale = std::isfinite(scale_x) && scale_x > 0 ? scale_x : 1;
    // Content at x = 108 with an 8 pixel frame is stored as 100, and a width of 1640 at scale 2 as
    // 820 points.
    return Window{{float(x - frame_left), float(y - frame_top)},
                  {float(width) / scale, float(height) / scale},
                  maximized};
}

}  // namespace kestrane::ui
