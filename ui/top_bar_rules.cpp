/*
 * Turns plain arguments into the texts, colours and sizes the top bar draws. `status_hints`
 * reduces the state of the app to a few translated reasons, `disabled_reason` picks the one that
 * applies to a button, and `disabled_hover_text` puts it under the tooltip. The other functions
 * stand alone or build on each other's strings, as the swap toast does with the click legend.
 * Nothing is stored between calls, but the texts depend on the language in force at the call, so a
 * kept string does not follow a language change.
 */
#include "ui/top_bar_rules.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/engine_messages.hpp"
#include "app/translation.hpp"
#include "app/unicode.hpp"
#include "ui/feedback.hpp"
#include "ui/shortcuts.hpp"

namespace kestrane::ui {
namespace {

constexpr std::string_view joiner = " · ";
// The text "99+" in `undo_badge_text` is a literal of its own and must change together with this
// limit.
constexpr std::uint64_t largest_badge_count = 99;
constexpr double spinner_step_seconds = 0.1;
constexpr int spinner_segments = 16;
// The range the settings hold the thumbnail size in.
constexpr float smallest_thumbnail = 100;
constexpr float largest_thumbnail = 2400;

// The English text is itself the key handed to `translate`; the result is copied into a string so
// that hints can own it.
std::string translated(std::string_view english) {
    return std::string(translate(ui_is_french(), english));
}

}  // namespace

StatusHints status_hints(bool long_busy, bool folder_open, bool photos_empty) {
    StatusHints hints;
    hints.long_busy = long_busy;
    if (long_busy) {
        hints.busy_hint = translated("Kestrane is busy: wait a moment");
    }
    if (!folder_open) {
        hints.no_folder_hint = translated("Open a folder first");
    }
    // The first reason wins, so the user reads the one to clear first: busy with no folder open
    // sets both hints, yet `status_hint` carries the busy text.
    if (hints.busy_hint) {
        hints.status_hint = hints.busy_hint;
    } else if (hints.no_folder_hint) {
        hints.status_hint = hints.no_folder_hint;
    } else if (photos_empty) {
        hints.status_hint = translated("No photos left to sort");
    }
    return hints;
}

std::optional<std::string> disabled_reason(BarButton button, const StatusHints& hints,
                                           std::uint64_t undo_count) {
    switch (button) {
        // A missing folder must not disable this button, since it is the way out of that state.
        case BarButton::OpenFolder:
            return hints.busy_hint;
        // These three need only an open folder and stay usable during long work.
        case BarButton::ShowFolder:
        case BarButton::KeptFolder:
        case BarButton::RejectedFolder:
            return hints.no_folder_hint;
        case BarButton::Refresh:
            return hints.busy_hint ? hints.busy_hint : hints.no_folder_hint;
        case BarButton::RejectAll:
        case BarButton::KeepAll:
            return hints.status_hint;
        case BarButton::Undo:
            // Busy is tested before the count, so during long work an empty undo list still gives
            // the busy text.
            if (hints.busy_hint) {
                return hints.busy_hint;
            }
            if (undo_count == 0) {
                return translated("Nothing to undo yet");
            }
            return std::nullopt;
        case BarButton::Settings:
        case BarButton::Zoom:
        case BarButton::Order:
            return std::nullopt;
    }
    // Reached only by a value outside the enumerators; without a `default` in the switch, the
    // compiler can warn about a button that has no case.
    return std::nullopt;
}

std::string disabled_hover_text(std::string_view tooltip, std::string_view reason) {
    std::string text(tooltip);
    text += '\n';
    text += reason;
    return text;
}

std::string undo_tooltip(const Settings& settings, std::uint64_t undo_count) {
    return action_tooltip(settings, Action::Undo) + " (" + std::to_string(undo_count) + ")";
}

std::optional<std::string> undo_badge_text(std::uint64_t undo_count) {
    if (undo_count == 0) {
        return std::nullopt;
    }
    if (undo_count > largest_badge_count) {
        return "99+";
    }
    return std::to_string(undo_count);
}

float folder_flash(std::uint8_t sorted_into, std::optional<Clock::duration> glow_age,
                   std::uint8_t button_folder) {
    // The second test matters when `button_folder` itself equals `sorted_into_nothing`: the two
    // would match and the button would glow without a sort.
    if (sorted_into != button_folder || sorted_into == sorted_into_nothing) {
        return 0;
    }
    // A matching sort without an age counts as age zero.
    return decision_glow_strength(glow_age.value_or(Clock::duration::zero()));
}

std::string position_label(std::uint64_t current_index, std::uint64_t count) {
    if (count == 0) {
        return "0 / 0";
    }
    // An index past the end shows the last photo: 12 of 12 gives "12 / 12", as does 11. The zero
    // test has to come first, because `count - 1` would wrap around.
    return std::to_string(std::min(current_index, count - 1) + 1) + " / " + std::to_string(count);
}

std::string count_label(std::uint64_t count) {
    return translate_count(count, "{n} photo", "{n} photos");
}

std::string folder_name_text(const std::optional<std::filesystem::path>& folder) {
    if (!folder) {
        return translated("Open a photo folder");
    }
    // "/photos/" names the folder "photos"; the root has no name.
    std::filesystem::path name = folder->filename();
    if (name.empty()) {
        name = folder->parent_path().filename();
        if (folder->parent_path() == *folder) {
            name.clear();
        }
    }
    return to_valid_utf8(name.native());
}

IconKind order_icon(Order order) {
    return order == Order::Newest || order == Order::Largest ? IconKind::OrderDescending
                                                             : IconKind::OrderAscending;
}

std::string order_tooltip(Order order) {
    std::string text(order_label(order));
    text += joiner;
    text += translated("Change the order");
    return text;
}

std::string click_legend(bool swapped) {
    std::string text = translated(swapped ? "Left click: reject" : "Left click: keep");
    text += joiner;
    text += translated(swapped ? "Right click: keep" : "Right click: reject");
    return text;
}

std::string swap_toast_text(bool swapped) {
    return translated("Buttons swapped") + std::string(joiner) + click_legend(swapped);
}

std::string legend_hover_text(const Settings& settings) {
    return click_legend(settings.swapped) + "\n" +
           translated("Middle / Ctrl+click: reject all up to here") + "\n" +
           action_tooltip(settings, Action::Keep) + "\n" +
           action_tooltip(settings, Action::Reject) + "\n" + translated("Click to swap buttons");
}

float stepped_thumbnail_size(float size, int direction) {
    // One step multiplies or divides by 1.25: 1000 becomes 1250 or 800. The clamp makes steps near
    // the ends irreversible: 2000 goes up to 2400, and back down to 1920.
    return std::clamp(size * std::pow(1.25F, static_cast<float>(direction)), smallest_thumbnail,
                      largest_thumbnail);
}

float wheeled_thumbnail_size(float size, float dy) {
    // 40 points of wheel movement equal one button step. Because the factor is a power, two
    // movements of 20 give the same size as one of 40 while no limit is hit.
    return std::clamp(size * std::pow(1.25F, dy / 40.0F), smallest_thumbnail, largest_thumbnail);
}

std::vector<OutlinePoint> spinner_points(double t, OutlinePoint centre, float side) {
    // The angle jumps by a twelfth of a turn every 0.1 s: t = 0.25 gives step 2, or 60 degrees,
    // and a full turn takes 1.2 s.
    const double phase = std::floor(t / spinner_step_seconds) * 2 * std::numbers::pi / 12;
    const double radius = std::max(side / 2.0 - 2.0, 1.0);
    std::vector<OutlinePoint> points;
    points.reserve(spinner_segments + 1);
    for (int k = 0; k <= spinner_segments; ++k) {
        // Each point lies 3π/32 after the last, so 16 segments span 270 degrees and leave a
        // quarter of the circle open.
        const double a = phase + k * 3 * std::numbers::pi / 32;
        points.push_back({centre.x + static_cast<float>(radius * std::cos(a)),
                          centre.y + static_cast<float>(radius * std::sin(a))});
    }
    return points;
}

Rgba icon_colour(IconKind icon, bool hovered, bool disabled) {
    if (disabled) {
        return {56, 61, 66, 102};  // 139, 152, 165 at 40 %, premultiplied
    }
    switch (icon) {
        case IconKind::KeepAllList:
        case IconKind::FolderKept:
            return {63, 185, 80, 255};
        case IconKind::RejectAllList:
        case IconKind::FolderRejected:
            return {248, 81, 73, 255};
        default:
            return hovered ? Rgba{88, 166, 255, 255} : Rgba{230, 237, 243, 255};
    }
}

Rgba scaled_colour(Rgba colour, float factor) {
    auto scale = [factor](std::uint8_t channel) {
        // Adding 0.5 before `floor` rounds to the nearest: 255 at 0.5 gives 128. The clamp must
        // precede the cast, as converting an out-of-range float to an 8-bit integer is undefined.
        const float value = std::floor(static_cast<float>(channel) * factor + 0.5F);
        return static_cast<std::uint8_t>(std::clamp(value, 0.0F, 255.0F));
    };
    return {scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)};
}

}  // namespace kestrane::ui
