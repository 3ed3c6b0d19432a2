// What the top bar shows and allows, decided without drawing: the status hints, which buttons
// are disabled and why, the hover texts, the folder buttons' flash, the undo badge, the
// labels, the order button, the click legend, the thumbnail-size steps, the spinner's arc and
// the button colours. Pure functions over plain values; UI thread (they read `ui_language`).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/order.hpp"
#include "app/settings.hpp"
#include "ui/busy_rule.hpp"
#include "ui/icons.hpp"
#include "ui/mouse.hpp"

namespace kestrane::ui {

// The frame's reasons to refuse actions, each translated; computed once per frame.
struct StatusHints {
    bool long_busy = false;
    std::optional<std::string> busy_hint;       // "Kestrane is busy: wait a moment"
    std::optional<std::string> no_folder_hint;  // "Open a folder first"
    std::optional<std::string> status_hint;     // the first of those, else "No photos left to sort"
};
[[nodiscard]] StatusHints status_hints(bool long_busy, bool folder_open, bool photos_empty);

// The square buttons of the bar.
enum class BarButton : std::uint8_t {
    OpenFolder,
    ShowFolder,
    KeptFolder,
    RejectedFolder,
    Refresh,
    Settings,
    RejectAll,
    KeepAll,
    Zoom,
    Order,
    Undo,
};
inline constexpr std::size_t bar_button_count = 11;

// Why the button cannot be used now; none when it can.
[[nodiscard]] std::optional<std::string> disabled_reason(BarButton button, const StatusHints& hints,
                                                         std::uint64_t undo_count);

// The hover text of a disabled control: its tooltip, a line break and the reason.
[[nodiscard]] std::string disabled_hover_text(std::string_view tooltip, std::string_view reason);

// The undo button's tooltip: the action's tooltip and the count in parentheses.
[[nodiscard]] std::string undo_tooltip(const Settings& settings, std::uint64_t undo_count);
// The badge over the undo button: none at 0, "99+" above 99.
[[nodiscard]] std::optional<std::string> undo_badge_text(std::uint64_t undo_count);

// The flash of the kept (`Keep`) or rejected (`Reject`) folder button: only the button of the
// last confirmed sort's folder glows.
[[nodiscard]] float folder_flash(std::uint8_t sorted_into, std::optional<Clock::duration> glow_age,
                                 std::uint8_t button_folder);

// "3 / 12" in the viewer ("0 / 0" without photos); "{n} photo(s)" in the grid, translated.
[[nodiscard]] std::string position_label(std::uint64_t current_index, std::uint64_t count);
[[nodiscard]] std::string count_label(std::uint64_t count);

// The last component of the open folder, or "Open a photo folder" without one.
[[nodiscard]] std::string folder_name_text(const std::optional<std::filesystem::path>& folder);

[[nodiscard]] IconKind order_icon(Order order);
[[nodiscard]] std::string order_tooltip(Order order);
// The menu's entries, in menu order.
inline constexpr std::array<Order, 5> order_menu_sequence{Order::Oldest, Order::Newest, Order::Name,
                                                          Order::Largest, Order::Smallest};

// The click legend: "Left click: keep · Right click: reject", exchanged when swapped.
[[nodiscard]] std::string click_legend(bool swapped);
// The toast after a swap, for the new state.
[[nodiscard]] std::string swap_toast_text(bool swapped);
// The legend's five-line hover text.
[[nodiscard]] std::string legend_hover_text(const Settings& settings);

// The thumbnail size after a click on a step button (+1 larger, -1 smaller), or after a wheel
// movement of `dy` points over the slider.
[[nodiscard]] float stepped_thumbnail_size(float size, int direction);
[[nodiscard]] float wheeled_thumbnail_size(float size, float dy);

// The spinner's 17 points around `centre` in a square `side` high, at input time `t` seconds.
[[nodiscard]] std::vector<OutlinePoint> spinner_points(double t, OutlinePoint centre, float side);

// The icon colour of a square button.
[[nodiscard]] Rgba icon_colour(IconKind icon, bool hovered, bool disabled);
// A colour with each channel, alpha included, scaled by `factor` and rounded.
[[nodiscard]] Rgba scaled_colour(Rgba colour, float factor);

}  // namespace kestrane::ui
