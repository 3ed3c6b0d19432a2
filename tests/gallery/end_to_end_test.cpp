// The whole program in a real window (under Xvfb, started by the `gallery.under_xvfb` test),
// driven the way a user drives it: a folder dropped on the window, keys and clicks injected as
// window events. After each step the files on disk are checked; screenshots go to the folder
// named by KESTRANE_SCREENSHOTS when it is set.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include "tests/support/environment.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/window/window_session.hpp"

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;

// A JPEG of a diagonal colour gradient, different for every `hue`, so that screenshots show
// which thumbnail is which.
std::string gradient_jpeg(int width, int height, int hue) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<unsigned char>((hue * 70 + x * 255 / width) % 256);
            pixel[1] = static_cast<unsigned char>((hue * 40 + y * 255 / height) % 256);
            pixel[2] = static_cast<unsigned char>(hue * 90 % 256);
        }
    }
    return testing::encode_rgb_jpeg(pixels, width, height);
}

class EndToEnd : public testing::WindowSession {
  protected:
    void SetUp() override {
        KESTRANE_REQUIRE_XVFB("gallery");
        photos_ = probe_.path() / "photos";
        fs::create_directories(photos_);
        // Three RAW files with their JPEGs, and three JPEGs of their own.
        int hue = 0;
        for (const char* stem : {"DSC_0001", "DSC_0002", "DSC_0003"}) {
            testing::TiffLayout layout;
            layout.thumbnail = testing::encode_jpeg(160, 120);
            testing::write_file(photos_ / (std::string(stem) + ".NEF"), testing::make_tiff(layout));
            testing::write_file(photos_ / (std::string(stem) + ".JPG"),
                                gradient_jpeg(600, 400, ++hue));
        }
        for (const char* name : {"beach.jpg", "forest.jpg", "tower.jpg"}) {
            testing::write_file(photos_ / name, gradient_jpeg(400, 600, ++hue));
        }
        start(LaunchOptions{});
    }

    bool settled() const {
        const BusyState& busy = app_->busy_state();
        return !busy.busy && busy.pending_sorts.empty();
    }

    // The centre of the cell of `index`, in window points.
    ImVec2 cell_centre(std::uint64_t index) const {
        const CellRect& cell = app_->grid_layout().cells.at(index);
        const ImVec4 area = app_->gallery_rect();
        return ImVec2(area.x + (cell.min_x + cell.max_x) / 2,
                      area.y + (cell.min_y + cell.max_y) / 2 - app_->scroll_offset());
    }

    void click(std::uint64_t index, PointerButton button, Modifiers modifiers = {}) {
        WindowSession::click(cell_centre(index), button, modifiers);
    }

    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    const Photo& shown(std::uint64_t index) const { return app_->photos().at(index); }

    testing::TempFolder probe_;
    // The settings and the cache live in the test's own data folder; a probe directory would
    // start a self-test.
    testing::ScopedEnvironment data_folder_{{"LOCALAPPDATA", probe_.path().c_str()}};
    fs::path photos_;
};

using Names = std::vector<std::string>;

TEST_F(EndToEnd, CullsAFolderWithKeysAndClicks) {
    run_until([] { return true; }, "a first frame");
    screenshot("1-empty-state");
    EXPECT_FALSE(app_->folder_path());

    window_->inject_events({DroppedFiles{{photos_}}});
    run_until(
        [&] {
            return settled() && app_->photos().size() == 6 && app_->textures().ready_count() >= 6;
        },
        "six photos with their thumbnails");
    screenshot("2-grid");

    // The up arrow keeps the current photo, the first one.
    const auto first_files = *shown(0).files;
    press(GLFW_KEY_UP);
    run_until([&] { return settled() && app_->photos().size() == 5; }, "one photo kept");
    for (const auto& file : first_files) {
        EXPECT_TRUE(fs::exists(photos_ / "keep" / file.filename())) << file;
        EXPECT_FALSE(fs::exists(file)) << file;
    }

    // A right click rejects the photo under the pointer.
    const auto clicked = shown(2).files->front().filename();
    click(2, PointerButton::Secondary);
    run_until([&] { return settled() && app_->photos().size() == 4; }, "one photo rejected");
    EXPECT_EQ(names_in(photos_ / "rejected"), Names{clicked.string()});

    // A middle click rejects every photo up to and including the one clicked.
    std::vector<fs::path> up_to;
    for (std::uint64_t i = 0; i <= 1; ++i) {
        up_to.insert(up_to.end(), shown(i).files->begin(), shown(i).files->end());
    }
    click(1, PointerButton::Middle);
    run_until([&] { return settled() && app_->photos().size() == 2; }, "two photos rejected");
    for (const auto& file : up_to) {
        EXPECT_TRUE(fs::exists(photos_ / "rejected" / file.filename())) << file;
    }

    // Ctrl+Z twice: the middle click's photos, then the right click's photo come back.
    press(GLFW_KEY_Z, Modifiers{.ctrl = true});
    run_until([&] { return settled() && app_->photos().size() == 4; }, "the first undo");
    EXPECT_EQ(names_in(photos_ / "rejected"), Names{clicked.string()});
    press(GLFW_KEY_Z, Modifiers{.ctrl = true});
    run_until([&] { return settled() && app_->photos().size() == 5; }, "the second undo");
    EXPECT_FALSE(fs::exists(photos_ / "rejected"));
    EXPECT_TRUE(fs::exists(photos_ / clicked));
    for (const auto& file : first_files) {
        EXPECT_TRUE(fs::exists(photos_ / "keep" / file.filename())) << file;
    }

    // Enter shows the photo full screen; every way of closing the viewer leaves full screen,
    // opening a folder too.
    GLFWwindow* native = window_->native_window();
    const auto full_screen = [&] { return glfwGetWindowMonitor(native) != nullptr; };
    press(GLFW_KEY_ENTER);
    run_until(full_screen, "the viewer full screen");
    window_->inject_events({DroppedFiles{{photos_}}});
    run_until([&] { return settled() && !full_screen() && app_->photos().size() == 5; },
              "the folder opened again, windowed");
    press(GLFW_KEY_ENTER);
    run_until(full_screen, "the viewer full screen again");
    press(GLFW_KEY_ESCAPE);
    run_until([&] { return !full_screen(); }, "the viewer closed with Escape");

    // A new photo appears with F5 and is outlined in amber.
    const fs::path arrival = photos_ / "arrival.jpg";
    testing::write_file(arrival, gradient_jpeg(600, 400, 9));
    press(GLFW_KEY_F5);
    run_until(
        [&] {
            return settled() && app_->photos().size() == 6 &&
                   app_->textures().still_textures().contains(ImageKey{arrival, 256});
        },
        "the refreshed folder");
    screenshot("3-new-photo-after-refresh");

    // A file in the way of the sorting folder makes the move fail: the notice says so and the
    // photo stays where it was.
    testing::write_file(photos_ / "rejected", "");
    const auto current = shown(0).files->front();
    press(GLFW_KEY_DOWN);
    run_until([&] { return settled() && app_->notice().has_value(); }, "the failure notice");
    EXPECT_TRUE(fs::exists(current));
    EXPECT_EQ(app_->photos().size(), 6U);
    screenshot("4-notice");

    // Closing saves the window placement, the folder and the position in it.
    app_->save_on_exit();
    const Settings saved = load_settings(probe_.path() / "Kestrane" / "settings.json");
    ASSERT_TRUE(saved.window);
    EXPECT_FALSE(saved.window->maximized);
    EXPECT_GT(saved.window->size[0], 0);
    EXPECT_EQ(saved.last_folder, photos_);
    ASSERT_TRUE(saved.resume);
    EXPECT_EQ(saved.resume->folder, photos_);
}

}  // namespace
}  // namespace kestrane::ui
