/*
 * Maps a GLFW key code to a Key in two steps. key_of_glfw first tries the text that the keyboard
 * layout gives the key; if there is none, or it matches no Key, physical_key goes by the code
 * alone. That second step works out letters, digits and function keys from their offset within a
 * run of consecutive codes, and looks up the rest in named_keys. A code outside the runs and the
 * table gives an empty result.
 */
#include "ui/glfw_keys.hpp"

#include <GLFW/glfw3.h>

#include <array>
#include <string>
#include <utility>

namespace kestrane::ui {
namespace {

// Keys that are named rather than printed, and the physical keys a layout may leave unnamed.
constexpr std::array<std::pair<int, std::string_view>, 38> named_keys{{
    {GLFW_KEY_DOWN, "Down"},
    {GLFW_KEY_LEFT, "Left"},
    {GLFW_KEY_RIGHT, "Right"},
    {GLFW_KEY_UP, "Up"},
    {GLFW_KEY_ESCAPE, "Escape"},
    {GLFW_KEY_TAB, "Tab"},
    {GLFW_KEY_BACKSPACE, "Backspace"},
    {GLFW_KEY_ENTER, "Enter"},
    {GLFW_KEY_KP_ENTER, "Enter"},
    {GLFW_KEY_SPACE, "Space"},
    {GLFW_KEY_INSERT, "Insert"},
    {GLFW_KEY_DELETE, "Delete"},
    {GLFW_KEY_HOME, "Home"},
    {GLFW_KEY_END, "End"},
    {GLFW_KEY_PAGE_UP, "PageUp"},
    {GLFW_KEY_PAGE_DOWN, "PageDown"},
    {GLFW_KEY_LEFT_SHIFT, "ShiftLeft"},
    {GLFW_KEY_RIGHT_SHIFT, "ShiftRight"},
    {GLFW_KEY_LEFT_CONTROL, "ControlLeft"},
    {GLFW_KEY_RIGHT_CONTROL, "ControlRight"},
    {GLFW_KEY_LEFT_ALT, "AltLeft"},
    {GLFW_KEY_RIGHT_ALT, "AltRight"},
    {GLFW_KEY_LEFT_SUPER, "SuperLeft"},
    {GLFW_KEY_RIGHT_SUPER, "SuperRight"},
    {GLFW_KEY_WORLD_2, "IntlBackslash"},
    {GLFW_KEY_COMMA, "Comma"},
    {GLFW_KEY_PERIOD, "Period"},
    {GLFW_KEY_SLASH, "Slash"},
    {GLFW_KEY_SEMICOLON, "Semicolon"},
    {GLFW_KEY_APOSTROPHE, "Quote"},
    {GLFW_KEY_LEFT_BRACKET, "OpenBracket"},
    {GLFW_KEY_RIGHT_BRACKET, "CloseBracket"},
    {GLFW_KEY_BACKSLASH, "Backslash"},
    {GLFW_KEY_GRAVE_ACCENT, "Backtick"},
    {GLFW_KEY_MINUS, "Minus"},
    {GLFW_KEY_EQUAL, "Equals"},
    {GLFW_KEY_KP_ADD, "Plus"},
    {GLFW_KEY_KP_SUBTRACT, "Minus"},
}};

std::optional<Key> physical_key(int glfw_key) {
    if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z) {
        // GLFW_KEY_C lies 2 past GLFW_KEY_A, so it gives 'C'. The view needs its explicit length
        // of 1 because a lone char has no terminator.
        const char letter = static_cast<char>('A' + (glfw_key - GLFW_KEY_A));
        return key_from_name(std::string_view(&letter, 1));
    }
    if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9) {
        const char digit = static_cast<char>('0' + (glfw_key - GLFW_KEY_0));
        return key_from_name(std::string_view(&digit, 1));
    }
    // Keypad digits share the names of the top row, so keypad 7 and the main 7 become the same
    // Key.
    if (glfw_key >= GLFW_KEY_KP_0 && glfw_key <= GLFW_KEY_KP_9) {
        const char digit = static_cast<char>('0' + (glfw_key - GLFW_KEY_KP_0));
        return key_from_name(std::string_view(&digit, 1));
    }
    // The offset starts at 0 but the names at F1, hence the + 1: GLFW_KEY_F12 is 11 + 1, "F12".
    if (glfw_key >= GLFW_KEY_F1 && glfw_key <= GLFW_KEY_F25) {
        return key_from_name("F" + std::to_string(glfw_key - GLFW_KEY_F1 + 1));
    }
    for (const auto& [code, name] : named_keys) {
        if (code == glfw_key) {
            return key_from_name(name);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Key> key_of_glfw(int glfw_key) {
    // The layout's character decides for printable keys; GLFW names none for the others.
    if (const char* name = glfwGetKeyName(glfw_key, 0); name != nullptr) {
        // Text that matches no Key falls through to the physical key instead of ending the search.
        if (auto key = key_from_layout_text(name)) {
            return key;
        }
    }
    return physical_key(glfw_key);
}

}  // namespace kestrane::ui
