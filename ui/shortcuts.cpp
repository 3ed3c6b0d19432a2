/*
 * Resolves which key combination an action has and which action a key press triggers, and edits
 * those bindings. Dispatch, tooltips and the conflict check of a capture all ask
 * `effective_shortcut`, so stored, removed and displaced bindings mean the same in each of them.
 * The tables are constant and indexed by the values of `Action` and `Key`, so their order must not
 * change on its own. The state that changes is the shortcut map of the `Settings` passed in: a
 * capture alters it in memory first, and `save_shortcuts` writes it afterwards or puts the earlier
 * map back.
 */
#include "ui/shortcuts.hpp"

#include <algorithm>
#include <utility>

#include "app/translation.hpp"

namespace kestrane::ui {
namespace {

// The `id` is the lookup key in the stored map, so after a change of an id, bindings saved under
// the old one are no longer found for the action. The `label` is the English text that goes
// through translation before it is shown.
struct ActionEntry {
    std::string_view id;
    std::string_view label;
    std::string_view default_key;  // empty: no default
};

// Rows must follow the numeric order of `Action`, because `entry_of` indexes by it. A row left out
// would still compile, as an array fills up with empty entries. Undo and Zoom both name Z, and the
// two rotations both name R; `default_shortcut` adds the modifiers that tell each pair apart.
constexpr std::array<ActionEntry, action_count> action_table{{
    {"keep", "Keep photo", "ArrowUp"},
    {"reject", "Reject photo", "ArrowDown"},
    {"undo", "Undo", "Z"},
    {"expand", "Open full screen", "Enter"},
    {"collapse", "Back to grid", "Escape"},
    {"zoom", "Fit / 100%", "Z"},
    {"rotate_right", "Rotate right", "R"},
    {"rotate_left", "Rotate left", "R"},
    {"next", "Next photo", "ArrowRight"},
    {"previous", "Previous photo", "ArrowLeft"},
    {"down", "Next row", ""},
    {"up", "Previous row", ""},
    {"open", "Open photo folder", ""},
    {"keep_all", "Keep all remaining", ""},
    {"reject_all", "Reject all remaining", ""},
    {"open_kept", "Open kept folder", ""},
    {"open_rejected", "Open rejected folder", ""},
    {"open_source", OPEN_SOURCE_LABEL, ""},
    {"refresh", "Refresh folder", "F5"},
}};

// The fixed key-name list; a key is its position here.
constexpr std::array<std::string_view, 117> key_names{"Down",
                                                      "Left",
                                                      "Right",
                                                      "Up",
                                                      "Escape",
                                                      "Tab",
                                                      "Backspace",
                                                      "Enter",
                                                      "Space",
                                                      "Insert",
                                                      "Delete",
                                                      "Home",
                                                      "End",
                                                      "PageUp",
                                                      "PageDown",
                                                      "Copy",
                                                      "Cut",
                                                      "Paste",
                                                      "Colon",
                                                      "Comma",
                                                      "Backslash",
                                                      "Slash",
                                                      "Pipe",
                                                      "Questionmark",
                                                      "Exclamationmark",
                                                      "OpenBracket",
                                                      "CloseBracket",
                                                      "OpenCurlyBracket",
                                                      "CloseCurlyBracket",
                                                      "Backtick",
                                                      "Minus",
                                                      "Period",
                                                      "Plus",
                                                      "Equals",
                                                      "Semicolon",
                                                      "Quote",
                                                      "0",
                                                      "1",
                                                      "2",
                                                      "3",
                                                      "4",
                                                      "5",
                                                      "6",
                                                      "7",
                                                      "8",
                                                      "9",
                                                      "A",
                                                      "B",
                                                      "C",
                                                      "D",
                                                      "E",
                                                      "F",
                                                      "G",
                                                      "H",
                                                      "I",
                                                      "J",
                                                      "K",
                                                      "L",
                                                      "M",
                                                      "N",
                                                      "O",
                                                      "P",
                                                      "Q",
                                                      "R",
                                                      "S",
                                                      "T",
                                                      "U",
                                                      "V",
                                                      "W",
                                                      "X",
                                                      "Y",
                                                      "Z",
                                                      "F1",
                                                      "F2",
                                                      "F3",
                                                      "F4",
                                                      "F5",
                                                      "F6",
                                                      "F7",
                                                      "F8",
                                                      "F9",
                                                      "F10",
                                                      "F11",
                                                      "F12",
                                                      "F13",
                                                      "F14",
                                                      "F15",
                                                      "F16",
                                                      "F17",
                                                      "F18",
                                                      "F19",
                                                      "F20",
                                                      "F21",
                                                      "F22",
                                                      "F23",
                                                      "F24",
                                                      "F25",
                                                      "F26",
                                                      "F27",
                                                      "F28",
                                                      "F29",
                                                      "F30",
                                                      "F31",
                                                      "F32",
                                                      "F33",
                                                      "F34",
                                                      "F35",
                                                      "BrowserBack",
                                                      "ShiftLeft",
                                                      "ShiftRight",
                                                      "ControlLeft",
                                                      "ControlRight",
                                                      "AltLeft",
                                                      "AltRight",
                                                      "SuperLeft",
                                                      "SuperRight",
                                                      "IntlBackslash"};

// The four arrows as the defaults spell them, in the order of the list's first four names.
constexpr std::array<std::string_view, 4> arrow_names{"ArrowDown", "ArrowLeft", "ArrowRight",
                                                      "ArrowUp"};

// Characters of a keyboard layout that name a punctuation key of the list.
constexpr std::array<std::pair<char, std::string_view>, 18> punctuation_keys{{
    {':', "Colon"},
    {',', "Comma"},
    {'\\', "Backslash"},
    {'/', "Slash"},
    {'|', "Pipe"},
    {'?', "Questionmark"},
    {'!', "Exclamationmark"},
    {'[', "OpenBracket"},
    {']', "CloseBracket"},
    {'{', "OpenCurlyBracket"},
    {'}', "CloseCurlyBracket"},
    {'`', "Backtick"},
    {'-', "Minus"},
    {'.', "Period"},
    {'+', "Plus"},
    {'=', "Equals"},
    {';', "Semicolon"},
    {'\'', "Quote"},
}};

// Stored names whose display text differs from the name; each display text is translated.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> key_display_texts{{
    {"Space", "Space"},
    {"Backspace", "Backspace"},
    {"Delete", "Delete"},
    {"Escape", "Esc"},
    {"Enter", "Enter"},
    {"ArrowUp", "Up arrow"},
    {"ArrowDown", "Down arrow"},
    {"ArrowLeft", "Left arrow"},
    {"ArrowRight", "Right arrow"},
}};

// An action outside the table, such as `None` (255), gets row 0 instead of a read past the end.
// Where Keep's data would be a wrong answer, the caller has to check the range first, as
// `effective_shortcut` does.
const ActionEntry& entry_of(Action action) {
    const auto index = static_cast<std::uint8_t>(action);
    return action_table[index < action_count ? index : 0];
}

// The default combination of an action; an empty key when it has none.
Shortcut default_shortcut(Action action) {
    // The flags after the key are ctrl, shift and alt. Undo thus becomes Ctrl+Z beside Zoom's
    // plain Z, and RotateLeft becomes Shift+R beside RotateRight's plain R. No default uses Alt,
    // which `effective_shortcut` relies on when it looks for conflicts.
    return Shortcut{std::string(entry_of(action).default_key), action == Action::Undo,
                    action == Action::RotateLeft, false};
}

// Whether a binding takes the given key with the given modifiers.
bool binds(const Shortcut& shortcut, Key key, bool ctrl, bool shift, bool alt) {
    // An empty key stands for a removed or absent binding and matches no press.
    if (shortcut.key.empty()) {
        return false;
    }
    // Keys are compared rather than names, so bindings stored as "Up" and as "ArrowUp" both answer
    // to the same key. A stored name that is in neither list gives an empty optional, which equals
    // no key. The modifiers must match exactly: Ctrl+Shift+Z does not trigger a binding of Ctrl+Z.
    const auto bound = key_from_name(shortcut.key);
    return bound == key && shortcut.ctrl == ctrl && shortcut.shift == shift && shortcut.alt == alt;
}

std::string_view translated(std::string_view english) {
    return translate(ui_is_french(), english);
}

}  // namespace

// A value outside the table yields "keep", so code that stores a binding under this id must pass a
// real action.
std::string_view action_id(Action action) {
    return entry_of(action).id;
}

// Any byte can be cast to `Key`, hence the range check. The list covers 0 to 116; a higher value
// gives an empty name, which the rest of the code reads as no binding.
std::string_view key_name(Key key) {
    const auto index = static_cast<std::size_t>(key);
    return index < key_names.size() ? key_names[index] : std::string_view{};
}

// The position found is the key itself. The second search works because `arrow_names` lines up
// with the start of the main list: "ArrowUp" is at position 3 there, just as "Up" is at position 3
// of `key_names`, so both spellings give key 3. Reordering one list without the other would mix up
// the arrows.
std::optional<Key> key_from_name(std::string_view name) {
    const auto found = std::find(key_names.begin(), key_names.end(), name);
    if (found != key_names.end()) {
        return static_cast<Key>(found - key_names.begin());
    }
    const auto arrow = std::find(arrow_names.begin(), arrow_names.end(), name);
    if (arrow != arrow_names.end()) {
        return static_cast<Key>(arrow - arrow_names.begin());
    }
    return std::nullopt;
}

std::optional<Key> key_from_layout_text(std::string_view text) {
    // The length is in bytes, so empty text and a character such as "é", which takes two bytes in
    // UTF-8, give no key.
    if (text.size() != 1) {
        return std::nullopt;
    }
    char character = text.front();
    // Letters are listed in upper case, so 'r' has to become 'R' before the lookup. The ASCII
    // arithmetic does not depend on the locale.
    if (character >= 'a' && character <= 'z') {
        character = static_cast<char>(character - 'a' + 'A');
    }
    if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')) {
        // The view covers a local variable, which is fine here: the call finishes while
        // `character` is alive, and its result is a key that holds no view.
        return key_from_name(std::string_view(&character, 1));
    }
    for (const auto& [punctuation, name] : punctuation_keys) {
        if (punctuation == character) {
            return key_from_name(name);
        }
    }
    return std::nullopt;
}

Shortcut effective_shortcut(const Settings& settings, Action action) {
    // Has to come before the lookups, since `entry_of` would turn `None` into Keep and its binding
    // would be returned.
    if (static_cast<std::uint8_t>(action) >= action_count) {
        return {};
    }
    // A stored entry wins even when its key is empty; that is how a removed shortcut keeps its
    // default hidden.
    if (const auto stored = settings.shortcuts.find(action_id(action));
        stored != settings.shortcuts.end()) {
        return stored->second;
    }
    Shortcut candidate = default_shortcut(action);
    if (candidate.key.empty()) {
        return {};
    }
    const auto key = key_from_name(candidate.key);
    // A default gives way to a stored binding with the same combination, so that one press does
    // not belong to two actions. If Keep is stored as plain F5, Refresh, whose default is F5, ends
    // up without a shortcut. The action's own entry cannot be met here, because the lookup above
    // would have returned it.
    for (const auto& [id, stored] : settings.shortcuts) {
        if (key && binds(stored, *key, candidate.ctrl, candidate.shift, false)) {
            return {};
        }
    }
    return candidate;
}

Action action_for_key(const Settings& settings, Key key, KeyModifiers modifiers) {
    // `binds` knows nothing of the Command key, so without this check Command+Z would pass for
    // plain Z and trigger Zoom under the defaults.
    if (modifiers.command) {
        return Action::None;
    }
    // The bindings are resolved anew on each press, so a changed map takes effect at once and
    // there is no cache to refresh.
    for (std::uint8_t index = 0; index < action_count; ++index) {
        const auto action = static_cast<Action>(index);
        if (binds(effective_shortcut(settings, action), key, modifiers.ctrl, modifiers.shift,
                  modifiers.alt)) {
            return action;
        }
    }
    return Action::None;
}

std::string shortcut_text(const Shortcut& shortcut) {
    if (shortcut.key.empty()) {
        return std::string(translated("Not assigned"));
    }
    std::string text;
    // Puts the plus sign before each part except the first, so a key without modifiers shows no
    // separator.
    const auto append = [&](std::string_view part) {
        if (!text.empty()) {
            text += '+';
        }
        text += part;
    };
    if (shortcut.ctrl) {
        append("Ctrl");
    }
    if (shortcut.alt) {
        append("Alt");
    }
    if (shortcut.shift) {
        append(translated("Shift"));
    }
    std::string_view key_text = shortcut.key;
    // Names that are not in the table, such as "F5" or "R", keep their stored form and are not
    // translated.
    for (const auto& [name, display] : key_display_texts) {
        if (name == shortcut.key) {
            key_text = translated(display);
        }
    }
    append(key_text);
    return text;
}

std::string_view action_label(Action action) {
    return translated(entry_of(action).label);
}

std::string action_tooltip(const Settings& settings, Action action) {
    std::string text(action_label(action));
    const Shortcut shortcut = effective_shortcut(settings, action);
    // A removed or displaced shortcut leaves the bare label, not the "Not assigned" that
    // `shortcut_text` would give for an empty key.
    if (!shortcut.key.empty()) {
        text += " \u00B7 ";
        text += shortcut_text(shortcut);
    }
    return text;
}

// The map changes only in the last step, so a press that is skipped, cancelled or refused leaves
// the bindings as they were. The order of the checks decides which answer wins when several apply.
CaptureStep capture_key_press(Settings& settings, Action action, std::optional<Key> key,
                              KeyModifiers modifiers) {
    using Outcome = CaptureStep::Outcome;
    // First of the checks, so Escape cancels with any modifiers held, Command included, and cannot
    // be captured as a binding. An absent `key` does not match, because "Escape" is in the list
    // and the right side therefore holds a value.
    if (key == key_from_name("Escape")) {
        return {Outcome::Cancelled, std::nullopt};
    }
    // Placed before the check for an unknown key, so a Command press leaves no message even when
    // its key has no name.
    if (modifiers.command) {
        return {Outcome::Skipped, std::nullopt};
    }
    if (!key) {
        return {Outcome::Refused, std::string(translated("Unknown key"))};
    }
    const Shortcut candidate{std::string(key_name(*key)), modifiers.ctrl, modifiers.shift,
                             modifiers.alt};
    // Skipping `action` itself lets its present combination be entered again. The other actions
    // are compared by the binding in force: plain R for Keep is refused while RotateRight still
    // has its default, and is accepted once that shortcut has been removed and no other action has
    // R.
    for (std::uint8_t index = 0; index < action_count; ++index) {
        const auto other = static_cast<Action>(index);
        if (other != action && binds(effective_shortcut(settings, other), *key, candidate.ctrl,
                                     candidate.shift, candidate.alt)) {
            const std::string keys = shortcut_text(candidate);
            return {Outcome::Refused,
                    translate_with_args("{keys} is already used for {action}.",
                                        {{"keys", keys}, {"action", action_label(other)}})};
        }
    }
    // Replaces any earlier entry, including the empty one left by `remove_shortcut`. Saving is up
    // to the caller.
    settings.shortcuts.insert_or_assign(std::string(action_id(action)), candidate);
    return {Outcome::Stored, std::nullopt};
}

// The caller changes `settings.shortcuts` first and passes the map as it was before that change.
// Taking it by value lets a failed save move it back without another copy. Only this map is
// restored; the other fields of `settings` keep their current values.
std::optional<std::string> save_shortcuts(Settings& settings,
                                          const std::filesystem::path& settings_path,
                                          std::map<std::string, Shortcut, std::less<>> previous) {
    const auto saved = save_settings(settings, settings_path);
    if (saved) {
        return std::nullopt;
    }
    settings.shortcuts = std::move(previous);
    return translate_with_args("Could not save shortcuts: {error}", {{"error", saved.error()}});
}

}  // namespace kestrane::ui
