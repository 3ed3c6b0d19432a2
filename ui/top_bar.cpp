// The top bar of the App: the folder buttons on the left; settings, batch sorting, the click
// legend, the zoom or size and order controls, undo, the count and the folder name placed from
// the right edge leftwards. UI thread only.
//
// [SECTION] Left group
// [SECTION] Right group
// [SECTION] Order menu
#include <imgui.h>

#include "app/translation.hpp"
#include "ui/app.hpp"
#include "ui/toolbar.hpp"
#include "ui/top_bar_rules.hpp"

namespace kestrane::ui {
namespace {

constexpr float row_height = 32;
constexpr float spacing = 6;
constexpr float legend_half_width = 240.0F / 23.0F;
constexpr float legend_half_height = 16;
constexpr float badge_size = 9;
constexpr ImU32 weak_text = IM_COL32(139, 152, 165, 255);
constexpr ImU32 accent_blue = IM_COL32(88, 166, 255, 255);
constexpr float tick_stroke = 1.6F;
constexpr const char* order_menu_id = "order menu";

// Controls placed from the right edge of the row leftwards, each centred on the row.
class RightToLeft {
  public:
    RightToLeft(float right, float top) : x_(right), top_(top) {}
    // Puts the cursor where the next control of this size goes.
    void place(float width, float height) {
        // From a right edge of 1000, a 32-point button starts at 968 and x_ moves on to 962, the
        // gap included. A control 24 high sits 4 points below the row's top. Nothing is measured
        // here: the caller must draw a control of just this size next.
        x_ -= width;
        ImGui::SetCursorScreenPos(ImVec2(x_, top_ + (row_height - height) / 2));
        x_ -= spacing;
    }
    void separator() {
        // Draws without submitting an item; the next place() sets the cursor afresh, so ImGui's
        // own layout does not matter here.
        place(1, row_height);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 4),
                                            ImVec2(at.x, at.y + row_height - 4),
                                            ImGui::GetColorU32(ImGuiCol_Separator));
    }
    [[nodiscard]] float left() const { return x_; }

  private:
    float x_;
    float top_;
};

void vertical_separator() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Here the line needs a real item, because the left group flows with SameLine, which continues
    // from the last item.
    ImGui::Dummy(ImVec2(1, row_height));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 4), ImVec2(at.x, at.y + row_height - 4),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
}

ImVec2 text_size(const std::string& text) {
    // With `false`, "##" and what follows it are measured too, matching the unformatted text that
    // is drawn.
    return ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false);
}

}  // namespace

// [SECTION] Left group

void App::top_bar_left(MainWindow& window, Clock::time_point now, const StatusHints& hints) {
    // Held through top_bar as well, so both groups share this spacing; the horizontal part equals
    // the gap that RightToLeft leaves.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, 4));
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    // Without a recent decision both the age and the target say "nothing". With one, the kept and
    // rejected buttons receive the same age and target and differ in the folder they compare it
    // with.
    const auto glow_age = decision_glow_
                              ? std::optional<Clock::duration>(now - decision_glow_->second)
                              : std::nullopt;
    const std::uint8_t sorted_into =
        decision_glow_ ? static_cast<std::uint8_t>(decision_glow_->first) : sorted_into_nothing;
    const std::uint64_t undo_count = busy_.undo_count;

    struct LeftButton {
        IconKind icon;
        Action action;
        BarButton button;
        float flash;
    };
    const LeftButton left[] = {
        {IconKind::FolderOpen, Action::Open, BarButton::OpenFolder, 0},
        {IconKind::FolderReveal, Action::OpenSource, BarButton::ShowFolder, 0},
        {IconKind::FolderKept, Action::OpenKept, BarButton::KeptFolder,
         folder_flash(sorted_into, glow_age, static_cast<std::uint8_t>(SortTarget::Keep))},
        {IconKind::FolderRejected, Action::OpenRejected, BarButton::RejectedFolder,
         folder_flash(sorted_into, glow_age, static_cast<std::uint8_t>(SortTarget::Reject))},
        {IconKind::RefreshArrows, Action::Refresh, BarButton::Refresh, 0},
    };
    for (const LeftButton& button : left) {
        if (bar_button(button.button, button.icon, action_tooltip(settings_, button.action),
                       disabled_reason(button.button, hints, undo_count), button.flash)
                .clicked) {
            // Called in the middle of drawing, so the controls after this one already see what the
            // action changed. undo_count was copied before the loop and stays the same for the
            // whole left group.
            run_action(button.action);
        }
        ImGui::SameLine();
    }
    vertical_separator();
    ImGui::SameLine();
    // Five buttons of 32 + 6 points, then the 1-point line and its gap: left_end lies 197 points
    // right of start.x. The folder name begins here.
    const float left_end = ImGui::GetCursorScreenPos().x;
    top_bar(window, now, hints, left_end, right);
    // The right group leaves the cursor somewhere inside the row. This moves it below the row for
    // what follows, and the empty Dummy makes ImGui count the moved position in the window's
    // extent.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + row_height));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopStyleVar();
}

// [SECTION] Right group

void App::top_bar(MainWindow& window, Clock::time_point now, const StatusHints& hints,
                  float left_end, float right) {
    // The cursor must still stand at the top of the row, as top_bar_left leaves it. Controls are
    // placed from the right, so the first one in the code is the rightmost, and a wider one pushes
    // those after it to the left.
    const float top = ImGui::GetCursorScreenPos().y;
    RightToLeft row(right, top);
    const bool french = ui_is_french();

    row.place(toolbar_button_side, toolbar_button_side);
    if (bar_button(BarButton::Settings, IconKind::SettingsKeyboard,
                   translate(french, "Settings: language, shortcuts, mouse"), std::nullopt, 0)
            .clicked) {
        settings_open_ = true;
    }
    row.separator();
    row.place(toolbar_button_side, toolbar_button_side);
    if (bar_button(BarButton::RejectAll, IconKind::RejectAllList,
                   action_tooltip(settings_, Action::RejectAll),
                   disabled_reason(BarButton::RejectAll, hints, busy_.undo_count), 0)
            .clicked) {
        run_action(Action::RejectAll);
    }
    row.place(toolbar_button_side, toolbar_button_side);
    if (bar_button(BarButton::KeepAll, IconKind::KeepAllList,
                   action_tooltip(settings_, Action::KeepAll),
                   disabled_reason(BarButton::KeepAll, hints, busy_.undo_count), 0)
            .clicked) {
        run_action(Action::KeepAll);
    }
    row.place(toolbar_button_side, toolbar_button_side);
    click_legend_control(now);
    row.separator();

    if (viewer_open_) {
        row.place(toolbar_button_side, toolbar_button_side);
        if (bar_button(BarButton::Zoom, actual_size_ ? IconKind::ZoomOut : IconKind::ZoomIn,
                       action_tooltip(settings_, Action::Zoom), std::nullopt, 0)
                .clicked) {
            // The pan goes back to zero at each switch, so an offset from one scale is not carried
            // over to the other.
            actual_size_ = !actual_size_;
            viewer_pan_ = ImVec2(0, 0);
        }
    } else {
        // 16 by 24 and the 90 below repeat the step and slider sizes in toolbar.cpp; change them
        // together, or the controls overlap or drift apart. The "larger" button comes first and so
        // stands right of the slider, which already shows its click in the same frame.
        row.place(16, 24);
        size_step_button(IconKind::ThumbLarger, settings_.thumbnail_size, 1);
        row.place(90, ImGui::GetFrameHeight());
        const ControlResponse slider = size_slider(settings_.thumbnail_size);
        if (slider.hovered) {
            hover_text(translate(french, "Thumbnail size · Scroll to resize"));
            ImGuiIO& io = ImGui::GetIO();
            const float dy = io.MouseWheel * 40;
            // Takes the wheel for the slider: code that reads it later in this frame sees no
            // scroll. One notch, 1.0, becomes a dy of 40.
            io.MouseWheel = 0;
            if (dy != 0) {
                settings_.thumbnail_size = wheeled_thumbnail_size(settings_.thumbnail_size, dy);
            }
        }
        row.place(16, 24);
        size_step_button(IconKind::ThumbSmaller, settings_.thumbnail_size, -1);
        row.place(toolbar_button_side, toolbar_button_side);
        order_button_and_menu();
    }
    row.separator();

    row.place(toolbar_button_side, toolbar_button_side);
    const ControlResponse undo =
        bar_button(BarButton::Undo, IconKind::UndoArrow, undo_tooltip(settings_, busy_.undo_count),
                   disabled_reason(BarButton::Undo, hints, busy_.undo_count), 0);
    if (undo.clicked) {
        run_action(Action::Undo);
    }
    if (const auto badge = undo_badge_text(busy_.undo_count)) {
        // Measured at the badge's own font size, to align its right edge 1 point inside the
        // button: with the button ending at 500 and a text 10 wide, it starts at 489.
        const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(badge_size, FLT_MAX, 0, badge->c_str());
        ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), badge_size,
                                            ImVec2(undo.max.x - 1 - size.x, undo.min.y + 1),
                                            weak_text, badge->c_str());
    }

    // The spinner takes the place of the count while work runs. If both conditions hold, the hover
    // text names the copy check.
    if (hints.long_busy || copy_search_running_) {
        const float side = ImGui::GetFrameHeight();
        row.place(side, side);
        ImGui::Dummy(ImVec2(side, side));
        const ImVec2 min = ImGui::GetItemRectMin();
        if (ImGui::IsItemVisible()) {
            // Asks for the next frame of the spinner, which is computed from ImGui's clock and not
            // from a stored phase. Out of view, it asks for no repaint.
            window.request_repaint_after(std::chrono::milliseconds(100));
            const auto points =
                spinner_points(ImGui::GetTime(), {min.x + side / 2, min.y + side / 2}, side);
            std::vector<ImVec2> line;
            for (const auto& point : points) {
                line.emplace_back(point.x, point.y);
            }
            ImGui::GetWindowDrawList()->AddPolyline(line.data(), static_cast<int>(line.size()),
                                                    ImGui::GetColorU32(ImGuiCol_Text),
                                                    ImDrawFlags_None, 2);
        }
        if (ImGui::IsItemHovered()) {
            hover_text(
                translate(french, copy_search_running_ ? "Checking exact copies…" : "Working…"));
        }
    } else {
        const std::uint64_t count = displayed_.photos.size();
        const std::string label =
            viewer_open_ ? position_label(displayed_.current_index, count) : count_label(count);
        // The label's width varies, so it is measured before it is placed; a longer one leaves
        // less room for the folder name.
        const ImVec2 size = text_size(label);
        row.place(size.x, size.y);
        if (status_label(label).hovered) {
            hover_text(translate(
                french, viewer_open_ ? "Position among the photos remaining" : "Photos remaining"));
        }
    }

    // The folder name takes what is left of the row, cut with an ellipsis.
    const std::string name = folder_name_text(folder_path_);
    // With row.left() at 700 and left_end at 203 the name gets 497 points. In a crowded bar the
    // difference can shrink below zero; the floor of 12 keeps the width positive, at the price of
    // running under the right group.
    const float width = std::max(row.left() - left_end, 12.0F);
    const std::string shown = ellipsized(name, width);
    const ImVec2 size = text_size(shown);
    ImGui::SetCursorScreenPos(ImVec2(left_end, top));
    // The item spans the whole free width, so hovering beside a short name also shows the full
    // text. AddText submits no item, so the hover test below still refers to this one.
    ImGui::Dummy(ImVec2(width, row_height));
    ImGui::GetWindowDrawList()->AddText(ImVec2(left_end, top + (row_height - size.y) / 2),
                                        weak_text, shown.data(), shown.data() + shown.size());
    if (ImGui::IsItemHovered()) {
        hover_text(name);
    }
}

ControlResponse App::bar_button(BarButton which, IconKind icon, std::string_view tooltip,
                                const std::optional<std::string>& reason, float flash) {
    const ControlResponse response = icon_button(icon, tooltip, reason, flash);
    // Records the centre of the button as drawn in this frame. A button that is not drawn, such as
    // Order while the viewer is open, keeps its last point.
    panels_.bar_targets[static_cast<std::size_t>(which)] =
        OutlinePoint{response.centre().x, response.centre().y};
    return response;
}

void App::click_legend_control(Clock::time_point now) {
    const bool clicked =
        ImGui::InvisibleButton("click legend", ImVec2(toolbar_button_side, toolbar_button_side));
    if (clicked) {
        // Switched before the legend is painted below, so the picture and the hover text show the
        // new state in the same frame.
        settings_.swapped = !settings_.swapped;
        toast_ = Toast{swap_toast_text(settings_.swapped), now};
    }
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 centre(min.x + toolbar_button_side / 2, min.y + toolbar_button_side / 2);
    panels_.legend_target = OutlinePoint{centre.x, centre.y};
    paint_mouse(*ImGui::GetWindowDrawList(), centre.x - legend_half_width,
                centre.y - legend_half_height, centre.x + legend_half_width,
                centre.y + legend_half_height, settings_.swapped);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        hover_text(legend_hover_text(settings_));
    }
}

// [SECTION] Order menu

void App::order_button_and_menu() {
    const Order current = settings_.order;
    const ControlResponse button =
        bar_button(BarButton::Order, order_icon(current), order_tooltip(current), std::nullopt, 0);
    panels_.order_button_target = panels_.bar_targets[static_cast<std::size_t>(BarButton::Order)];
    // A press on the button while the menu is open closes the menu (the toolkit closes it at
    // the press); the click that follows must not open it again.
    if (ImGui::IsItemActivated()) {
        // order_menu_open still holds the previous frame's answer, because BeginPopup below
        // refreshes it later. The noted value stays until the next press: a press with the menu
        // closed stores false, and its click opens the menu.
        panels_.order_menu_open_at_press = panels_.order_menu_open;
    }
    if (button.clicked && !panels_.order_menu_open_at_press) {
        // OpenPopup and BeginPopup must run at the same ID level to mean the same popup, so
        // neither may move inside a PushID.
        ImGui::OpenPopup(order_menu_id);
    }
    std::vector<std::pair<Order, OutlinePoint>> targets;
    std::optional<Order> chosen;
    ImGui::SetNextWindowPos(ImVec2(button.min.x, button.max.y + 2));
    panels_.order_menu_open = ImGui::BeginPopup(order_menu_id);
    if (panels_.order_menu_open) {
        order_menu_items(current, targets, chosen);
        ImGui::EndPopup();
    }
    // Replaced in each call, so a closed menu leaves no targets behind.
    panels_.order_menu_targets = std::move(targets);
    if (chosen) {
        // Applied after the menu is finished, so its entries were drawn against one order.
        // apply_chosen_order takes no argument, so the settings are written first; the index is
        // reset afterwards, to the start of the new sequence. Choosing the current order again
        // also returns to the first photo.
        settings_.order = *chosen;
        settings_.newest_first = *chosen == Order::Newest;
        apply_chosen_order();
        displayed_.current_index = 0;
        scroll_to_current_ = true;
    }
}

void App::order_menu_items(Order current, std::vector<std::pair<Order, OutlinePoint>>& targets,
                           std::optional<Order>& chosen) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 2));
    for (const Order order : order_menu_sequence) {
        const bool is_current = order == current;
        if (is_current) {
            ImGui::PushStyleColor(ImGuiCol_Text, accent_blue);
        }
        ImGui::PushID(static_cast<int>(order));
        // The leading spaces leave room for the tick, and belong to the measured width.
        const std::string label = "     " + std::string(order_label(order));
        const ImVec2 label_size = text_size(label);
        const bool clicked = ImGui::Selectable("##entry", false, 0, ImVec2(label_size.x + 10, 0));
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        // The Selectable has no visible label, so the text is painted here, centred on its height.
        // It must come before PopStyleColor, or the current order would lose its accent colour.
        ImGui::GetWindowDrawList()->AddText(ImVec2(min.x, (min.y + max.y - label_size.y) / 2),
                                            ImGui::GetColorU32(ImGuiCol_Text), label.data(),
                                            label.data() + label.size());
        ImGui::PopID();
        if (is_current) {
            ImGui::PopStyleColor();
            const float x = min.x + 9;
            const float y = (min.y + max.y) / 2;
            // From the entry's left edge the tick runs from x 5 to 7.5, 3 points down, then to 13,
            // ending 3.5 above the middle; y grows downwards.
            const ImVec2 tick[] = {{x - 4, y}, {x - 1.5F, y + 3}, {x + 4, y - 3.5F}};
            ImGui::GetWindowDrawList()->AddPolyline(tick, 3, accent_blue, ImDrawFlags_None,
                                                    tick_stroke);
        }
        // Recorded for each entry in menu order, clicked or not; the caller stores the list.
        targets.emplace_back(order, OutlinePoint{(min.x + max.x) / 2, (min.y + max.y) / 2});
        if (clicked) {
            chosen = order;
        }
    }
    ImGui::PopStyleVar(2);
}

}  // namespace kestrane::ui
