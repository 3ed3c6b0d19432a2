// The input of one frame as an ordered list of events, and the feeder that writes that list
// into the GUI toolkit's input state. UI thread only.
//
// The window's callbacks append to the list, the application's raw-input hook may change it,
// and the feeder then applies it. Dear ImGui of this version keeps only the state of each
// button and key per frame, so a press and its release inside one frame would be lost: the
// feeder ends a frame's input before an event that changes a button or key a second time, and
// keeps the rest for the next frame.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

#include <imgui.h>

namespace kestrane::ui {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;

    bool operator==(const Modifiers&) const = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };
inline constexpr int pointer_button_count = 5;

enum class WheelUnit : std::uint8_t { Points, Lines, Pages };

// 8-bit RGBA rows from the top, not premultiplied.
struct RgbaImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Positions are in points, relative to the window's content area.
struct PointerMoved {
    ImVec2 position;
};
struct PointerGone {};
struct ButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = false;
    ImVec2 position;
    Modifiers modifiers;
};
struct WheelEvent {
    ImVec2 delta;  // positive y scrolls away from the user
    WheelUnit unit = WheelUnit::Lines;
    Modifiers modifiers;
};
// `key` is a GLFW key code.
struct KeyEvent {
    int key = 0;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
};
struct TextEvent {
    char32_t codepoint = 0;
};
// From this event on, exactly these modifiers are held.
struct ModifierState {
    Modifiers modifiers;
};
struct DroppedFiles {
    std::vector<std::filesystem::path> paths;
};
struct FocusEvent {
    bool focused = false;
};
// The picture of the previous frame, asked for through the window context.
struct ScreenshotEvent {
    std::shared_ptr<const RgbaImage> image;
};

using InputEvent =
    std::variant<PointerMoved, PointerGone, ButtonEvent, WheelEvent, KeyEvent, TextEvent,
                 ModifierState, DroppedFiles, FocusEvent, ScreenshotEvent>;

// A wheel delta in lines: points are 40 to a line, a page is 5 lines.
[[nodiscard]] float wheel_lines(const WheelEvent& wheel);

// The key-index table of the toolkit, filled with GLFW key codes.
void install_key_map(ImGuiIO& io);

class InputFeeder {
  public:
    // Queues a frame's events behind those kept back from earlier frames.
    void add(std::vector<InputEvent> events);

    // Writes the queued events into `io` in order, up to the first one that would change a
    // button or key already changed in this frame, or move the pointer after a button changed
    // (a click is then seen where it happened). Answers the events written.
    std::vector<InputEvent> feed(ImGuiIO& io);

    // Events wait for the next frame.
    [[nodiscard]] bool has_waiting_events() const { return !queued_.empty(); }

  private:
    std::deque<InputEvent> queued_;
};

}  // namespace kestrane::ui
