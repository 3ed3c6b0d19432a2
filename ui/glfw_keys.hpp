// The key of a GLFW key event in the fixed key-name list: printable keys by the character
// they give on the user's keyboard layout (so that "Z" is the key labelled Z on an AZERTY
// keyboard), the other keys by a fixed table. UI thread only (asks the window system).
#pragma once

#include <optional>

#include "ui/shortcuts.hpp"

namespace kestrane::ui {

[[nodiscard]] std::optional<Key> key_of_glfw(int glfw_key);

}  // namespace kestrane::ui
