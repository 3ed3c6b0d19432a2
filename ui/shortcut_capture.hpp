// The shortcut editor's rules: taking a new combination for the action being captured (a
// free one is stored, a used one or a key without a name leaves a message and the capture
// running, Escape cancels), removing a binding and restoring the defaults. Pure functions over
// the `Settings` record; UI thread (messages are translated with `ui_language`).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/settings.hpp"
#include "ui/shortcuts.hpp"

namespace kestrane::ui {

// One key press of the frame (not a repeat) during a capture. `key` is none for a key that
// has no name in the key list.
struct CapturePress {
    std::optional<Key> key;
    KeyModifiers modifiers;
};

// What a frame's presses did to a running capture.
struct CaptureFrame {
    bool running = true;                 // the capture goes on
    std::optional<std::string> message;  // replaces the editor's message when set
    bool clear_message = false;          // the message goes (the capture ended)
    bool save_due = false;               // a binding was stored: the settings are to be written
};

// Whether the key is Shift, Ctrl, Alt or Super on either side. Such a press alone never ends a
// capture: it is the start of a combination like Shift+R.
[[nodiscard]] bool is_modifier_key(Key key);

// Takes the first press of the frame that decides the capture of `action` by the rule of
// `capture_key_press`, passing over the presses of a modifier key alone as well.
[[nodiscard]] CaptureFrame capture_shortcut(Settings& settings, Action action,
                                            std::span<const CapturePress> presses);

// Stores an empty binding for the action, which hides its default.
void remove_shortcut(Settings& settings, Action action);
// Every action back to its default: the stored map is emptied.
void restore_default_shortcuts(Settings& settings);

}  // namespace kestrane::ui
