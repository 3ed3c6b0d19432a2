// The gallery frame of the App: what the engine reported is applied, key presses become
// actions, and the panels are drawn in their fixed order. UI thread only.
//
// [SECTION] Frame
// [SECTION] Engine updates
// [SECTION] Display list
// [SECTION] Actions
// [SECTION] Drawing
// [SECTION] Repaint timers
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/catalog.hpp"
#include "app/resume.hpp"
#include "app/translation.hpp"
#include "app/unicode.hpp"
#include "ui/app.hpp"
#include "ui/glfw_keys.hpp"
#include "ui/grid.hpp"
#include "ui/window_placement.hpp"

namespace kestrane::ui {
namespace {

constexpr ImU32 failure_red = IM_COL32(248, 81, 73, 255);
constexpr ImU32 accent_blue = IM_COL32(88, 166, 255, 255);
// About 30 frames a second while an outline fades.
constexpr std::chrono::milliseconds fade_repaint{33};
// Matches the 0.70 s at which `decision_glow_strength` reaches 0; if shorter, the repaints would
// stop with the glow still visible.
constexpr auto glow_lifetime = std::chrono::milliseconds{700};
// Matches the end of the fade in `highlight_strength`.
constexpr auto highlight_lifetime = std::chrono::seconds{5};

ImVec4 rgb(int r, int g, int b) {
    return ImVec4(float(r) / 255, float(g) / 255, float(b) / 255, 1);
}

std::set<std::uint64_t> hidden_ids(const std::vector<PendingSort>& pending) {
    std::set<std::uint64_t> hidden;
    // A set, so a photo named by two pending sorts is held once.
    for (const auto& sort : pending) {
        hidden.insert(sort.ids.begin(), sort.ids.end());
    }
    return hidden;
}

bool same_folder(const std::optional<std::filesystem::path>& a,
                 const std::optional<std::filesystem::path>& b) {
    // Two absent folders count as the same, an absent and a present one do not.
    if (!a || !b) {
        return !a && !b;
    }
    return is_same_path(*a, *b);
}

}  // namespace

// [SECTION] Frame

void App::gallery_ui(MainWindow& window) {
    // Taken before the pending sorts and updates below change the list, because the old offset
    // only has meaning in the old layout. `drain_updates` keeps it when a refresh answer arrives.
    // At the very top there is no anchor.
    frame_anchor_.reset();
    if (!viewer_open_ && scroll_offset_ > 0) {
        frame_anchor_ = anchor_of_offset(grid_layout_, displayed_.photos, scroll_offset_);
    }
    if (busy_.pending_sorts_changed) {
        busy_.pending_sorts_changed = false;
        apply_pending_sorts_now();
    }
    // Drained on every frame the window system draws, minimized or not, so the snapshots
    // queued by the engine never pile up.
    drain_updates();
    if (auto failure = file_manager_.take_failure()) {
        set_notice(std::move(*failure));
    }
    textures_->update_textures(window);
    request_exact_copies();
    take_folder_choice();
    // A minimized or full-screen window keeps the last normal placement for the next start.
    GLFWwindow* native = window.native_window();
    if (!viewer_open_ && !full_screen_.active() && !diagnostic_state_ && !benchmark_state_ &&
        glfwGetWindowAttrib(native, GLFW_ICONIFIED) == 0) {
        settings_.window = current_window_placement(native, settings_.window);
    }
    // Runs after the updates are applied, so a key press acts on the list and the busy state of
    // this frame.
    if (!busy_.busy && !settings_open_) {
        run_first_shortcut(window);
    }
    open_dropped_folder(window);
    // Precedes the drawing, while `retain_wanted_requests` follows it, so that the requests made
    // by the panels, the hook and the benchmark fall between the two.
    textures_->begin_image_requests();
    draw_content(window);
    if (image_requests_) {
        image_requests_(*textures_);
    }
    request_benchmark_preload();
    textures_->retain_wanted_requests();
    notice_bar();
    if (settings_open_) {
        settings_window_step(window);
    }
    if (diagnostic_state_) {
        diagnostic_step(window);
    }
    if (session_probe_) {
        session_probe_step(window);
    }
    // Comes last, so that toasts, glows and sorts begun anywhere in this frame are counted.
    request_timed_repaints(window);
}

// [SECTION] Engine updates

void App::drain_updates() {
    // The loop takes from each update what must not be lost when a newer one replaces it: outdated
    // images, toast, glow, message and answered command. The photo list itself is applied once,
    // from the newest update.
    std::optional<EngineUpdate> newest;
    DrainedMessages messages;
    bool refresh_seen = false;
    const auto now = Clock::now();
    while (true) {
        auto update = update_receiver_.try_receive();
        if (!update) {
            if (update.error() == ReceiveError::closed && !engine_gone_) {
                // The engine has ended: nothing will answer what is awaited.
                engine_gone_ = true;
                busy_.engine_ended();
                set_notice(send_error_text(SendError::closed));
            }
            break;
        }
        // The presence of this list, even an empty one, marks the answer to a refresh.
        if (update->removed_paths) {
            textures_->forget_removed_photos(*update->removed_paths);
            toast_ = Toast{refresh_toast_text(update->new_count, update->gone_count,
                                              update->removed_paths->empty()),
                           now};
            refresh_anchor_ = frame_anchor_;
            refresh_seen = true;
        }
        // The cast relies on the field holding a `SortTarget` value whenever it is not the
        // "nothing" mark.
        if (update->sorted_into != sorted_into_nothing) {
            decision_glow_ = {static_cast<SortTarget>(update->sorted_into), now};
        }
        if (!update->changed_files.empty()) {
            textures_->forget_removed_photos(update->changed_files);
        }
        // The first complete list of the open folder brings the saved point back, unless the
        // user has already moved on since the folder was opened.
        if (update_restores_resume(update->catalog_complete, catalog_complete_,
                                   same_folder(update->folder_path, folder_path_),
                                   navigated_since_open_)) {
            // The test above compares with the folder and completeness last applied, since the
            // loop itself leaves both members unchanged.
            resume_target_ = settings_.resume;
        }
        if (update->message && !update->message->empty()) {
            messages.last_message = *update->message;
        }
        if (answers_user_command(update->generation, newest_generation_seen_,
                                 copy_search_command_)) {
            messages.answered_user_command = update->generation;
        }
        // Raised only after the test above. The other way round, no generation would be greater
        // than the newest seen and no answer would be recognised.
        newest_generation_seen_ = std::max(newest_generation_seen_, update->generation);
        if (benchmark_state_) {
            record_catalog_milestone(*benchmark_state_, update->catalog_complete, now);
        }
        newest = std::move(*update);
    }
    if (newest) {
        apply_update(std::move(*newest), messages, refresh_seen);
    }
}

void App::apply_update(EngineUpdate update, const DrainedMessages& messages, bool refresh_seen) {
    const auto now = Clock::now();
    // The current id and the set of ids are read from the old list, before it is replaced below.
    const std::optional<std::uint64_t> remembered = displayed_.current_id();
    const std::set<std::uint64_t> before = id_set(displayed_.photos);
    // Precedes `apply_chosen_order`, which works out the hidden photos from the pending sorts held
    // in `busy_`.
    busy_.apply_update(update.generation, update.listing, update.undo_steps, now);
    folder_path_ = std::move(update.folder_path);
    apply_drained_messages(notice_, messages, busy_.commands_sent);
    copy_search_running_ = update.copy_search_running;
    catalog_complete_ = update.catalog_complete;
    displayed_.base_photos = std::move(update.photos);
    displayed_.base_turns = std::move(update.display_turns);
    apply_chosen_order();
    // The selection follows the photo's id, as the old index may point to another photo in the new
    // list.
    select_photo(displayed_, remembered);
    const std::vector<std::uint64_t> fresh = new_photo_indices(displayed_.photos, before);
    // Not an equality test, because only the newest update of a frame gets here: if the Undo was
    // command 7 and the update carries 8, the wait is over too. 0 means that no Undo is awaited.
    if (undo_command_ != 0 && update.generation >= undo_command_) {
        undo_command_ = 0;
        if (!fresh.empty()) {
            // Overrides the remembered selection, so the view moves to the first photo that came
            // back.
            displayed_.current_index = fresh.front();
            scroll_to_current_ = true;
        }
    }
    if (refresh_seen && !fresh.empty()) {
        std::set<std::uint64_t> ids;
        // `fresh` holds indices, but the highlight stores ids, which stay right when the list is
        // reordered.
        for (const std::uint64_t index : fresh) {
            ids.insert(displayed_.photos[index].id);
        }
        new_photo_highlight_ = {std::move(ids), now};
    }
    // With no photo left there is nothing to view; this also leaves full screen.
    if (displayed_.photos.empty()) {
        close_viewer();
    }
    // An update without a folder leaves the last one in the settings.
    if (folder_path_) {
        settings_.last_folder = folder_path_;
    }
}

void App::set_notice(std::string text) {
    // Stamped with the number of commands sent so far, so answers to those commands cannot clear
    // it.
    notice_ = Notice{std::move(text), busy_.commands_sent};
}

// [SECTION] Display list

void App::apply_pending_sorts_now() {
    if (apply_pending_sorts(displayed_, hidden_ids(busy_.pending_sorts))) {
        grid_layout_.dirty = true;
    }
}

void App::apply_chosen_order() {
    // Sorting and hiding are done together here, and the layout is marked for rebuilding without
    // asking whether anything moved.
    apply_order(displayed_, settings_.order, hidden_ids(busy_.pending_sorts));
    grid_layout_.dirty = true;
}

// [SECTION] Actions

void App::run_first_shortcut(const MainWindow& window) {
    // At most one action runs per frame: the first new press that is bound to one. Releases,
    // repeats and unbound keys are passed over, and further presses in the same frame are ignored.
    for (const auto& event : window.frame_events()) {
        const auto* key_event = std::get_if<KeyEvent>(&event);
        if (key_event == nullptr || !key_event->pressed || key_event->repeat) {
            continue;
        }
        const auto key = key_of_glfw(key_event->key);
        if (!key) {
            continue;
        }
        const Modifiers& held = key_event->modifiers;
        const Action action =
            action_for_key(settings_, *key, KeyModifiers{held.ctrl, held.shift, held.alt, false});
        if (action != Action::None) {
            // Taken from the toolkit's input, so that no widget also acts on the press.
            ImGuiIO& io = ImGui::GetIO();
            // GLFW reports an unknown key as -1, which must not be used as an index.
            if (key_event->key >= 0 && key_event->key < IM_ARRAYSIZE(io.KeysDown)) {
                io.KeysDown[key_event->key] = false;
                // The toolkit's value for a key that is not down.
                io.KeysDownDuration[key_event->key] = -1;
            }
            run_action(action);
            return;
        }
    }
}

void App::note_navigation() {
    // Moving by hand gives up the return to the saved point. The flag covers a list that completes
    // later; the other two drop a return already under way.
    navigated_since_open_ = true;
    resume_pending_ = false;
    resume_target_.reset();
}

void App::open_viewer() {
    viewer_open_ = true;
    // The viewer opens fitted and centred, whatever zoom and pan the last one ended with.
    actual_size_ = false;
    viewer_pan_ = ImVec2(0, 0);
    note_navigation();
    full_screen_.enter(window_.native_window());
}

void App::close_viewer() {
    viewer_open_ = false;
    // Does nothing when not in full screen, so this method may be called with the viewer already
    // closed.
    full_screen_.leave(window_.native_window());
}

void App::run_action(Action action) {
    const std::optional<std::uint64_t> current = displayed_.current_id();
    // A reference: assigning to `index` below moves the selection itself.
    std::uint64_t& index = displayed_.current_index;
    const std::uint64_t count = displayed_.photos.size();
    // Also called when the index stayed put: pressing Next on the last photo still counts as
    // navigation.
    const auto moved = [&] {
        viewer_pan_ = ImVec2(0, 0);
        scroll_to_current_ = true;
        note_navigation();
    };
    switch (action) {
        case Action::Keep:
        case Action::Reject:
            if (current) {
                request_sort({*current}, action == Action::Reject);
            }
            break;
        case Action::Undo:
            if (send_command(EngineCommand{EngineCommand::Undo{}})) {
                // Read only after the send has succeeded, as the number that `apply_update`
                // compares with the generation of the answer.
                undo_command_ = busy_.commands_sent;
            }
            break;
        case Action::Expand:
            if (count > 0) {
                open_viewer();
            }
            break;
        case Action::Collapse:
            close_viewer();
            scroll_to_current_ = true;
            break;
        case Action::Zoom:
            if (viewer_open_) {
                actual_size_ = !actual_size_;
                viewer_pan_ = ImVec2(0, 0);
            }
            break;
        case Action::RotateRight:
        case Action::RotateLeft:
            if (current) {
                send_command(
                    EngineCommand{EngineCommand::Rotate{action == Action::RotateRight, *current}});
            }
            break;
        case Action::Next:
            // The empty list is tested first because `count - 1` is unsigned and would wrap. With
            // 5 photos, index 4 gives min(5, 4) and stays at 4.
            index = count == 0 ? 0 : std::min(index + 1, count - 1);
            moved();
            break;
        case Action::Previous:
            // Stops at the first photo; subtracting from an unsigned 0 would wrap.
            index = index == 0 ? 0 : index - 1;
            moved();
            break;
        case Action::Down:
        case Action::Up:
            // Rows exist only in the grid, so these keys do nothing in the viewer.
            if (!viewer_open_) {
                index = row_neighbour(grid_layout_, index, action == Action::Down);
                moved();
            }
            break;
        case Action::Open: {
            // The callback runs on the dialog thread, so it holds the signal and not `this`.
            auto signal = window_.repaint_signal();
            folder_dialog_.start([signal] { signal->request(); });
            break;
        }
        case Action::KeepAll:
        case Action::RejectAll: {
            std::vector<std::uint64_t> ids;
            // Collected from the displayed list, not from `base_photos`, so the command covers
            // what is on show.
            for (const auto& photo : displayed_.photos) {
                ids.push_back(photo.id);
            }
            request_sort(std::move(ids), action == Action::RejectAll);
            break;
        }
        case Action::OpenKept:
            open_sorting_folder(false);
            break;
        case Action::OpenRejected:
            open_sorting_folder(true);
            break;
        case Action::OpenSource:
            if (folder_path_) {
                open_in_file_manager(*folder_path_);
            }
            break;
        case Action::Refresh:
            if (folder_path_) {
                send_command(EngineCommand{EngineCommand::Refresh{}});
            }
            break;
        case Action::None:
            break;
    }
}

// [SECTION] Drawing

void App::draw_content(MainWindow& window) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 4));
    ImGui::Begin("gallery", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    // `Begin` has already read the padding, so it is dropped here and does not reach windows
    // opened inside.
    ImGui::PopStyleVar();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 4));
    const auto now = Clock::now();
    top_bar_left(
        window, now,
        status_hints(busy_.long_busy(now), folder_path_.has_value(), displayed_.photos.empty()));
    ImGui::Separator();
    if (!folder_path_) {
        // A fifth of the free height, rounded to 1/32: a height of 603 gives 3859.2, rounded to
        // 3859, then 120.59375.
        ImGui::Dummy(ImVec2(0, std::round(ImGui::GetContentRegionAvail().y / 5 * 32) / 32));
        empty_state();
    } else if (!viewer_open_) {
        draw_gallery_area(window);
    } else {
        show_viewer(window);
    }
    ImGui::PopStyleVar();
    ImGui::End();
}

void App::draw_gallery_area(MainWindow& window) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    gallery_rect_ = ImVec4(min.x, min.y, min.x + available.x, min.y + available.y);
    // Done before the offset is chosen, because that choice reads positions from the layout.
    rebuild_layout_if_needed(grid_layout_, displayed_.photos, displayed_.turns,
                             gallery_row_width(available.x),
                             target_row_height(settings_.thumbnail_size));
    const std::optional<float> offset = choose_scroll_offset(
        {grid_layout_, displayed_.photos, folder_path_, settings_.resume, busy_.busy,
         scroll_to_current_,
         benchmark_state_ ? std::optional(benchmark_state_->scroll_target) : std::nullopt},
        {displayed_.current_index, resume_pending_, refresh_anchor_, resume_target_});
    // Without a value the scroll stays where it is.
    if (offset) {
        // The scroll is held within the content size the area knows when it begins: without
        // this frame's height, a list that has just grown would clamp the offset to the old one.
        ImGui::SetNextWindowContentSize(ImVec2(0, grid_layout_.content_height));
        // A negative x leaves the horizontal scroll unchanged.
        ImGui::SetNextWindowScroll(ImVec2(-1, *offset));
    }
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(grid_gap, grid_gap));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, rgb(139, 152, 165));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered, rgb(88, 166, 255));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive, rgb(88, 166, 255));
    ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("grid", available, false,
                      ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_NoNavInputs);
    // Scrolling with the wheel counts as navigation and ends the return to the saved point.
    if (ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0) {
        note_navigation();
    }
    // The visible slice of the grid, measured from the top of the content, is handed to
    // `show_grid`.
    const float view_top = ImGui::GetScrollY();
    show_grid(window, view_top, view_top + ImGui::GetWindowHeight());
    // Kept for the next frame, which derives its anchor from it.
    scroll_offset_ = ImGui::GetScrollY();
    ImGui::EndChild();
    // The counts must match the four colours and three style values pushed above.
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar(3);
}

void App::notice_bar() {
    const auto shown = notice_bar_content(notice_, toast_, Clock::now());
    if (!shown) {
        return;
    }
    const ImU32 colour = shown->kind == NoticeKind::Failure ? failure_red : accent_blue;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // A viewport 1280 wide allows 1200; one 200 wide would allow 120 and gets the minimum of 160.
    const float max_width = std::max(160.0F, viewport->WorkSize.x - 16 - 64);
    ImGui::SetNextWindowPos(
        ImVec2(viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y - 16),
        ImGuiCond_Always, ImVec2(0.5F, 1));
    // The extra 24 is the padding of 12 on both sides.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(max_width + 24, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(22, 27, 34));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(colour));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 8));
    ImGui::Begin("notice bar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
    // Copied, because a view need not end in a zero byte as the calls below require, and because
    // "Dismiss" destroys the notice that the view points into.
    const std::string text(shown->text);
    const float text_width = std::min(ImGui::CalcTextSize(text.c_str()).x, max_width);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_width);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(colour));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    if (shown->dismissable) {
        const std::string dismiss(translate(ui_is_french(), "Dismiss"));
        // With 1200 allowed and a button text of 60, a text of 1100 needs 1184 and keeps the
        // button beside it; a text of 1150 needs 1234 and puts it on the next line.
        if (text_width + ImGui::CalcTextSize(dismiss.c_str()).x + 24 <= max_width) {
            ImGui::SameLine();
        }
        if (ImGui::SmallButton(dismiss.c_str())) {
            notice_.reset();
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
}

// [SECTION] Repaint timers

void App::request_timed_repaints(MainWindow& window) {
    // Asks for the frames that no input would cause. Fades need a steady series, while the busy
    // state and the toast each need a single frame at the moment they change.
    const auto now = Clock::now();
    if (decision_glow_ && now - decision_glow_->second < glow_lifetime) {
        window.request_repaint_after(fade_repaint);
    }
    if (busy_.busy && busy_.busy_since && !busy_.long_busy(now)) {
        // The remaining time until the wait counts as long, when the status hints change.
        window.request_repaint_after(long_busy_after - (now - *busy_.busy_since));
    }
    if (toast_ && now - toast_->since < toast_lifetime) {
        // A toast 2 s old asks for a frame in 3 s. At exactly 5 s it is no longer shown, so that
        // frame removes it.
        window.request_repaint_after(toast_lifetime - (now - toast_->since));
    }
    if (new_photo_highlight_ && now - new_photo_highlight_->second < highlight_lifetime) {
        window.request_repaint_after(fade_repaint);
    }
    // Still set here when it was raised after the check at the start of `gallery_ui`; the list
    // then changes in the next frame, which is asked for at once.
    if (busy_.pending_sorts_changed) {
        window.request_repaint();
    }
    if (diagnostic_state_ || session_probe_) {
        window.request_repaint_after(std::chrono::milliseconds{100});
    }
}

}  // namespace kestrane::ui
