// The application object that the window drives: the settings, the link to the engine with
// the busy rule, the images, the folder dialog and what the frame shows.
//
// UI thread only. Other threads are reached through the channel ends and shared objects it
// holds: the engine (and behind it the catalog info thread), and the four decoder threads
// behind the `DecodeQueue`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/engine_messages.hpp"
#include "app/settings.hpp"
#include "ui/benchmark.hpp"
#include "ui/busy_rule.hpp"
#include "ui/diagnostic.hpp"
#include "ui/displayed_photos.hpp"
#include "ui/feedback.hpp"
#include "ui/file_manager.hpp"
#include "ui/folder_dialog.hpp"
#include "ui/full_screen.hpp"
#include "ui/launch.hpp"
#include "ui/layout.hpp"
#include "ui/main_window.hpp"
#include "ui/panel_state.hpp"
#include "ui/session_probe.hpp"
#include "ui/shortcuts.hpp"
#include "ui/textures.hpp"
#include "ui/toolbar.hpp"
#include "ui/top_bar_rules.hpp"
#include "ui/viewer_geometry.hpp"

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
    // Carries out one user action; one that does not apply in the state at hand does nothing.
    void run_action(Action action);

    [[nodiscard]] const Settings& settings() const { return settings_; }
    [[nodiscard]] const BusyState& busy_state() const { return busy_; }
    [[nodiscard]] const std::vector<Photo>& photos() const { return displayed_.photos; }
    [[nodiscard]] const std::optional<std::filesystem::path>& folder_path() const {
        return folder_path_;
    }
    [[nodiscard]] const std::optional<Notice>& notice() const { return notice_; }
    [[nodiscard]] TextureManager& textures() { return *textures_; }
    [[nodiscard]] const std::optional<std::filesystem::path>& settings_path() const {
        return settings_path_;
    }
    [[nodiscard]] const GridLayout& grid_layout() const { return grid_layout_; }
    // The gallery's vertical scroll offset after the last frame, in points.
    [[nodiscard]] float scroll_offset() const { return scroll_offset_; }
    [[nodiscard]] std::uint64_t current_index() const { return displayed_.current_index; }
    [[nodiscard]] bool viewer_open() const { return viewer_open_; }
    [[nodiscard]] bool actual_size() const { return actual_size_; }
    [[nodiscard]] ImVec2 viewer_pan() const { return viewer_pan_; }
    [[nodiscard]] bool settings_open() const { return settings_open_; }
    // The panels' state and where their controls were drawn last.
    [[nodiscard]] const PanelState& panels() const { return panels_; }
    // Where the frame asks for its images, between the start of its requests and the
    // withdrawal of those it did not renew; the thumbnail grid and the viewer ask here.
    void set_image_requests(std::function<void(TextureManager&)> ask) {
        image_requests_ = std::move(ask);
    }
    // The gallery area of the last frame, in points.
    [[nodiscard]] ImVec4 gallery_rect() const { return gallery_rect_; }
    // The test mode's state, when one runs.
    [[nodiscard]] const std::optional<DiagnosticState>& diagnostic_state() const {
        return diagnostic_state_;
    }
    [[nodiscard]] const std::optional<BenchmarkState>& benchmark_state() const {
        return benchmark_state_;
    }
    [[nodiscard]] const std::optional<SessionProbe>& session_probe() const {
        return session_probe_;
    }
    // Turns the run into a session probe (the self-test that a probe directory starts is
    // dropped); called once, right after construction.
    void start_session_probe(std::string mode, const std::filesystem::path& probe_dir);

  private:
    void start_threads(MainWindow& window, const std::optional<std::filesystem::path>& cache_root);
    void request_exact_copies();
    void take_folder_choice();
    void open_dropped_folder(const MainWindow& window);
    [[nodiscard]] Settings settings_for_saving() const;

    // The gallery frame, in its order (gallery.cpp).
    void gallery_ui(MainWindow& window);
    void drain_updates();
    void apply_update(EngineUpdate update, const DrainedMessages& messages, bool refresh_seen);
    void apply_pending_sorts_now();
    void apply_chosen_order();
    void run_first_shortcut(const MainWindow& window);
    void draw_content(MainWindow& window);
    void draw_gallery_area(MainWindow& window);
    void notice_bar();
    void request_timed_repaints(MainWindow& window);
    void open_viewer();
    // Every way of closing the viewer leaves full screen.
    void close_viewer();
    // The user moved through the photos: a saved resume point must not pull the view back.
    void note_navigation();
    void set_notice(std::string text);
    // Empty state and file-manager folders (empty_state.cpp).
    void empty_state();
    void open_sorting_folder(bool rejected);
    void open_in_file_manager(const std::filesystem::path& folder);
    // The test modes (benchmark.cpp, diagnostic.cpp, session_probe.cpp).
    void start_test_mode(const LaunchOptions& options);
    void benchmark_step(MainWindow& window);
    void request_benchmark_preload();
    [[nodiscard]] bool benchmark_preload_settled(const BenchmarkState& state);
    void diagnostic_step(MainWindow& window);
    void end_diagnostic(MainWindow& window, std::optional<std::string> failure);
    // The click targets the panels drew in this frame.
    void take_panel_targets();
    std::optional<std::string> run_diagnostic_stage(MainWindow& window, std::uint64_t n);
    std::optional<std::string> run_viewer_stage(MainWindow& window, std::uint64_t n);
    std::optional<std::string> run_panel_stage(MainWindow& window, std::uint64_t n);
    std::optional<std::string> prepare_refresh_stage(MainWindow& window);
    void session_probe_step(MainWindow& window);
    // The thumbnail grid (grid.cpp).
    void show_grid(MainWindow& window, float view_top, float view_bottom);
    void grid_cell(MainWindow& window, std::uint64_t index, ImVec2 origin);
    // The viewer (viewer.cpp).
    void show_viewer(MainWindow& window);
    // Whether a click on one of the two buttons ended the viewer's frame.
    bool viewer_buttons(const Photo& photo, const ViewerRect& area);
    void sort_from_viewer_click(std::uint64_t current, std::uint64_t id);
    void preload_neighbours(ViewerVec area, float pixels_per_point);
    // The top bar (top_bar.cpp).
    void top_bar_left(MainWindow& window, Clock::time_point now, const StatusHints& hints);
    void top_bar(MainWindow& window, Clock::time_point now, const StatusHints& hints,
                 float left_end, float right);
    ControlResponse bar_button(BarButton which, IconKind icon, std::string_view tooltip,
                               const std::optional<std::string>& reason, float flash);
    void click_legend_control(Clock::time_point now);
    void order_button_and_menu();
    void order_menu_items(Order current, std::vector<std::pair<Order, OutlinePoint>>& targets,
                          std::optional<Order>& chosen);
    // The settings window with the shortcut capture (settings_window.cpp).
    void settings_window_step(MainWindow& window);
    void run_shortcut_capture(const MainWindow& window);
    void settings_window(bool& shortcuts_changed);
    void settings_window_body(bool& shortcuts_changed, float content_height);
    void settings_heading();
    void language_section();
    void shortcut_rows(bool& shortcuts_changed);
    void mouse_section();

    MainWindow& window_;
    Sender<EngineCommand> command_sender_;
    Receiver<EngineUpdate> update_receiver_;
    Receiver<bool> engine_finished_;
    bool engine_gone_ = false;
    BusyState busy_;
    std::unique_ptr<TextureManager> textures_;

    DisplayedPhotos displayed_;
    std::optional<std::filesystem::path> folder_path_;
    bool catalog_complete_ = true;
    bool copy_search_running_ = false;
    bool copy_search_requested_ = false;
    std::uint64_t copy_search_command_ = 0;  // its command number, 0 before it was sent
    std::uint64_t newest_generation_seen_ = 0;
    std::uint64_t undo_command_ = 0;
    bool viewer_open_ = false;
    bool actual_size_ = false;
    ImVec2 viewer_pan_{0, 0};
    FullScreen full_screen_;
    bool settings_open_ = false;
    PanelState panels_;
    bool resume_pending_ = false;
    bool navigated_since_open_ = false;
    std::optional<Resume> resume_target_;
    GridLayout grid_layout_;
    float scroll_offset_ = 0;
    bool scrolling_down_ = true;
    bool scroll_to_current_ = false;
    std::optional<ScrollAnchor> refresh_anchor_;
    std::optional<ScrollAnchor> frame_anchor_;
    ImVec4 gallery_rect_{INFINITY, INFINITY, -INFINITY, -INFINITY};

    std::optional<Notice> notice_;
    std::optional<Toast> toast_;
    std::optional<std::pair<SortTarget, Clock::time_point>> decision_glow_;
    std::optional<std::pair<std::set<std::uint64_t>, Clock::time_point>> new_photo_highlight_;
    Settings settings_;
    Settings loaded_settings_;  // as read at start: what a save falls back to
    std::optional<std::filesystem::path> settings_path_;
    FolderDialog folder_dialog_;
    FileManagerLauncher file_manager_;
    std::function<void(TextureManager&)> image_requests_;
    std::optional<DiagnosticState> diagnostic_state_;
    std::optional<BenchmarkState> benchmark_state_;
    std::optional<SessionProbe> session_probe_;
};

// Places the window from the saved placement, then builds the application.
[[nodiscard]] std::unique_ptr<App> create_app(MainWindow& window, LaunchOptions options);

// The new thumbnail size after Ctrl + wheel of `lines` (away from the user is positive).
[[nodiscard]] float thumbnail_size_after_wheel(float size, float lines);

}  // namespace kestrane::ui
