/*
 * Reduces one frame's key presses to a single verdict on a running capture. Presses that decide
 * nothing are passed over, and the first that cancels, refuses or stores ends the loop, so later
 * ones in that frame are ignored. Only the record in memory changes here; `save_due` tells the
 * caller to write it.
 */
#include "ui/shortcut_capture.hpp"

#include <array>
#include <string_view>

namespace kestrane::ui {
namespace {

constexpr std::array<std::string_view, 8> modifier_key_names{
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
    "AltLeft",   "AltRight",   "SuperLeft",   "SuperRight"};

}  // namespace

bool is_modifier_key(Key key) {
    const std::string_view name = key_name(key);
    for (const std::string_view modifier : modifier_key_names) {
        if (name == modifier) {
            return true;
        }
    }
    return false;
}

CaptureFrame capture_shortcut(Settings& settings, Action action,
                              std::span<const CapturePress> presses) {
    using Outcome = CaptureStep::Outcome;
    for (const CapturePress& press : presses) {
        // Must come before the call: modifier keys have names too, so Shift pressed on the way to
        // Shift+R would be stored as the binding.
        if (press.key && is_modifier_key(*press.key)) {
            continue;
        }
        CaptureStep step = capture_key_press(settings, action, press.key, press.modifiers);
        switch (step.outcome) {
            case Outcome::Skipped:
                continue;
            case Outcome::Cancelled:
                return {false, std::nullopt, true, false};
            case Outcome::Refused:
                return {true, std::move(step.message), false, false};
            case Outcome::Stored:
                return {false, std::nullopt, true, true};
        }
    }
    return {};
}

void remove_shortcut(Settings& settings, Action action) {
    // Erasing the entry instead would bring the default back.
    settings.shortcuts.insert_or_assign(std::string(action_id(action)), Shortcut{});
}

void restore_default_shortcuts(Settings& settings) {
    settings.shortcuts.clear();
}

}  // namespace kestrane::ui
