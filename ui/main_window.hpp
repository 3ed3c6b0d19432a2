// The program's one window: GLFW with an OpenGL 3.3 core context, Dear ImGui drawn through its
// OpenGL 3 renderer, our own platform layer in between, and the event-driven frame loop.
// UI thread only (the thread that opened it), apart from the `RepaintSignal` it hands out.
//
// Coordinates given to the application are points: pixels per point = the monitor's content
// scale times the interface zoom. The loop sleeps until input arrives, a repaint is asked for
// (from any thread), or the earliest requested repaint time passes; it never spins while idle.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/input_events.hpp"
#include "ui/repaint.hpp"

struct GLFWwindow;

namespace kestrane::ui {

class MainWindow;

// What the window asks of the application, once per frame and once at the end.
class AppInterface {
  public:
    virtual ~AppInterface() = default;
    // Before each frame: may add, change and remove this frame's input events.
    virtual void filter_raw_input(MainWindow& window, std::vector<InputEvent>& events) = 0;
    // Draws the frame (inside ImGui::NewFrame and ImGui::Render).
    virtual void update_frame(MainWindow& window) = 0;
    // Once, when the window is closing, before the application is dropped.
    virtual void save_on_exit() = 0;
    // The colour the window is cleared with before drawing, RGBA from 0 to 1.
    [[nodiscard]] virtual std::array<float, 4> clear_color() const = 0;
};

struct WindowOptions {
    std::string title = "Kestrane";
    std::array<float, 2> inner_size_points{1240, 820};
    std::array<float, 2> minimum_size_points{820, 560};
    bool vertical_sync = true;
    std::optional<RgbaImage> icon;
};

class MainWindow {
  public:
    // Starts the window system and opens the window, or the window system's description of
    // why it cannot.
    [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, std::string> open(
        const WindowOptions& options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Draws frames until the window is asked to close, then calls `save_on_exit`.
    void run(AppInterface& app);

    // One turn of the loop: waits at most `max_wait` for a reason to draw and draws one frame
    // when there is one. True when a frame was drawn.
    bool step(AppInterface& app, std::chrono::duration<double> max_wait);

    [[nodiscard]] bool close_requested() const;
    // The window closes after this frame.
    void close_window();

    // A frame as soon as possible, or after `delay` (the earliest request wins).
    void request_repaint();
    void request_repaint_after(std::chrono::duration<double> delay);
    // For other threads.
    [[nodiscard]] std::shared_ptr<RepaintSignal> repaint_signal() const { return repaint_; }

    // The picture of this frame arrives as a `ScreenshotEvent` in the next frame's input.
    void request_screenshot();

    // Synthetic input: appended after the real events of the next frame.
    void inject_events(std::vector<InputEvent> events);
    // Events of earlier frames still wait to be written into the toolkit's input.
    [[nodiscard]] bool input_waiting() const { return feeder_.has_waiting_events(); }
    // The events written into the toolkit's input in this frame, after filtering.
    [[nodiscard]] const std::vector<InputEvent>& frame_events() const { return frame_events_; }

    // Viewport commands, carried out by the window system after the frame: the inner size in
    // points, and the outer top-left corner in points.
    void set_inner_size(std::array<float, 2> points);
    void set_outer_position(std::array<float, 2> points);

    [[nodiscard]] float pixels_per_point() const { return pixels_per_point_; }
    [[nodiscard]] float zoom_factor() const { return zoom_; }
    void set_zoom_factor(float zoom);
    [[nodiscard]] float content_scale() const;

    // Seconds since the window opened, as the toolkit's input clock.
    [[nodiscard]] double time() const;
    // How long the previous frame took on this thread, around the application's frame.
    [[nodiscard]] std::chrono::duration<double> previous_frame_cpu_time() const {
        return previous_frame_cpu_time_;
    }
    [[nodiscard]] std::uint64_t frame_number() const { return frame_number_; }

    [[nodiscard]] GLFWwindow* native_window() const { return window_; }

  private:
    MainWindow() = default;
    void install_callbacks();
    [[nodiscard]] bool frame_wanted();
    void draw_frame(AppInterface& app);
    void update_scale();
    void capture_screenshot(int width, int height);
    [[nodiscard]] ImVec2 to_points(double x, double y) const;

    // Called by the window system's callbacks.
    void on_cursor(double x, double y);
    void on_cursor_enter(bool entered);
    void on_button(int button, int action, int mods);
    void on_scroll(double x, double y);
    void on_key(int key, int action, int mods);
    void on_char(unsigned codepoint);
    void on_drop(int count, const char** paths);
    void on_focus(bool focused);

    friend struct CallbackAccess;

    GLFWwindow* window_ = nullptr;
    std::shared_ptr<RepaintSignal> repaint_ = std::make_shared<RepaintSignal>();
    InputFeeder feeder_;
    std::vector<InputEvent> collected_;  // this frame's events from the callbacks
    std::vector<InputEvent> injected_;
    std::vector<InputEvent> frame_events_;
    std::optional<ScreenshotEvent> screenshot_;  // taken, waiting for the next frame
    Modifiers modifiers_;
    bool screenshot_requested_ = false;
    bool repaint_now_ = true;  // the first frame is drawn at once
    std::optional<std::chrono::steady_clock::time_point> repaint_at_;
    float pixels_per_point_ = 0;  // 0 until the first frame
    float zoom_ = 1;
    std::chrono::steady_clock::time_point opened_at_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_frame_at_ = opened_at_;
    std::chrono::duration<double> previous_frame_cpu_time_{0};
    std::uint64_t frame_number_ = 0;
    bool gui_started_ = false;
};

}  // namespace kestrane::ui
