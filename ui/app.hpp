// The application object that the window drives: the settings, the link to the engine with
// the busy rule, the images, the folder dialog and what the frame shows.
//
// UI thread only. Other threads are reached through the channel ends and shared objects it
// holds: the engine (and behind it the catalog info thread), and the four decoder threads
// behind the `DecodeQueue`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/engine_messages.hpp"
#include "app/settings.hpp"
#include "ui/busy_rule.hpp"
#include "ui/folder_dialog.hpp"
#include "ui/launch.hpp"
#include "ui/main_window.hpp"
#include "ui/textures.hpp"

namespace kestrane::ui {

// How long closing waits for the engine to finish the command in hand (a Sort must not stop
// between the RAW and the JPEG file of a photo).
inline constexpr std::chrono::seconds engine_finish_limit{30};
inline constexpr float min_thumbnail_size = 100;
inline constexpr float max_thumbnail_size = 2400;

class App final : public AppInterface {
  public:
    // Builds the application with its threads and channels; opens the start folder (the
    // command line's, else the last one) so that `Open` is the first command.
    App(MainWindow& window, LaunchOptions options);
    // Closes the command channel, waits a bounded time for the engine to finish, and stops
    // the decoders.
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void filter_raw_input(MainWindow& window, std::vector<InputEvent>& events) override;
    void update_frame(MainWindow& window) override;
    void save_on_exit() override;
    [[nodiscard]] std::array<float, 4> clear_color() const override;

    // True when the engine will receive the command; refused while busy.
    bool send_command(EngineCommand command);
    // Starts viewing a folder; nothing happens while busy.
    void open_folder(const std::filesystem::path& folder);
    // Asks the engine to move the photos into `rejected` (or `keep`); hidden at once.
    void request_sort(std::vector<std::uint64_t> ids, bool reject);

    [[nodiscard]] const Settings& settings() const { return settings_; }
    [[nodiscard]] const BusyState& busy_state() const { return busy_; }
    [[nodiscard]] const std::vector<Photo>& photos() const { return photos_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& folder_path() const {
        return folder_path_;
    }
    [[nodiscard]] const std::optional<std::string>& notice() const { return notice_; }
    [[nodiscard]] TextureManager& textures() { return *textures_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& settings_path() const {
        return settings_path_;
    }
    // The gallery area of the last frame, in points.
    [[nodiscard]] ImVec4 gallery_rect() const { return gallery_rect_; }

  private:
    void start_threads(MainWindow& window, const std::optional<std::filesystem::path>& cache_root);
    void drain_updates();
    void apply_update(EngineUpdate update);
    void request_exact_copies();
    void take_folder_choice();
    void open_dropped_folder(const MainWindow& window);
    void draw_gallery(MainWindow& window);
    [[nodiscard]] Settings settings_for_saving() const;

    MainWindow& window_;
    Sender<EngineCommand> command_sender_;
    Receiver<EngineUpdate> update_receiver_;
    Receiver<bool> engine_finished_;
    bool engine_gone_ = false;
    BusyState busy_;
    std::unique_ptr<TextureManager> textures_;

    std::vector<Photo> photos_;
    std::vector<std::uint8_t> turns_;
    std::optional<std::filesystem::path> folder_path_;
    bool catalog_complete_ = true;
    bool copy_search_running_ = false;
    bool copy_search_requested_ = false;
    std::uint64_t current_index_ = 0;
    bool viewer_open_ = false;
    bool settings_open_ = false;
    bool resume_pending_ = false;
    ImVec4 gallery_rect_{INFINITY, INFINITY, -INFINITY, -INFINITY};

    std::optional<std::string> notice_;
    Settings settings_;
    Settings loaded_settings_;  // as read at start: what a save falls back to
    std::optional<std::filesystem::path> settings_path_;
    FolderDialog folder_dialog_;
};

// Places the window from the saved placement, then builds the application.
[[nodiscard]] std::unique_ptr<App> create_app(MainWindow& window, LaunchOptions options);

// The new thumbnail size after Ctrl + wheel of `lines` (away from the user is positive).
[[nodiscard]] float thumbnail_size_after_wheel(float size, float lines);

}  // namespace kestrane::ui
