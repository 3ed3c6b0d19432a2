// The user actions, their key bindings and the names of keys. UI thread only: the functions
// read the `Settings` record and `ui_language`; only `save_shortcuts` writes a file. No toolkit
// call: the window layer hands key presses in as `Key` values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.hpp"

namespace kestrane::ui {

// The 19 user actions by index; `None` is no action.
enum class Action : std::uint8_t {
    Keep = 0,
    Reject = 1,
    Undo = 2,
    Expand = 3,
    Collapse = 4,
    Zoom = 5,
    RotateRight = 6,
    RotateLeft = 7,
    Next = 8,
    Previous = 9,
    Down = 10,
    Up = 11,
    Open = 12,
    KeepAll = 13,
    RejectAll = 14,
    OpenKept = 15,
    OpenRejected = 16,
    OpenSource = 17,
    Refresh = 18,
    None = 255,
};
inline constexpr std::uint8_t action_count = 19;

// The id under which an action's binding is stored in the settings ("keep", "rotate_left").
[[nodiscard]] std::string_view action_id(Action action);

// A key, by its position in the fixed list of key names.
enum class Key : std::uint8_t {};

// The name a key is stored under in the settings file.
[[nodiscard]] std::string_view key_name(Key key);
// The key a stored name stands for: every name of the list, and "ArrowDown", "ArrowLeft",
// "ArrowRight", "ArrowUp" for the arrows. None for any other text.
[[nodiscard]] std::optional<Key> key_from_name(std::string_view name);
// The key that the character `text` of the user's keyboard layout names: a letter of either
// case, a digit, or one of the punctuation keys of the list. None for anything else.
[[nodiscard]] std::optional<Key> key_from_layout_text(std::string_view text);

// The modifiers held with a key press; `command` is the Command key of Apple keyboards.
struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool command = false;
};

// The combination an action has now: the stored entry, else its default unless a stored
// binding already takes that combination, else none (an empty key).
[[nodiscard]] Shortcut effective_shortcut(const Settings& settings, Action action);
// The first action, in index order, bound to `key` with exactly these modifiers; `None` when
// none is, or when the Command key is held.
[[nodiscard]] Action action_for_key(const Settings& settings, Key key, KeyModifiers modifiers);

// "Ctrl+Alt+Shift+F5", "Up arrow", or the translated "Not assigned".
[[nodiscard]] std::string shortcut_text(const Shortcut& shortcut);
// The translated label; the label of `Keep` for a value outside the table.
[[nodiscard]] std::string_view action_label(Action action);
// The label, and " · " with the combination when the action has one.
[[nodiscard]] std::string action_tooltip(const Settings& settings, Action action);

// What one key press does to the capture of a new binding for an action.
struct CaptureStep {
    enum class Outcome : std::uint8_t {
        Skipped,    // a press with the Command key: the next press may decide
        Cancelled,  // Escape: the capture ends, nothing changes
        Refused,    // an unknown key or a combination in use: `message` says why; it goes on
        Stored,     // the combination is now the action's binding; it ends and is saved
    };
    Outcome outcome = Outcome::Skipped;
    std::optional<std::string> message;
};

// One key press while `action` waits for its new binding: `key` is the pressed key, none when
// its name reads as no key of the list. A combination that another action has now is refused
// with "{keys} is already used for {action}."; an accepted one is stored in the settings.
[[nodiscard]] CaptureStep capture_key_press(Settings& settings, Action action,
                                            std::optional<Key> key, KeyModifiers modifiers);

// Writes the settings after a change of the shortcut map. On failure the map goes back to
// `previous`, so that memory matches the file, and the answer is the editor's message.
[[nodiscard]] std::optional<std::string> save_shortcuts(
    Settings& settings, const std::filesystem::path& settings_path,
    std::map<std::string, Shortcut, std::less<>> previous);

}  // namespace kestrane::ui
