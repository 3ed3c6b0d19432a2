// The widgets of the top bar: the square icon button with its tooltip, disabled state and
// flash; the thumbnail-size step buttons and slider; the status label; and hover texts drawn
// as unformatted text. UI thread only (Dear ImGui).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/icons.hpp"
#include "ui/mouse.hpp"

namespace kestrane::ui {

inline constexpr float toolbar_button_side = 32;

// Where a control was drawn and what the pointer did with it.
struct ControlResponse {
    bool clicked = false;
    bool hovered = false;
    ImVec2 min;
    ImVec2 max;
    [[nodiscard]] ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

// A hover text of any content: never read as a format, "##" shows as written.
void hover_text(std::string_view text);

// A 32 x 32 button at the cursor. With a reason it is disabled, drawn in grey and its hover
// text is the tooltip, a line break and the reason.
ControlResponse icon_button(IconKind icon, std::string_view tooltip,
                            const std::optional<std::string>& disabled_reason, float flash);

// A 16 x 24 button that makes the size larger (+1) or smaller (-1) by a factor 1.25.
void size_step_button(IconKind icon, float& size, int direction);

// The 90-point logarithmic slider of the thumbnail size, 100 to 2400.
ControlResponse size_slider(float& size);

// A label in the status style (the count or the position).
ControlResponse status_label(std::string_view text);

// The part of `text` that fits into `width` points, ended by "…" when it was cut.
[[nodiscard]] std::string ellipsized(std::string_view text, float width);

// A colour of the panels' rules, packed for the draw list as it stands.
[[nodiscard]] ImU32 packed(Rgba colour);

}  // namespace kestrane::ui
