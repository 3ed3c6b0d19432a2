/*
 * Translates queued window events into the toolkit's per-frame input fields. Each call of `feed`
 * starts with an empty record of changed buttons and keys and hands events one by one to `apply`,
 * which either writes an event or refuses it untouched. The first refusal ends the frame's input,
 * and that event with all behind it stays queued in order. Call `feed` once per toolkit frame,
 * since a second call would forget what the first one changed.
 */
#include "ui/input_events.hpp"

#include <cfloat>
#include <cmath>
#include <set>

#include <GLFW/glfw3.h>

namespace kestrane::ui {
namespace {

void set_modifiers(ImGuiIO& io, const Modifiers& modifiers) {
    io.KeyCtrl = modifiers.ctrl;
    io.KeyShift = modifiers.shift;
    io.KeyAlt = modifiers.alt;
    io.KeySuper = modifiers.super;
}

// What one frame has changed so far, to tell where its input must end.
struct FrameChanges {
    std::set<int> buttons;
    // Holds only keys whose state really flipped, so auto-repeat does not end a frame.
    std::set<int> keys;
};

// Writes one event; false when it must wait for the next frame.
bool apply(ImGuiIO& io, const InputEvent& event, FrameChanges& changes) {
    if (const auto* button = std::get_if<ButtonEvent>(&event)) {
        const int index = static_cast<int>(button->button);
        // Tested before anything is written, so a refused event can be applied whole later. A
        // press and release of one button in one list thus take two frames.
        if (changes.buttons.contains(index)) {
            return false;
        }
        changes.buttons.insert(index);
        io.MousePos = button->position;
        io.MouseDown[index] = button->pressed;
        set_modifiers(io, button->modifiers);
    } else if (const auto* moved = std::get_if<PointerMoved>(&event)) {
        if (!changes.buttons.empty()) {
            return false;
        }
        io.MousePos = moved->position;
    } else if (std::holds_alternative<PointerGone>(event)) {
        if (!changes.buttons.empty()) {
            return false;
        }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    } else if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
        // A delta of one gives the factor from this unit to lines, for example 0.025 for points,
        // which then serves both axes.
        const float scale = wheel_lines(WheelEvent{{1, 1}, wheel->unit, {}});
        // A delta that is not finite is dropped, but the event's modifiers still count. Several
        // wheel events in one frame add up.
        if (std::isfinite(wheel->delta.x) && std::isfinite(wheel->delta.y)) {
            io.MouseWheelH += wheel->delta.x * scale;
            io.MouseWheel += wheel->delta.y * scale;
        }
        set_modifiers(io, wheel->modifiers);
    } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
        // Codes outside the table, such as GLFW's -1 for an unknown key, change only the
        // modifiers.
        if (key->key >= 0 && key->key < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) {
            const bool changes_state = io.KeysDown[key->key] != key->pressed;
            if (changes_state && changes.keys.contains(key->key)) {
                return false;
            }
            if (changes_state) {
                changes.keys.insert(key->key);
            }
            io.KeysDown[key->key] = key->pressed;
        }
        set_modifiers(io, key->modifiers);
    } else if (const auto* text = std::get_if<TextEvent>(&event)) {
        io.AddInputCharacter(static_cast<unsigned>(text->codepoint));
    } else if (const auto* state = std::get_if<ModifierState>(&event)) {
        set_modifiers(io, state->modifiers);
    } else if (const auto* focus = std::get_if<FocusEvent>(&event)) {
        io.AddFocusEvent(focus->focused);
    }
    // Dropped files and screenshots have no branch: they count as written and reach the caller
    // through `feed`'s answer.
    return true;
}

}  // namespace

// Reads only the vertical delta: 80 points give 2 lines, 2 pages give 10.
float wheel_lines(const WheelEvent& wheel) {
    switch (wheel.unit) {
        case WheelUnit::Points:
            return wheel.delta.y / 40.0F;
        case WheelUnit::Pages:
            return wheel.delta.y * 5.0F;
        case WheelUnit::Lines:
            break;
    }
    return wheel.delta.y;
}

// `apply` indexes `KeysDown` by GLFW code, so the toolkit needs this table to find its own named
// keys there.
void install_key_map(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

void InputFeeder::add(std::vector<InputEvent> events) {
    for (auto& event : events) {
        queued_.push_back(std::move(event));
    }
}

std::vector<InputEvent> InputFeeder::feed(ImGuiIO& io) {
    std::vector<InputEvent> written;
    FrameChanges changes;
    // With nothing changed yet `apply` accepts any event, so each call on a filled queue makes
    // progress.
    while (!queued_.empty() && apply(io, queued_.front(), changes)) {
        written.push_back(std::move(queued_.front()));
        queued_.pop_front();
    }
    return written;
}

}  // namespace kestrane::ui
