/*
 * Turns GLFW callbacks into queued events and draws a frame only when there is a reason for one.
 * The callbacks run inside the waiting and polling calls of `step` and do no more than fill
 * `collected_` or set `repaint_now_`. `frame_wanted` then decides whether `draw_frame` runs. That
 * passes the queue through the application's filter and the feeder into ImGui, lets the
 * application draw, renders and swaps. `open` depends on its order: window system, window, user
 * pointer, current context, callbacks, then ImGui, and the destructor takes these down in reverse.
 */
#include "ui/main_window.hpp"

#include <algorithm>
#include <cmath>

#include <GLFW/glfw3.h>
#include <imgui_impl_opengl3.h>

#include "ui/fonts.hpp"

namespace kestrane::ui {

// The window system reports errors through a callback; the last one explains a failure.
namespace {

// Holds one text for the whole process, overwritten by each reported error. The function-local
// static is built on first use, so the callback can write to it at whatever time GLFW reports.
std::string& last_window_error() {
    static std::string text;
    return text;
}

void remember_error(int code, const char* description) {
    last_window_error() = description != nullptr ? description : "window system error";
    (void)code;
}

// Relies on the user pointer that `open` sets before it installs the callbacks. A callback
// installed earlier would dereference null here.
MainWindow& owner(GLFWwindow* window) {
    return *static_cast<MainWindow*>(glfwGetWindowUserPointer(window));
}

Modifiers modifiers_of(int mods) {
    return {(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
            (mods & GLFW_MOD_ALT) != 0, (mods & GLFW_MOD_SUPER) != 0};
}

// X11 reports the modifiers held before the event; a modifier key's own event changes them.
Modifiers modifiers_after_key(int key, bool pressed, int mods) {
    // Pressing left Ctrl arrives with the Ctrl bit still clear in `mods`, and releasing it arrives
    // with the bit still set. The switch therefore overwrites that one flag with `pressed`, and
    // other keys keep the reported state.
    Modifiers modifiers = modifiers_of(mods);
    switch (key) {
        case GLFW_KEY_LEFT_CONTROL:
        case GLFW_KEY_RIGHT_CONTROL:
            modifiers.ctrl = pressed;
            break;
        case GLFW_KEY_LEFT_SHIFT:
        case GLFW_KEY_RIGHT_SHIFT:
            modifiers.shift = pressed;
            break;
        case GLFW_KEY_LEFT_ALT:
        case GLFW_KEY_RIGHT_ALT:
            modifiers.alt = pressed;
            break;
        case GLFW_KEY_LEFT_SUPER:
        case GLFW_KEY_RIGHT_SUPER:
            modifiers.super = pressed;
            break;
        default:
            break;
    }
    return modifiers;
}

// Used before a window exists to ask. Without a monitor, or with a scale that is zero, negative or
// not finite, the result is 1, so window sizes are never multiplied by a useless factor.
float primary_content_scale() {
    float x = 1;
    float y = 1;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
        glfwGetMonitorContentScale(monitor, &x, &y);
    }
    return std::isfinite(x) && x > 0 ? x : 1;
}

// Rounds to the nearest whole coordinate: 1240 points at scale 1.25 become 1550.
int to_screen(float points, float scale) {
    return static_cast<int>(std::lround(points * scale));
}

}  // namespace

// GLFW takes plain function pointers, so the lambdas capture nothing and find their object through
// `owner`. They sit in this struct because `MainWindow` names it a friend, which opens the private
// `on_` methods to them.
struct CallbackAccess {
    static void install(GLFWwindow* window) {
        glfwSetCursorPosCallback(
            window, [](GLFWwindow* w, double x, double y) { owner(w).on_cursor(x, y); });
        glfwSetCursorEnterCallback(
            window, [](GLFWwindow* w, int entered) { owner(w).on_cursor_enter(entered != 0); });
        glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
            owner(w).on_button(button, action, mods);
        });
        glfwSetScrollCallback(window,
                              [](GLFWwindow* w, double x, double y) { owner(w).on_scroll(x, y); });
        glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
            owner(w).on_key(key, action, mods);
        });
        glfwSetCharCallback(window,
                            [](GLFWwindow* w, unsigned codepoint) { owner(w).on_char(codepoint); });
        glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
            owner(w).on_drop(count, paths);
        });
        glfwSetWindowFocusCallback(
            window, [](GLFWwindow* w, int focused) { owner(w).on_focus(focused != 0); });
        // This callback and the size, scale and close ones below carry no data onward.
        // `draw_frame` reads the current size and scale itself, so asking for a frame is enough.
        glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { owner(w).request_repaint(); });
        glfwSetFramebufferSizeCallback(window,
                                       [](GLFWwindow* w, int, int) { owner(w).request_repaint(); });
        glfwSetWindowContentScaleCallback(
            window, [](GLFWwindow* w, float, float) { owner(w).request_repaint(); });
        glfwSetWindowCloseCallback(window, [](GLFWwindow* w) { owner(w).request_repaint(); });
    }
};

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::open(
    const WindowOptions& options) {
    // Set before `glfwInit`, so that a failed start already has its description recorded.
    glfwSetErrorCallback(remember_error);
    if (glfwInit() != GLFW_TRUE) {
        return std::unexpected(last_window_error());
    }
    // Created only after `glfwInit` succeeded, because the destructor calls `glfwTerminate`. From
    // here on each early return cleans up by destroying this object.
    std::unique_ptr<MainWindow> main(new MainWindow());
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    // X11 screen coordinates are pixels: sizes in points are scaled by the monitor's scale.
    const float scale = primary_content_scale();
    main->window_ = glfwCreateWindow(to_screen(options.inner_size_points[0], scale),
                                     to_screen(options.inner_size_points[1], scale),
                                     options.title.c_str(), nullptr, nullptr);
    if (main->window_ == nullptr) {
        // The text is copied before the reset, since shutting down the window system may report
        // another error and overwrite it.
        std::string error = last_window_error();
        main.reset();
        return std::unexpected(error);
    }
    // The object lives on the heap, so this address stays valid when the `unique_ptr` is moved out
    // to the caller.
    glfwSetWindowUserPointer(main->window_, main.get());
    glfwSetWindowSizeLimits(main->window_, to_screen(options.minimum_size_points[0], scale),
                            to_screen(options.minimum_size_points[1], scale), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (options.icon && options.icon->width > 0) {
        // The cast is needed because `GLFWimage` declares its pixels as non-const. GLFW copies
        // them during the call, so the options need not outlive `open`.
        GLFWimage image{static_cast<int>(options.icon->width),
                        static_cast<int>(options.icon->height),
                        const_cast<unsigned char*>(options.icon->rgba.data())};
        glfwSetWindowIcon(main->window_, 1, &image);
    }
    // The swap interval and the ImGui renderer below both act on the current context, so this has
    // to come first.
    glfwMakeContextCurrent(main->window_);
    glfwSwapInterval(options.vertical_sync ? 1 : 0);
    main->install_callbacks();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Nothing but the settings and the cache is ever written.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    install_key_map(io);
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        // `gui_started_` is still false here, so the destructor will skip ImGui and the context
        // has to be destroyed by hand.
        ImGui::DestroyContext();
        main.reset();
        return std::unexpected("the OpenGL 3.3 renderer could not start");
    }
    main->gui_started_ = true;
    return main;
}

MainWindow::~MainWindow() {
    // The renderer frees OpenGL objects, so it must go while the window and its context still
    // exist.
    if (gui_started_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext();
    }
    // Other threads may hold this shared signal longer than the window lives, so it is ended
    // before GLFW shuts down.
    repaint_->end();
    if (window_ != nullptr) {
        glfwDestroyWindow(window_);
    }
    glfwTerminate();
}

void MainWindow::install_callbacks() {
    CallbackAccess::install(window_);
}

void MainWindow::run(AppInterface& app) {
    while (!close_requested()) {
        // The 24 hours are only an upper bound for one sleep. When they run out with nothing to
        // draw, `step` returns false and the loop sleeps again.
        step(app, std::chrono::hours(24));
    }
    app.save_on_exit();
}

bool MainWindow::step(AppInterface& app, std::chrono::duration<double> max_wait) {
    if (!frame_wanted()) {
        double timeout = max_wait.count();
        // A pending repaint time shortens the sleep: with `max_wait` at 24 hours and a repaint due
        // in 0.5 s, the wait is 0.5 s. If the time passes between the check above and this point,
        // the result is not positive and the wait is skipped.
        if (repaint_at_) {
            const std::chrono::duration<double> until =
                *repaint_at_ - std::chrono::steady_clock::now();
            timeout = std::min(timeout, until.count());
        }
        if (timeout > 0) {
            glfwWaitEventsTimeout(timeout);
        }
    }
    // Needed even when no wait took place: while frames are requested back to back, this is the
    // call that still collects input.
    glfwPollEvents();
    // A wake-up does not always bring work, so the reasons are checked again. A close request
    // passes this test too, which gives the application one more frame before `run` ends.
    if (!frame_wanted() && !close_requested()) {
        return false;
    }
    draw_frame(app);
    return true;
}

bool MainWindow::frame_wanted() {
    // What `take` returns is kept in `repaint_now_`, because `step` may call this method twice. A
    // request seen by the first call would otherwise be gone by the second. The flag is cleared
    // when a frame is drawn.
    if (repaint_->take()) {
        repaint_now_ = true;
    }
    const bool deadline_passed = repaint_at_ && *repaint_at_ <= std::chrono::steady_clock::now();
    return repaint_now_ || deadline_passed || !collected_.empty() || !injected_.empty() ||
           screenshot_ || feeder_.has_waiting_events();
}

bool MainWindow::close_requested() const {
    return glfwWindowShouldClose(window_) != 0;
}

void MainWindow::close_window() {
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

void MainWindow::request_repaint() {
    repaint_now_ = true;
}

void MainWindow::request_repaint_after(std::chrono::duration<double> delay) {
    // A negative delay counts as zero. A later time never replaces an earlier one, so callers that
    // still need the later frame must ask again once the earlier one has been drawn.
    const auto at = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::max(delay, std::chrono::duration<double>(0)));
    if (!repaint_at_ || at < *repaint_at_) {
        repaint_at_ = at;
    }
}

void MainWindow::request_screenshot() {
    // When called from `update_frame`, the flag is tested later in that same frame. The repaint
    // then produces the following frame, which delivers the picture.
    screenshot_requested_ = true;
    repaint_now_ = true;
}

void MainWindow::inject_events(std::vector<InputEvent> events) {
    // No repaint flag is needed, since `frame_wanted` looks at `injected_` itself.
    for (auto& event : events) {
        injected_.push_back(std::move(event));
    }
}

void MainWindow::set_zoom_factor(float zoom) {
    // Zero, negative and non-finite factors are ignored, because `draw_frame` divides by the scale
    // made from this one. The new factor takes effect in `update_scale` at the next frame, so the
    // scale never changes within a frame.
    if (std::isfinite(zoom) && zoom > 0) {
        zoom_ = zoom;
        repaint_now_ = true;
    }
}

void MainWindow::set_inner_size(std::array<float, 2> points) {
    const float scale = content_scale();
    glfwSetWindowSize(window_, to_screen(points[0], scale), to_screen(points[1], scale));
    repaint_now_ = true;
}

void MainWindow::set_outer_position(std::array<float, 2> points) {
    const float scale = content_scale();
    int frame_left = 0;
    int frame_top = 0;
    // GLFW positions the content area, while the caller gives the outer corner. With a frame of 4
    // on the left and 30 on top, an outer corner at (100, 50) at scale 1 puts the content at (104,
    // 80).
    glfwGetWindowFrameSize(window_, &frame_left, &frame_top, nullptr, nullptr);
    glfwSetWindowPos(window_, to_screen(points[0], scale) + frame_left,
                     to_screen(points[1], scale) + frame_top);
    repaint_now_ = true;
}

float MainWindow::content_scale() const {
    float x = 1;
    float y = 1;
    glfwGetWindowContentScale(window_, &x, &y);
    return std::isfinite(x) && x > 0 ? x : 1;
}

double MainWindow::time() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - opened_at_).count();
}

void MainWindow::update_scale() {
    const float wanted = content_scale() * zoom_;
    // Exact comparison is enough, as the same inputs give the same product. The initial 0 differs
    // from every usable scale, so the first frame always builds the fonts.
    if (wanted == pixels_per_point_) {
        return;
    }
    pixels_per_point_ = wanted;
    build_font_atlas(ImGui::GetIO(), wanted);
    // The old texture still holds the glyphs of the previous scale. It is replaced here, ahead of
    // `ImGui::NewFrame`, because the atlas must not change during a frame.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

// Goes from screen coordinates to framebuffer pixels and then to points. With window and
// framebuffer both 1000 wide and 1.25 pixels per point, x = 300 becomes 240. A framebuffer twice
// as wide as the window doubles x first. The fallbacks to 1 cover a window of size zero and events
// that arrive before the first frame.
ImVec2 MainWindow::to_points(double x, double y) const {
    int window_width = 1;
    int window_height = 1;
    int pixel_width = 1;
    int pixel_height = 1;
    glfwGetWindowSize(window_, &window_width, &window_height);
    glfwGetFramebufferSize(window_, &pixel_width, &pixel_height);
    const double ppp = pixels_per_point_ > 0 ? pixels_per_point_ : 1;
    const double to_pixels_x = window_width > 0 ? double(pixel_width) / window_width : 1;
    const double to_pixels_y = window_height > 0 ? double(pixel_height) / window_height : 1;
    return {static_cast<float>(x * to_pixels_x / ppp), static_cast<float>(y * to_pixels_y / ppp)};
}

void MainWindow::draw_frame(AppInterface& app) {
    const auto started = std::chrono::steady_clock::now();
    // Cleared before the application runs, so that a repaint requested during this frame survives
    // and leads to the next one.
    repaint_now_ = false;
    if (repaint_at_ && *repaint_at_ <= started) {
        repaint_at_.reset();
    }
    update_scale();
    ImGuiIO& io = ImGui::GetIO();
    int pixel_width = 0;
    int pixel_height = 0;
    glfwGetFramebufferSize(window_, &pixel_width, &pixel_height);
    // ImGui works in points and the scale below leads back to pixels: 1550 pixels at 1.25 give a
    // display width of 1240.
    io.DisplaySize = ImVec2(static_cast<float>(pixel_width) / pixels_per_point_,
                            static_cast<float>(pixel_height) / pixels_per_point_);
    io.DisplayFramebufferScale = ImVec2(pixels_per_point_, pixels_per_point_);
    // ImGui requires a positive time step, so two frames in quick succession still report at least
    // 0.0001 s.
    io.DeltaTime = std::max(std::chrono::duration<float>(started - last_frame_at_).count(), 1e-4F);
    last_frame_at_ = started;

    std::vector<InputEvent> events = std::move(collected_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before callbacks
    // fill it again.
    collected_.clear();
    if (screenshot_) {
        events.emplace_back(std::move(*screenshot_));
        screenshot_.reset();
    }
    for (auto& event : injected_) {
        events.push_back(std::move(event));
    }
    injected_.clear();
    // The filter sees the complete list before the feeder does, so events it removes never reach
    // ImGui. The feeder may hold some back for later frames, which is why `frame_events_` comes
    // from `feed` and not from this list.
    app.filter_raw_input(*this, events);
    feeder_.add(std::move(events));
    frame_events_ = feeder_.feed(io);
    // Input changes what is hovered and shown: one more frame lets the interface settle.
    if (!frame_events_.empty() || feeder_.has_waiting_events()) {
        repaint_now_ = true;
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app.update_frame(*this);
    ImGui::Render();

    glViewport(0, 0, pixel_width, pixel_height);
    const auto clear = app.clear_color();
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Read before the swap, because the content of the back buffer is undefined afterwards.
    if (screenshot_requested_) {
        screenshot_requested_ = false;
        capture_screenshot(pixel_width, pixel_height);
    }
    // Measured before the swap, so waiting for vertical sync does not count as work.
    previous_frame_cpu_time_ = std::chrono::steady_clock::now() - started;
    ++frame_number_;
    glfwSwapBuffers(window_);
}

void MainWindow::capture_screenshot(int width, int height) {
    if (width <= 0 || height <= 0) {
        return;
    }
    auto image = std::make_shared<RgbaImage>();
    image->width = static_cast<std::uint32_t>(width);
    image->height = static_cast<std::uint32_t>(height);
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> bottom_up(row * std::size_t(height));
    // Alignment 1 makes OpenGL write the rows without padding, as the offsets computed from `row`
    // assume.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    image->rgba.resize(bottom_up.size());
    // OpenGL delivers the bottom row first, while the image starts at the top. With a height of 3,
    // rows 0, 1 and 2 are taken from rows 2, 1 and 0.
    for (int y = 0; y < height; ++y) {
        std::copy_n(bottom_up.begin() + std::ptrdiff_t(row * std::size_t(height - 1 - y)), row,
                    image->rgba.begin() + std::ptrdiff_t(row * std::size_t(y)));
    }
    screenshot_ = ScreenshotEvent{std::move(image)};
}

void MainWindow::on_cursor(double x, double y) {
    collected_.emplace_back(PointerMoved{to_points(x, y)});
}

void MainWindow::on_cursor_enter(bool entered) {
    if (!entered) {
        collected_.emplace_back(PointerGone{});
    }
}

void MainWindow::on_button(int button, int action, int mods) {
    // Guards the cast to `PointerButton` below against extra mouse buttons.
    if (button < 0 || button >= pointer_button_count) {
        return;
    }
    double x = 0;
    double y = 0;
    // The button callback brings no position, so it is asked for here.
    glfwGetCursorPos(window_, &x, &y);
    modifiers_ = modifiers_of(mods);
    collected_.emplace_back(ButtonEvent{static_cast<PointerButton>(button), action == GLFW_PRESS,
                                        to_points(x, y), modifiers_});
}

void MainWindow::on_scroll(double x, double y) {
    // GLFW gives no modifiers with a scroll, so the ones remembered from the last key or button
    // event are used.
    collected_.emplace_back(WheelEvent{ImVec2(static_cast<float>(x), static_cast<float>(y)),
                                       WheelUnit::Lines, modifiers_});
}

void MainWindow::on_key(int key, int action, int mods) {
    if (key == GLFW_KEY_UNKNOWN) {
        return;
    }
    // A repeat counts as pressed and is told apart by its own flag in the event.
    const bool pressed = action != GLFW_RELEASE;
    modifiers_ = modifiers_after_key(key, pressed, mods);
    collected_.emplace_back(KeyEvent{key, pressed, action == GLFW_REPEAT, modifiers_});
}

void MainWindow::on_char(unsigned codepoint) {
    collected_.emplace_back(TextEvent{static_cast<char32_t>(codepoint)});
}

void MainWindow::on_drop(int count, const char** paths) {
    DroppedFiles dropped;
    // GLFW keeps these strings only until the callback returns, so the raw pointers must not be
    // held beyond it.
    for (int i = 0; i < count; ++i) {
        dropped.paths.emplace_back(paths[i]);
    }
    collected_.emplace_back(std::move(dropped));
}

void MainWindow::on_focus(bool focused) {
    collected_.emplace_back(FocusEvent{focused});
}

}  // namespace kestrane::ui
