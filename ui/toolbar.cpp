/*
 * Draws the top bar's controls: an ImGui item takes the input and gives the rectangle, and icons,
 * flashes and the slider's fill are painted over it on the window's draw list. last_item reads
 * ImGui's record of the item just submitted and hands click, hover and rectangle back as a
 * ControlResponse, from which callers anchor badges and menus. The controls keep no state between
 * frames: the size controls write straight into the caller's value, and the flash strength comes
 * in with each call. Whatever is pushed on ImGui's ID, style or disabled stacks is popped before
 * the function returns.
 */
#include "ui/toolbar.hpp"

#include <algorithm>
#include <cmath>

#include "app/translation.hpp"
#include "ui/top_bar_rules.hpp"

namespace kestrane::ui {
namespace {

constexpr float corner_radius = 6;
constexpr Rgba hover_background{28, 35, 44, 255};
constexpr Rgba step_idle{139, 152, 165, 255};
constexpr Rgba accent{88, 166, 255, 255};
constexpr Rgba slider_rail{61, 72, 86, 255};
constexpr float slider_width = 90;
constexpr float step_width = 16;
constexpr float step_height = 24;
constexpr std::string_view ellipsis = "\u2026";

ImVec4 as_vec4(Rgba colour) {
    return ImGui::ColorConvertU32ToFloat4(packed(colour));
}

// Call it straight after the item, before another is submitted. Hover counts on a disabled item
// too, so a greyed button can still show its reason.
ControlResponse last_item(bool clicked) {
    return {clicked, ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
            ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

void icon_button_widget(IconKind icon, std::string_view tooltip,
                        const std::optional<std::string>& disabled_reason, float flash,
                        ControlResponse& response) {
    const bool disabled = disabled_reason.has_value();
    if (disabled) {
        ImGui::BeginDisabled();
    }
    // The label "icon" is shared by these buttons, so the icon's number keeps their IDs apart; the
    // same icon twice in one ID scope would clash.
    ImGui::PushID(static_cast<int>(icon));
    const bool clicked =
        ImGui::InvisibleButton("icon", ImVec2(toolbar_button_side, toolbar_button_side));
    response = last_item(clicked && !disabled);
    ImGui::PopID();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // Unlike response.hovered, this is false on a disabled button: the hand cursor and the hover
    // colour follow this one, the hover text the other.
    const bool hovered_enabled = !disabled && ImGui::IsItemHovered();
    if (hovered_enabled || ImGui::IsItemFocused()) {
        painter.AddRectFilled(response.min, response.max, packed(hover_background), corner_radius);
    }
    const Rgba colour = icon_colour(icon, hovered_enabled, disabled);
    // At flash 0.5 the fill is scaled by 0.175 and the edge by 0.5; at 0 neither is drawn.
    if (flash > 0) {
        painter.AddRectFilled(response.min, response.max,
                              packed(scaled_colour(colour, 0.35F * flash)), corner_radius);
        // A 1-point stroke inside the edge: its centre line lies half a point in.
        painter.AddRect(ImVec2(response.min.x + 0.5F, response.min.y + 0.5F),
                        ImVec2(response.max.x - 0.5F, response.max.y - 0.5F),
                        packed(scaled_colour(colour, flash)), corner_radius, ImDrawFlags_None, 1);
    }
    paint_icon(painter, response.min.x, response.min.y, response.max.x, response.max.y, icon,
               packed(colour));
    if (hovered_enabled) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (response.hovered) {
        hover_text(disabled ? disabled_hover_text(tooltip, *disabled_reason)
                            : std::string(tooltip));
    }
    if (disabled) {
        ImGui::EndDisabled();
    }
}

}  // namespace

ImU32 packed(Rgba colour) {
    // Colours built this way skip ImGui's style alpha, so the dimming of BeginDisabled does not
    // reach the painted icon; its grey has to come from icon_colour.
    return IM_COL32(colour.r, colour.g, colour.b, colour.a);
}

void hover_text(std::string_view text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
}

ControlResponse icon_button(IconKind icon, std::string_view tooltip,
                            const std::optional<std::string>& disabled_reason, float flash) {
    ControlResponse response;
    // The nested group keeps the disabled state to this one button.
    ImGui::BeginGroup();
    icon_button_widget(icon, tooltip, disabled_reason, flash, response);
    ImGui::EndGroup();
    return response;
}

void size_step_button(IconKind icon, float& size, int direction) {
    ImGui::PushID(static_cast<int>(icon));
    const bool clicked = ImGui::InvisibleButton("step", ImVec2(step_width, step_height));
    ImGui::PopID();
    const ControlResponse response = last_item(clicked);
    paint_icon(*ImGui::GetWindowDrawList(), response.min.x, response.min.y, response.max.x,
               response.max.y, icon, packed(response.hovered ? accent : step_idle));
    if (response.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        hover_text(
            translate(ui_is_french(), direction > 0 ? "Larger thumbnails" : "Smaller thumbnails"));
    }
    if (clicked) {
        size = stepped_thumbnail_size(size, direction);
    }
}

ControlResponse size_slider(float& size) {
    ImGui::PushItemWidth(slider_width);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 4));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, as_vec4(slider_rail));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, as_vec4(slider_rail));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, as_vec4(slider_rail));
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, as_vec4(accent));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, as_vec4(accent));
    // True in each frame that changes the value, so `clicked` in the slider's response means
    // "changed" and can repeat during a drag. The empty format hides the number, and NoInput keeps
    // Ctrl+click from opening a text field.
    const bool changed = ImGui::SliderFloat(
        "##thumbnail size", &size, 100, 2400, "",
        ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar();
    ImGui::PopItemWidth();
    const ControlResponse response = last_item(changed);
    // The rail before the handle is filled, as far as the value lies along the log scale.
    const float share = std::clamp(std::log(size / 100) / std::log(24.0F), 0.0F, 1.0F);
    // 24 is 2400 / 100: a size of 490 gives log(4.9) / log(24), about 0.5, and fills half the
    // rail. The strip covers the middle 30 percent of the height.
    const float height = response.max.y - response.min.y;
    ImGui::GetWindowDrawList()->AddRectFilled(
        ImVec2(response.min.x, response.min.y + height * 0.35F),
        ImVec2(response.min.x + (response.max.x - response.min.x) * share,
               response.max.y - height * 0.35F),
        ImGui::GetColorU32(ImGuiCol_TextSelectedBg), 2);
    return response;
}

ControlResponse status_label(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    return last_item(false);
}

std::string ellipsized(std::string_view text, float width) {
    const auto text_width = [](std::string_view part) {
        return ImGui::CalcTextSize(part.data(), part.data() + part.size(), false).x;
    };
    if (text_width(text) <= width) {
        return std::string(text);
    }
    // May be negative in a very narrow space; then no sequence fits and the ellipsis comes back
    // alone, even if it is wider than `width`.
    const float room = width - text_width(ellipsis);
    std::size_t end = 0;
    for (std::size_t next = 0; next < text.size();) {
        // Whole UTF-8 sequences only.
        std::size_t step = 1;
        // Continuation bytes have the form 10xxxxxx: for "é", bytes C3 A9, the step grows to 2, so
        // the cut cannot split the character.
        while (next + step < text.size() &&
               (static_cast<unsigned char>(text[next + step]) & 0xC0) == 0x80) {
            ++step;
        }
        if (text_width(text.substr(0, next + step)) > room) {
            break;
        }
        next += step;
        end = next;
    }
    return std::string(text.substr(0, end)) + std::string(ellipsis);
}

}  // namespace kestrane::ui
