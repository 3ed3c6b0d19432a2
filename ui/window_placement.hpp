// Putting the main window back where it was at the last exit, and reading where it is now.
// UI thread only. `place_window` is pure arithmetic over the monitors; the other two functions
// talk to the window system.
#pragma once

#include <optional>
#include <span>

#include "app/settings.hpp"

struct GLFWwindow;

namespace kestrane::ui {

// Left, top, right and bottom, in physical pixels of the virtual screen.
struct ScreenRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct MonitorArea {
    ScreenRect bounds;
    ScreenRect work_area;  // without panels and docks
    float scale = 1;       // content scale: 1 at 96 DPI
};

// Where the window goes: the outer top-left corner and the inner size, in pixels.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int inner_width = 0;
    int inner_height = 0;
    bool maximized = false;

    bool operator==(const WindowGeometry&) const = default;
};

inline constexpr float minimum_width_points = 820;
inline constexpr float minimum_height_points = 560;
// Kept free below the window in the work area, room for the frame.
inline constexpr float frame_allowance_points = 40;
inline constexpr float smallest_height_limit_points = 100;

// The monitor holding the point, else the one nearest to it; none without monitors.
[[nodiscard]] std::optional<std::size_t> nearest_monitor(float x, float y,
                                                         std::span<const MonitorArea> monitors);

// The saved placement repaired to fit the monitor nearest to its corner: at least the minimum
// size, at most the work area (less the frame allowance in height), and inside it. None when
// a saved value is not finite or there is no monitor.
[[nodiscard]] std::optional<WindowGeometry> place_window(const Window& saved,
                                                         std::span<const MonitorArea> monitors);

// Moves and sizes the window as `place_window` says, then maximizes it when it was. Nothing
// happens without a saved placement or when it cannot be placed.
void restore_window_geometry(const std::optional<Window>& saved, GLFWwindow* window);

// The window's placement now. A maximized window keeps the position and size of `previous`.
[[nodiscard]] Window current_window_placement(GLFWwindow* window,
                                              const std::optional<Window>& previous);

}  // namespace kestrane::ui
