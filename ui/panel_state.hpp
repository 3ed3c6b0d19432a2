// What the panels keep between frames inside the `App`: the shortcut capture of the settings
// window, the order menu's open state, and where the controls were drawn last (the centres a
// scripted run clicks: every frame, each holds its last value while its control is hidden).
// UI thread only; plain values.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/order.hpp"
#include "app/translation.hpp"
#include "ui/mouse.hpp"
#include "ui/shortcuts.hpp"
#include "ui/top_bar_rules.hpp"

namespace kestrane::ui {

struct PanelState {
    Action capturing_action = Action::None;  // whose binding the editor is capturing
    std::optional<std::string> capture_message;
    bool order_menu_open = false;           // the menu was open at the end of the last frame
    bool order_menu_open_at_press = false;  // ... when the order button was pressed
    std::optional<OutlinePoint> order_button_target;
    std::vector<std::pair<Order, OutlinePoint>> order_menu_targets;
    float shortcut_list_height = 0;  // the list's content height in the last frame

    std::array<std::optional<OutlinePoint>, bar_button_count> bar_targets;
    std::optional<OutlinePoint> legend_target;
    std::optional<OutlinePoint> collapse_target;
    std::optional<OutlinePoint> language_box_target;
    std::vector<std::pair<UiLanguage, OutlinePoint>> language_entry_targets;
    std::array<std::optional<OutlinePoint>, action_count> binding_targets;
    std::optional<OutlinePoint> done_target;
};

}  // namespace kestrane::ui
