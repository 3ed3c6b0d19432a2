// The viewer, the top bar and the settings window in a real window (under Xvfb, started by the
// test `panels.under_xvfb`), used the way a new user would: clicks, drags and keys injected as
// window events. Screenshots go to the folder named by KESTRANE_SCREENSHOTS when it is set.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "app/catalog.hpp"
#include "platform/user_store.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/window/window_session.hpp"

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;

// A JPEG whose checks and gradient show at once whether the picture was panned.
std::string pattern_jpeg(int width, int height, int hue) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            const bool check = ((x / 100) + (y / 100)) % 2 == 0;
            pixel[0] = static_cast<unsigned char>((hue * 70 + x * 255 / width) % 256);
            pixel[1] =
                static_cast<unsigned char>(check ? 200 : (hue * 40 + y * 255 / height) % 256);
            pixel[2] = static_cast<unsigned char>(check ? 40 : hue * 90 % 256);
        }
    }
    return testing::encode_rgb_jpeg(pixels, width, height);
}

ImVec2 point(const std::optional<OutlinePoint>& target) {
    EXPECT_TRUE(target.has_value());
    return target ? ImVec2(target->x, target->y) : ImVec2(-1, -1);
}

class PanelsWindow : public testing::WindowSession {
  protected:
    void SetUp() override {
        KESTRANE_REQUIRE_XVFB("panels");
        // A user's folder name may hold anything the toolkit could read as markup.
        photos_ = data_.path() / "Alps ##2024 100%";
        fs::create_directories(photos_);
        int hue = 0;
        for (const char* name : {"a-alps.jpg", "b-beach.jpg", "c-city.jpg", "d-dunes.jpg"}) {
            testing::write_file(photos_ / name, pattern_jpeg(2400, 1600, ++hue));
        }
        // Started as the program is: the settings and the per-user store in the data folder.
        start(LaunchOptions{});
    }

    bool settled() const {
        const BusyState& busy = app_->busy_state();
        return !busy.busy && busy.pending_sorts.empty() && app_->textures().pending_count() == 0;
    }

    ImVec2 bar(BarButton button) const {
        return point(app_->panels().bar_targets[static_cast<std::size_t>(button)]);
    }

    ImVec2 window_centre() const {
        const ImVec2 size = ImGui::GetMainViewport()->Size;
        return ImVec2(size.x / 2, size.y / 2);
    }

    const Photo& shown(std::uint64_t index) const { return app_->photos().at(index); }

    testing::TempFolder data_;
    const std::string data_text_ = data_.path().string();
    testing::ScopedEnvironment environment_{{"LOCALAPPDATA", data_text_.c_str()},
                                            {"LC_ALL", nullptr},
                                            {"LC_MESSAGES", nullptr},
                                            {"LANG", "C"}};
    fs::path photos_;
};

TEST_F(PanelsWindow, ViewerTopBarAndSettingsAsANewUserUsesThem) {
    ASSERT_EQ(ui_language(), UiLanguage::English);
    window_->inject_events({DroppedFiles{{photos_}}});
    run_until([&] { return settled() && app_->photos().size() == 4; }, "four photos");
    hover(bar(BarButton::Refresh));
    frames(3);
    screenshot("panels-1-top-bar-english");

    // The viewer opens on the current photo, fitted.
    press(GLFW_KEY_ENTER);
    run_until([&] { return app_->viewer_open() && settled(); }, "the fitted viewer");
    frames(2);
    screenshot("panels-2-viewer-fit");

    // The zoom button shows 100 %, and a drag pans until the picture's edge meets the area's.
    click(bar(BarButton::Zoom));
    run_until([&] { return app_->actual_size() && settled(); }, "the photo at 100 %");
    frames(2);
    const ImVec2 centre = window_centre();
    std::vector<InputEvent> drag{PointerMoved{centre},
                                 ButtonEvent{PointerButton::Primary, true, centre, {}}};
    for (int step = 1; step <= 20; ++step) {
        drag.emplace_back(PointerMoved{ImVec2(centre.x - 100.0F * step, centre.y - 60.0F * step)});
    }
    window_->inject_events(std::move(drag));
    frames(25);
    const ImVec2 far_pan = app_->viewer_pan();
    window_->inject_events(
        {ButtonEvent{PointerButton::Primary, false, ImVec2(centre.x - 2000, centre.y - 1200), {}}});
    frames(3);
    // Dragged far beyond the edge: held at the limit, which a 2400-pixel picture has.
    EXPECT_LT(far_pan.x, -100);
    EXPECT_LT(far_pan.y, -100);
    EXPECT_EQ(app_->viewer_pan().x, far_pan.x);
    EXPECT_EQ(app_->photos().size(), 4U) << "a drag at 100 % never sorts";
    screenshot("panels-3-viewer-100-panned");

    // Back to fitted with the zoom key; a left click keeps the photo and shows the next one.
    press(GLFW_KEY_Z);
    run_until([&] { return !app_->actual_size(); }, "the fitted viewer again");
    EXPECT_EQ(app_->viewer_pan().x, 0);
    const auto kept = shown(app_->current_index()).files->front();
    const std::uint64_t next_id = shown(app_->current_index() + 1).id;
    click(window_centre());
    run_until([&] { return settled() && app_->photos().size() == 3; }, "the kept photo");
    EXPECT_TRUE(fs::exists(photos_ / "keep" / kept.filename()));
    EXPECT_TRUE(app_->viewer_open());
    EXPECT_EQ(shown(app_->current_index()).id, next_id);

    // The collapse button leads back to the grid, where the order menu offers newest first.
    click(point(app_->panels().collapse_target));
    run_until([&] { return !app_->viewer_open(); }, "the grid");
    frames(5);  // the window leaves full screen: the bar is laid out anew
    std::vector<std::uint64_t> oldest;
    for (const Photo& photo : app_->photos()) {
        oldest.push_back(photo.id);
    }
    click(bar(BarButton::Order));
    run_until([&] { return app_->panels().order_menu_targets.size() == 5; }, "the order menu");
    frames(3);
    screenshot("panels-4-order-menu");
    ImVec2 newest;
    for (const auto& [order, at] : app_->panels().order_menu_targets) {
        if (order == Order::Newest) {
            newest = ImVec2(at.x, at.y);
        }
    }
    click(newest);
    run_until([&] { return app_->settings().order == Order::Newest; }, "the order Newest");
    frames(2);
    EXPECT_TRUE(app_->settings().newest_first);
    EXPECT_TRUE(app_->panels().order_menu_targets.empty());
    std::vector<std::uint64_t> newest_first;
    for (const Photo& photo : app_->photos()) {
        newest_first.push_back(photo.id);
    }
    std::reverse(oldest.begin(), oldest.end());
    EXPECT_EQ(newest_first, oldest);

    // The settings window: French at once, written to the per-user store and settings.json.
    const std::uint64_t commands_before_settings = app_->busy_state().commands_sent;
    click(bar(BarButton::Settings));
    run_until([&] { return app_->settings_open(); }, "the settings");
    frames(5);  // a window sized by its content settles in its second frame
    screenshot("panels-5-settings-english");
    // The rest of the window does not react: a click on a thumbnail beside the panel sorts
    // nothing and leaves the window open.
    const CellRect& first_cell = app_->grid_layout().cells.at(0);
    click(ImVec2(app_->gallery_rect().x + first_cell.min_x + 10,
                 app_->gallery_rect().y + first_cell.min_y + 10));
    frames(5);
    EXPECT_EQ(app_->busy_state().commands_sent, commands_before_settings);
    EXPECT_TRUE(app_->settings_open());
    click(point(app_->panels().language_box_target));
    run_until([&] { return app_->panels().language_entry_targets.size() == 2; }, "the languages");
    frames(3);
    click(ImVec2(app_->panels().language_entry_targets[1].second.x,
                 app_->panels().language_entry_targets[1].second.y));
    run_until([&] { return ui_language() == UiLanguage::French; }, "French");
    frames(5);  // the French texts widen the window
    const fs::path settings_file = data_.path() / "Kestrane" / "settings.json";
    EXPECT_EQ(load_settings(settings_file).language, std::optional<std::string>("fr"));
    EXPECT_EQ(platform::read_user_value("Language"), std::optional<std::string>("fr"));

    // Rebinding reject to Shift+X: Shift goes down first, as fingers do.
    click(point(app_->panels().binding_targets[static_cast<std::size_t>(Action::Reject)]));
    run_until([&] { return app_->panels().capturing_action == Action::Reject; }, "a capture");
    frames(2);
    screenshot("panels-6-settings-french-capturing");
    const Modifiers shift{.shift = true};
    window_->inject_events(
        {ModifierState{shift}, KeyEvent{GLFW_KEY_LEFT_SHIFT, true, false, shift}});
    frames(3);
    EXPECT_EQ(app_->panels().capturing_action, Action::Reject) << "Shift alone ends no capture";
    window_->inject_events(
        {KeyEvent{GLFW_KEY_X, true, false, shift}, KeyEvent{GLFW_KEY_X, false, false, shift},
         KeyEvent{GLFW_KEY_LEFT_SHIFT, false, false, {}}, ModifierState{Modifiers{}}});
    run_until([&] { return app_->panels().capturing_action == Action::None; }, "the new binding");
    EXPECT_EQ(effective_shortcut(app_->settings(), Action::Reject),
              (Shortcut{"X", false, true, false}));
    EXPECT_EQ(load_settings(settings_file).shortcuts.at("reject"),
              (Shortcut{"X", false, true, false}));
    click(point(app_->panels().done_target));
    run_until([&] { return !app_->settings_open(); }, "the settings closed");

    // The new combination rejects the current photo.
    const auto rejected = shown(app_->current_index()).files->front();
    press(GLFW_KEY_X, shift);
    run_until([&] { return settled() && app_->photos().size() == 2; }, "the rejected photo");
    EXPECT_TRUE(fs::exists(photos_ / "rejected" / rejected.filename()));
    hover(bar(BarButton::Refresh));
    frames(3);
    screenshot("panels-7-top-bar-french");

    // After a restart the language and the shortcut are kept.
    stop();
    set_ui_language(UiLanguage::English);
    start(LaunchOptions{});
    ASSERT_FALSE(HasFatalFailure());
    run_until([&] { return settled() && app_->photos().size() == 2; }, "the folder again");
    EXPECT_EQ(ui_language(), UiLanguage::French);
    EXPECT_EQ(effective_shortcut(app_->settings(), Action::Reject),
              (Shortcut{"X", false, true, false}));
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace kestrane::ui
