#include "ui/shortcut_capture.hpp"

#include <array>
#include <string_view>

#include "app/translation.hpp"

namespace kestrane::ui {
namespace {

constexpr std::array<std::string_view, 8> modifier_key_names{
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
    "AltLeft",   "AltRight",   "SuperLeft",   "SuperRight"};

// The action other than `action` that already has this combination, if any.
std::optional<Action> action_using(const Settings& settings, Action action,
                                   const Shortcut& candidate, Key key) {
    for (std::uint8_t index = 0; index < action_count; ++index) {
        const auto other = static_cast<Action>(index);
        if (other == action) {
            continue;
        }
        const Shortcut bound = effective_shortcut(settings, other);
        if (bound.key.empty() || key_from_name(bound.key) != key) {
            continue;
        }
        if (bound.ctrl == candidate.ctrl && bound.shift == candidate.shift &&
            bound.alt == candidate.alt) {
            return other;
        }
    }
    return std::nullopt;
}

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

CaptureStep capture_shortcut(Settings& settings, Action action,
                             std::span<const CapturePress> presses) {
    const auto escape = key_from_name("Escape");
    for (const CapturePress& press : presses) {
        if (press.key && press.key == escape) {
            return {false, std::nullopt, true, false};
        }
        if (press.modifiers.command || (press.key && is_modifier_key(*press.key))) {
            continue;
        }
        if (!press.key) {
            return {true, translate_with_args("Unknown key", {}), false, false};
        }
        const Shortcut candidate{std::string(key_name(*press.key)), press.modifiers.ctrl,
                                 press.modifiers.shift, press.modifiers.alt};
        if (const auto other = action_using(settings, action, candidate, *press.key)) {
            return {true,
                    translate_with_args(
                        "{keys} is already used for {action}.",
                        {{"keys", shortcut_text(candidate)}, {"action", action_label(*other)}}),
                    false, false};
        }
        settings.shortcuts.insert_or_assign(std::string(action_id(action)), candidate);
        return {false, std::nullopt, true, true};
    }
    return {};
}

void remove_shortcut(Settings& settings, Action action) {
    settings.shortcuts.insert_or_assign(std::string(action_id(action)), Shortcut{});
}

void restore_default_shortcuts(Settings& settings) {
    settings.shortcuts.clear();
}

}  // namespace kestrane::ui
