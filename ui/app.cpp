/*
 * Builds the application around a window, links it to its background threads, and carries user
 * requests to the engine. Construction loads the settings, starts the threads and then opens the
 * start folder; each later frame first filters raw input and then draws. Requests travel over a
 * bounded command channel, mostly through the busy rule, and view state changes only once a
 * command was accepted. Closing saves the settings in one step, while the destructor winds down
 * the engine before the decoders.
 */
#include "ui/app.hpp"

#include <GL/gl.h>

#include <cmath>

#include "app/catalog_info.hpp"
#include "app/decoding.hpp"
#include "app/duplicates.hpp"
#include "app/engine.hpp"
#include "app/file_kinds.hpp"
#include "app/ui_language.hpp"
#include "app/unicode.hpp"
#include "platform/data_folder.hpp"
#include "platform/thread.hpp"
#include "ui/engine_commands.hpp"
#include "ui/window_placement.hpp"

namespace kestrane::ui {
namespace {

constexpr int decoder_thread_count = 4;
constexpr std::size_t command_capacity = 32;

bool is_valid_utf8(const std::filesystem::path& path) {
    // The conversion leaves valid text as it is, so any difference means that the path held
    // invalid bytes.
    return to_valid_utf8(path.native()) == path.native();
}

// A thread that cannot start leaves the program without a part it needs.
void start_or_die(std::function<void()> body) {
    if (!platform::start_detached_thread(std::move(body))) {
        std::fputs("failed to spawn thread\n", stderr);
        // Ends at once without running destructors or exit handlers, so threads already started
        // are not waited for.
        std::_Exit(1);
    }
}

ImVec4 rgb(int r, int g, int b) {
    return ImVec4(float(r) / 255, float(g) / 255, float(b) / 255, 1);
}

void install_style() {
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.ItemSpacing = ImVec2(12, 10);
    style.FramePadding = ImVec2(14, 9);
    style.FrameRounding = 2;
    style.WindowBorderSize = 0;
    auto* colors = style.Colors;
    colors[ImGuiCol_Text] = rgb(230, 237, 243);
    colors[ImGuiCol_TextDisabled] = rgb(139, 152, 165);
    colors[ImGuiCol_WindowBg] = rgb(13, 17, 23);
    colors[ImGuiCol_PopupBg] = rgb(22, 27, 34);
    colors[ImGuiCol_Button] = rgb(28, 35, 44);
    // Hovered and pressed buttons share the resting colour, so ImGui's own button drawing shows no
    // change under the pointer.
    colors[ImGuiCol_ButtonHovered] = rgb(28, 35, 44);
    colors[ImGuiCol_ButtonActive] = rgb(28, 35, 44);
    colors[ImGuiCol_FrameBg] = rgb(13, 17, 23);
    colors[ImGuiCol_Border] = rgb(40, 48, 57);
    colors[ImGuiCol_Header] = rgb(28, 35, 44);
}

}  // namespace

// Each line multiplies the size, so equal steps up and down cancel out unless a limit was hit.
// From 320, one line up gives 400 and one down 256; from 2000, one up gives 2500, cut to 2400.
float thumbnail_size_after_wheel(float size, float lines) {
    return std::clamp(size * std::pow(1.25F, lines), min_thumbnail_size, max_thumbnail_size);
}

App::App(MainWindow& window, LaunchOptions options) : window_(window) {
    install_style();
    std::optional<std::filesystem::path> cache_root;
    // A probe directory takes over both the settings file and the cache, which keeps such a run
    // away from the user's own data.
    if (options.probe_dir) {
        settings_path_ = *options.probe_dir / "settings.json";
        cache_root = *options.probe_dir / "cache";
    } else {
        settings_path_ = default_settings_path();
        if (auto data = platform::data_folder()) {
            cache_root = *data / "cache";
        }
    }
    if (settings_path_) {
        settings_ = load_settings(*settings_path_);
    }
    loaded_settings_ = settings_;
    set_ui_language(choose_ui_language(options.probe_dir.has_value(), settings_.language));
    // The command line wins over the remembered folder. This needs the settings, so it comes after
    // loading them.
    std::optional<std::filesystem::path> start_folder =
        options.folder ? options.folder : settings_.last_folder;
    // The threads come first because opening a folder sends a command and resets the textures, and
    // both exist only after this call.
    start_threads(window, cache_root);
    start_test_mode(options);
    if (start_folder) {
        open_folder(*start_folder);
    }
}

void App::start_threads(MainWindow& window,
                        const std::optional<std::filesystem::path>& cache_root) {
    auto signal = window.repaint_signal();
    RepaintCallback repaint([signal] { signal->request(); });

    auto commands = bounded_channel<EngineCommand>(command_capacity);
    auto updates = unbounded_channel<EngineUpdate>();
    auto info_requests = unbounded_channel<PhotoInfoBatch>();
    auto info_results = bounded_channel<PhotoInfoResults>(1);
    auto copy_requests = bounded_channel<DuplicateSearchRequest>(1);
    auto copy_results = bounded_channel<DuplicateSearchResult>(1);
    auto finished = bounded_channel<bool>(1);

    // std::function needs a copyable callable, and a shared pointer is one whatever it points to.
    // The thread body moves the ends out of the pair, so it must run only once.
    auto info_ends =
        std::make_shared<std::pair<Receiver<PhotoInfoBatch>, Sender<PhotoInfoResults>>>(
            std::move(info_requests.receiver), std::move(info_results.sender));
    start_or_die([info_ends] {
        catalog_info_worker(std::move(info_ends->first), std::move(info_ends->second));
    });
    auto copy_ends = std::make_shared<
        std::pair<Receiver<DuplicateSearchRequest>, Sender<DuplicateSearchResult>>>(
        std::move(copy_requests.receiver), std::move(copy_results.sender));
    start_or_die([copy_ends] {
        run_duplicate_search(std::move(copy_ends->first), std::move(copy_ends->second));
    });
    EngineStart start{std::move(commands.receiver),
                      std::move(updates.sender),
                      std::move(info_requests.sender),
                      std::move(info_results.receiver),
                      std::move(copy_results.receiver),
                      std::move(copy_requests.sender),
                      repaint,
                      {}};
    auto engine_start = std::make_shared<EngineStart>(std::move(start));
    // The finished message is sent after the engine has returned, and the destructor waits for it.
    // Its result is dropped because the wait may have timed out by then.
    start_or_die([engine_start, done = std::move(finished.sender)]() mutable {
        run_engine(std::move(*engine_start));
        (void)done.try_send(true);
    });
    command_sender_ = std::move(commands.sender);
    update_receiver_ = std::move(updates.receiver);
    engine_finished_ = std::move(finished.receiver);

    // Needs the window's OpenGL context to be current on this thread. The zero start value is
    // passed on if the query writes nothing.
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    set_max_texture_side(max_side > 0 ? static_cast<std::uint32_t>(max_side) : 0);
    // Without a data folder the thumbnails go below the system's temporary directory.
    auto cache = std::make_shared<ThumbnailCache>(
        thumbnail_cache_folder(cache_root.value_or(std::filesystem::temp_directory_path())));
    auto queue = std::make_shared<DecodeQueue>();
    auto results = bounded_channel<DecodeResult>(decode_result_capacity);
    for (int i = 0; i < decoder_thread_count; ++i) {
        // Every decoder gets its own copy of the sender, while the queue and the thumbnail cache
        // are shared by all four.
        start_or_die([sender = results.sender, queue, cache, repaint]() mutable {
            decode_worker(std::move(sender), std::move(queue), std::move(cache), repaint);
        });
    }
    // This function's own sender is given up once the decoders hold their copies, so that it does
    // not count as a further source of results.
    results.sender.close();
    textures_ = std::make_unique<TextureManager>(std::move(queue), std::move(results.receiver));
}

// The order matters: closing the command channel comes first, since the engine is then waited for,
// and the decoders are stopped last. The wait is skipped when the engine is already known to be
// gone, and otherwise bounded by the finish limit.
App::~App() {
    command_sender_.close();
    // The engine finishes the command in hand; a Sort then never stops halfway through a photo.
    if (!engine_gone_) {
        (void)engine_finished_.receive_for(engine_finish_limit);
    }
    textures_->shutdown_decoders();
}

std::unique_ptr<App> create_app(MainWindow& window, LaunchOptions options) {
    restore_window_geometry(options.window, window.native_window());
    // Copied out before the options are moved into the application; reading them afterwards would
    // find moved-from values.
    const std::optional<std::string> session = options.session_mode;
    const std::optional<std::filesystem::path> probe_dir = options.probe_dir;
    auto app = std::make_unique<App>(window, std::move(options));
    if (session && probe_dir) {
        app->start_session_probe(*session, *probe_dir);
    }
    return app;
}

std::array<float, 4> App::clear_color() const {
    // The same colour as the window background in the style, so areas that no panel covers do not
    // stand out.
    return {13.0F / 255, 17.0F / 255, 23.0F / 255, 1.0F};
}

void App::filter_raw_input(MainWindow& window, std::vector<InputEvent>& events) {
    // Scripted input waits until the previous frame's has all been written, so that the
    // modifiers it releases cannot overtake a click still held back for this frame.
    if (diagnostic_state_ && !window.input_waiting()) {
        std::ranges::move(take_scripted_events(*diagnostic_state_), std::back_inserter(events));
    }
    // A wheel delta that is not a number would make every size derived from it NaN.
    std::erase_if(events, [](const InputEvent& event) {
        const auto* wheel = std::get_if<WheelEvent>(&event);
        return wheel != nullptr &&
               (!std::isfinite(wheel->delta.x) || !std::isfinite(wheel->delta.y));
    });
    if (viewer_open_ || settings_open_) {
        return;
    }
    // ImGui still holds the position from before this batch, so the pointer is followed through
    // the events in order. A move followed by a wheel turn in the same frame is thus judged at the
    // new place.
    const ImVec2 known = ImGui::GetIO().MousePos;
    std::optional<ImVec2> pointer;
    if (ImGui::IsMousePosValid(&known)) {
        pointer = known;
    }
    std::erase_if(events, [&](const InputEvent& event) {
        if (const auto* moved = std::get_if<PointerMoved>(&event)) {
            pointer = moved->position;
        } else if (std::holds_alternative<PointerGone>(event)) {
            pointer.reset();
        } else if (const auto* wheel = std::get_if<WheelEvent>(&event)) {
            // The rectangle is the one from the last drawn frame. It starts out inverted with
            // infinite bounds, so nothing lies inside before the gallery was drawn.
            const bool over_gallery =
                pointer && pointer->x >= gallery_rect_.x && pointer->y >= gallery_rect_.y &&
                pointer->x <= gallery_rect_.z && pointer->y <= gallery_rect_.w;
            if (wheel->modifiers.ctrl && over_gallery) {
                settings_.thumbnail_size =
                    thumbnail_size_after_wheel(settings_.thumbnail_size, wheel_lines(*wheel));
                // The event is removed so that it does not also scroll the gallery. Several in one
                // frame build on each other: 320, 400, 500.
                return true;
            }
        }
        return false;
    });
}

// There are three outcomes: an error becomes a notice, an accepted command clears the notice, and
// a refusal returns false and leaves the notice alone.
bool App::send_command(EngineCommand command) {
    auto sent = offer_command(busy_, command_sender_, std::move(command));
    if (!sent) {
        set_notice(std::move(sent.error()));
        return false;
    }
    if (*sent) {
        notice_.reset();
    }
    return *sent;
}

void App::open_folder(const std::filesystem::path& folder) {
    if (busy_.busy) {
        return;
    }
    // Sent first: a refused send leaves the folder on view as it was.
    if (!send_command(EngineCommand{EngineCommand::Open{folder}})) {
        return;
    }
    // From here on the state of the old folder is dropped: scroll anchors, the open viewer, the
    // current photo, and pending image requests, which would otherwise be decoded for photos no
    // longer shown.
    resume_pending_ = true;
    navigated_since_open_ = false;
    resume_target_.reset();
    refresh_anchor_.reset();
    scrolling_down_ = true;
    scroll_offset_ = 0;
    close_viewer();
    scroll_to_current_ = false;
    displayed_.current_index = 0;
    textures_->reset_folder();
    copy_search_requested_ = false;
    catalog_complete_ = false;
}

void App::update_frame(MainWindow& window) {
    gallery_ui(window);
    if (benchmark_state_ && !benchmark_state_->finished) {
        benchmark_step(window);
    }
}

void App::request_sort(std::vector<std::uint64_t> ids, bool reject) {
    if (ids.empty()) {
        return;
    }
    // The command takes one copy of the ids, and the original goes to the busy state only if the
    // command was accepted. A refused sort therefore records nothing.
    std::vector<std::uint64_t> sent_ids = ids;
    if (send_command(EngineCommand{EngineCommand::Sort{
            reject ? SortTarget::Reject : SortTarget::Keep, std::move(sent_ids)}})) {
        busy_.sort_accepted(std::move(ids));
    }
}

void App::request_exact_copies() {
    if (copy_search_requested_ || !folder_path_ || textures_->ready_count() == 0) {
        return;
    }
    // Busy or not: the search never holds the interface up.
    if (command_sender_.try_send(EngineCommand{EngineCommand::FindExactCopies{}})) {
        copy_search_requested_ = true;
        busy_.command_accepted(false, Clock::now());
        // Read after the acceptance was counted, so that the number belongs to this command and
        // not to the one before.
        copy_search_command_ = busy_.commands_sent;
    }
}

void App::take_folder_choice() {
    auto answer = folder_dialog_.take_answer();
    if (!answer) {
        return;
    }
    switch (answer->kind) {
        case FolderChoice::Kind::Folder:
            open_folder(answer->folder);
            break;
        case FolderChoice::Kind::Error:
            set_notice(answer->error);
            break;
        case FolderChoice::Kind::Cancelled:
            break;
    }
}

void App::open_dropped_folder(const MainWindow& window) {
    if (settings_open_) {
        return;
    }
    for (const auto& event : window.frame_events()) {
        if (const auto* dropped = std::get_if<DroppedFiles>(&event)) {
            // Only the first item counts: a file first opens nothing, whatever follows it.
            std::error_code error;
            if (!dropped->paths.empty() &&
                std::filesystem::is_directory(dropped->paths[0], error)) {
                open_folder(dropped->paths[0]);
            }
            return;
        }
    }
}

Settings App::settings_for_saving() const {
    Settings saved = settings_;
    // A path that is not UTF-8 cannot be written into settings.json; rather than lose the
    // whole save, the previous values stay.
    if (saved.last_folder && !is_valid_utf8(*saved.last_folder)) {
        saved.last_folder = loaded_settings_.last_folder;
    }
    // Folder and photo are replaced together, even if just one is invalid, so that the saved
    // resume point never mixes two places.
    if (saved.resume &&
        (!is_valid_utf8(saved.resume->folder) || !is_valid_utf8(saved.resume->photo))) {
        saved.resume = loaded_settings_.resume;
    }
    return saved;
}

void App::save_on_exit() {
    const std::uint64_t current = displayed_.current_index;
    // The index is checked because the list may be empty or shorter than the last position. With
    // the viewer closed, the resume point is left as it stands.
    if (viewer_open_ && current < displayed_.photos.size() && folder_path_) {
        const auto& files = *displayed_.photos[current].files;
        // The first file is the fallback, and the first JPEG replaces it: for a raw file followed
        // by a JPEG, the JPEG is remembered.
        std::filesystem::path photo = files.front();
        for (const auto& file : files) {
            if (is_jpeg_extension(file)) {
                photo = file;
                break;
            }
        }
        settings_.resume = Resume{*folder_path_, photo, current, 0};
    }
    if (diagnostic_state_) {
        remove_fixture_copy(*diagnostic_state_);
        write_failure_file(*diagnostic_state_, displayed_.photos.size(), busy_.undo_count,
                           viewer_open_);
    }
    // Without a settings path nothing is written, and a failed save is ignored so that closing
    // goes on.
    if (settings_path_) {
        (void)save_settings(settings_for_saving(), *settings_path_);
    }
}

}  // namespace kestrane::ui
