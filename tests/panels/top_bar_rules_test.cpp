// The top bar's disabled states and reasons, hover texts, flash, badge, labels and steps.
#include <gtest/gtest.h>

#include "app/engine_messages.hpp"
#include "app/translation.hpp"
#include "ui/top_bar_rules.hpp"

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;

// The interface language is shared by the whole process, not held by a Settings object. Some tests
// switch to French halfway, and TearDown puts English back even when a fatal assertion has left
// the test early.
class TopBarRules : public ::testing::Test {
  protected:
    void SetUp() override { set_ui_language(UiLanguage::English); }
    void TearDown() override { set_ui_language(UiLanguage::English); }
};

// These English texts serve twice: as the expected reasons, and as the keys handed to translate
// for the French ones.
constexpr const char* busy = "Kestrane is busy: wait a moment";
constexpr const char* no_folder = "Open a folder first";
constexpr const char* no_photos = "No photos left to sort";
constexpr const char* nothing_to_undo = "Nothing to undo yet";

// Each state goes through status_hints once, and the hints then decide about every button together
// with the undo count. Undo depends on its own count rather than on the photos: with an empty
// folder and three steps to undo it stays enabled. While busy, the three buttons that show folders
// stay enabled too.
TEST_F(TopBarRules, EveryButtonIsEnabledOrSaysWhy) {
    struct State {
        const char* name;
        bool long_busy, folder_open, photos_empty;
        std::uint64_t undo_count;
    };
    const State states[] = {
        {"no folder", false, false, true, 0},
        {"folder without photos", false, true, true, 3},
        {"folder with photos", false, true, false, 3},
        {"long busy", true, true, false, 3},
    };
    // The order matters: entry b here belongs to column b of the table below. A new button needs a
    // new column in every row, since C++ fills missing entries with nullptr, which the loop reads
    // as enabled.
    constexpr BarButton buttons[] = {
        BarButton::OpenFolder,     BarButton::ShowFolder, BarButton::KeptFolder,
        BarButton::RejectedFolder, BarButton::Refresh,    BarButton::RejectAll,
        BarButton::KeepAll,        BarButton::Undo,       BarButton::Settings,
        BarButton::Zoom,           BarButton::Order};
    // Expected reason per state (rows) and button (columns); nullptr: enabled.
    const char* expected[4][11] = {
        {nullptr, no_folder, no_folder, no_folder, no_folder, no_folder, no_folder, nothing_to_undo,
         nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, no_photos, no_photos, nullptr, nullptr,
         nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr},
        {busy, nullptr, nullptr, nullptr, busy, busy, busy, busy, nullptr, nullptr, nullptr},
    };
    for (std::size_t s = 0; s < std::size(states); ++s) {
        const State& state = states[s];
        const StatusHints hints =
            status_hints(state.long_busy, state.folder_open, state.photos_empty);
        for (std::size_t b = 0; b < std::size(buttons); ++b) {
            const auto reason = disabled_reason(buttons[b], hints, state.undo_count);
            // The branch is needed because a std::string must not be built from a null pointer.
            if (expected[s][b] == nullptr) {
                EXPECT_EQ(reason, std::nullopt) << state.name << ", button " << b;
            } else {
                EXPECT_EQ(reason, std::optional<std::string>(expected[s][b]))
                    << state.name << ", button " << b;
            }
        }
    }
}

TEST_F(TopBarRules, BusyOutranksNoFolderAndTheReasonsFollowTheLanguage) {
    // Busy and without a folder at once, and with no undo steps in the checks below, so each
    // button has two reasons to choose from.
    const StatusHints both = status_hints(true, false, true);
    EXPECT_EQ(both.status_hint, std::optional<std::string>(busy));
    EXPECT_EQ(disabled_reason(BarButton::Refresh, both, 0), std::optional<std::string>(busy));
    // Undo: the busy reason first, then the missing history.
    EXPECT_EQ(disabled_reason(BarButton::Undo, both, 0), std::optional<std::string>(busy));
    set_ui_language(UiLanguage::French);
    // The hints are made again after the switch, so that their texts are built in French.
    const StatusHints french = status_hints(false, false, true);
    EXPECT_EQ(disabled_reason(BarButton::ShowFolder, french, 0),
              std::optional<std::string>(translate(true, no_folder)));
    EXPECT_NE(translate(true, no_folder), no_folder);
}

TEST_F(TopBarRules, DisabledHoverTextIsTooltipLineBreakReason) {
    EXPECT_EQ(disabled_hover_text("Refresh folder · F5", no_folder),
              "Refresh folder · F5\nOpen a folder first");
}

TEST_F(TopBarRules, UndoTooltipAndBadge) {
    const Settings settings;
    // The tooltip gives the number of steps in brackets, while the badge has room for two digits:
    // 99 is shown as it is and 100 becomes "99+". Zero gives no badge at all rather than a "0".
    EXPECT_EQ(undo_tooltip(settings, 4), "Undo · Ctrl+Z (4)");
    EXPECT_EQ(undo_badge_text(0), std::nullopt);
    EXPECT_EQ(undo_badge_text(1), std::optional<std::string>("1"));
    EXPECT_EQ(undo_badge_text(99), std::optional<std::string>("99"));
    EXPECT_EQ(undo_badge_text(100), std::optional<std::string>("99+"));
}

TEST_F(TopBarRules, OnlyTheFolderOfTheLastSortFlashes) {
    const auto keep = static_cast<std::uint8_t>(SortTarget::Keep);
    const auto reject = static_cast<std::uint8_t>(SortTarget::Reject);
    EXPECT_EQ(folder_flash(reject, 100ms, reject), 1.0F);
    EXPECT_EQ(folder_flash(reject, 100ms, keep), 0.0F);
    // The flash is at full strength at 100 ms, at half at 425 ms and gone at exactly 700 ms. The
    // half comes from a division, hence the tolerance.
    EXPECT_NEAR(folder_flash(reject, 425ms, reject), 0.5F, 1e-5F);
    EXPECT_EQ(folder_flash(reject, 700ms, reject), 0.0F);
    // Both arguments are equal and the age is zero, which would be a full flash for a real folder.
    // Matching targets are therefore not enough: "nothing" has to be ruled out first.
    EXPECT_EQ(folder_flash(sorted_into_nothing, 0ms, sorted_into_nothing), 0.0F);
    // An age that cannot be measured counts as a fresh sort.
    EXPECT_EQ(folder_flash(keep, std::nullopt, keep), 1.0F);
}

TEST_F(TopBarRules, PositionCountAndFolderName) {
    // The index counts from 0 and the label from 1, held to the total: index 20 would be 21 and is
    // cut to 12. With no photos both numbers are 0, whatever the index.
    EXPECT_EQ(position_label(20, 12), "12 / 12");
    EXPECT_EQ(position_label(0, 12), "1 / 12");
    EXPECT_EQ(position_label(5, 0), "0 / 0");
    EXPECT_EQ(count_label(0), "0 photos");
    EXPECT_EQ(count_label(1), "1 photo");
    set_ui_language(UiLanguage::French);
    // French uses the singular for zero, where English says "0 photos". The expected text is
    // filled in from the translated singular pattern.
    EXPECT_EQ(count_label(0), fill_placeholders(translate(true, "{n} photo"), {{"n", 0}}));
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(folder_name_text(std::filesystem::path("/home/ann/Alps 2024")), "Alps 2024");
    // std::filesystem gives an empty filename for a path that ends in a slash, so the name has to
    // come from the part before it. The root has no such part and stays empty.
    EXPECT_EQ(folder_name_text(std::filesystem::path("/home/ann/Alps/")), "Alps");
    EXPECT_EQ(folder_name_text(std::filesystem::path("/")), "");
    EXPECT_EQ(folder_name_text(std::nullopt), "Open a photo folder");
    // Bytes that are not UTF-8 are shown replaced, never passed on raw.
    EXPECT_EQ(folder_name_text(std::filesystem::path("/p/caf\xE9")), "caf\uFFFD");
}

TEST_F(TopBarRules, OrderButtonLegendAndSwapToast) {
    EXPECT_EQ(order_icon(Order::Largest), IconKind::OrderDescending);
    EXPECT_EQ(order_icon(Order::Newest), IconKind::OrderDescending);
    EXPECT_EQ(order_icon(Order::Name), IconKind::OrderAscending);
    EXPECT_EQ(order_tooltip(Order::Name),
              std::string(order_label(Order::Name)) + " · Change the order");
    // True means swapped, so the left click rejects.
    EXPECT_EQ(swap_toast_text(true), "Buttons swapped · Left click: reject · Right click: keep");
    EXPECT_EQ(swap_toast_text(false), "Buttons swapped · Left click: keep · Right click: reject");
    // Default settings mean unswapped buttons and the arrow keys as shortcuts; the legend's texts
    // follow from both.
    EXPECT_EQ(legend_hover_text(Settings{}),
              "Left click: keep · Right click: reject\n"
              "Middle / Ctrl+click: reject all up to here\n"
              "Keep photo · Up arrow\nReject photo · Down arrow\nClick to swap buttons");
}

TEST_F(TopBarRules, ThumbnailSizeSteps) {
    // A step multiplies by 1.25 and is then held between 100 and 2400: 2000 would become 2500, and
    // 110 / 1.25 = 88 is raised to 100. In between nothing is rounded, as 190 * 1.25 = 237.5
    // shows.
    EXPECT_EQ(stepped_thumbnail_size(2000, 1), 2400);
    EXPECT_EQ(stepped_thumbnail_size(2400, 1), 2400);
    EXPECT_EQ(stepped_thumbnail_size(110, -1), 100);
    EXPECT_EQ(stepped_thumbnail_size(190, 1), 237.5F);
    // A wheel movement of 40 equals one step of 1.25, and the same movement back undoes it: 400 to
    // 500 to 400.
    EXPECT_FLOAT_EQ(wheeled_thumbnail_size(400, 40), 500);
    EXPECT_FLOAT_EQ(wheeled_thumbnail_size(500, -40), 400);
}

TEST_F(TopBarRules, SpinnerArcJumpsTenTimesASecond) {
    const auto first = spinner_points(0.05, {50, 50}, 24);
    // Fatal on purpose: front() and back() below are undefined on an empty list. 17 points make 16
    // segments of the 270 degree arc.
    ASSERT_EQ(first.size(), 17U);
    // Radius 24 / 2 - 2 = 10, starting at angle 0 until the first tenth of a second.
    EXPECT_NEAR(first.front().x, 60, 1e-4);
    EXPECT_NEAR(first.front().y, 50, 1e-4);
    // 270 degrees later the arc ends straight above the centre (y grows downwards).
    EXPECT_NEAR(first.back().x, 50, 1e-4);
    EXPECT_NEAR(first.back().y, 40, 1e-4);
    // After 0.1 s it has turned by 30 degrees; a tiny square keeps a radius of 1.
    const auto later = spinner_points(0.1, {0, 0}, 24);
    EXPECT_NEAR(later.front().x, 10 * std::cos(std::numbers::pi / 6), 1e-4);
    // 2 / 2 - 2 would be a radius of -1 and turn the arc inside out, so it is raised to 1.
    EXPECT_NEAR(spinner_points(0, {0, 0}, 2).front().x, 1, 1e-6);
}

TEST_F(TopBarRules, IconColoursAndFlashScaling) {
    const Rgba green{63, 185, 80, 255};
    const Rgba red{248, 81, 73, 255};
    EXPECT_EQ(icon_colour(IconKind::FolderKept, false, false), green);
    // The middle flag leaves the green and red icons as they are; further down it turns the
    // refresh arrows from near white to blue.
    EXPECT_EQ(icon_colour(IconKind::FolderKept, true, false), green);
    EXPECT_EQ(icon_colour(IconKind::RejectAllList, true, false), red);
    // Disabled is grey at 40 %, never the folder's colour.
    EXPECT_EQ(icon_colour(IconKind::FolderKept, false, true), (Rgba{56, 61, 66, 102}));
    EXPECT_EQ(icon_colour(IconKind::RefreshArrows, true, false), (Rgba{88, 166, 255, 255}));
    EXPECT_EQ(icon_colour(IconKind::RefreshArrows, false, false), (Rgba{230, 237, 243, 255}));
    // Alpha is scaled along with the colours, each rounded to the nearest: 248 * 0.35 = 86.8 gives
    // 87, and 255 * 0.35 = 89.25 gives 89.
    EXPECT_EQ(scaled_colour(red, 0.35F), (Rgba{87, 28, 26, 89}));
    EXPECT_EQ(scaled_colour(red, 1.0F), red);
    EXPECT_EQ(scaled_colour(red, 0.0F), (Rgba{0, 0, 0, 0}));
}

}  // namespace
}  // namespace kestrane::ui
