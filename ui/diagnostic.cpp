// [SECTION] Harness
// [SECTION] The step of the App
// [SECTION] Stages
#include "ui/diagnostic.hpp"

#include <GLFW/glfw3.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/settings.hpp"
#include "platform/files.hpp"
#include "ui/app.hpp"
#include "ui/glfw_keys.hpp"
#include "ui/result_files.hpp"
#include "ui/shortcuts.hpp"

namespace kestrane::ui {

// [SECTION] Harness

namespace {

std::string flag(bool value) {
    return value ? "true" : "false";
}

std::optional<ImVec2> point_of(const std::optional<OutlinePoint>& target) {
    return target ? std::optional(ImVec2(target->x, target->y)) : std::nullopt;
}

}  // namespace

// Turns the input that stages have queued in the state into one batch of events and clears it, so
// nothing is delivered twice. The order is wheel, pointer button, keys, then the Ctrl+click; a
// stage that queues several kinds gets them in that order, not in the order it queued them.
std::vector<InputEvent> take_scripted_events(DiagnosticState& state) {
    std::vector<InputEvent> events;
    const Modifiers ctrl{true, false, false, false};
    if (state.wheel_pending) {
        state.wheel_pending = false;
        // The move comes first so that the pointer already lies over the wheel point when the
        // wheel event is handled.
        events.emplace_back(PointerMoved{state.wheel_point});
        events.emplace_back(WheelEvent{ImVec2(0, 2), WheelUnit::Lines, ctrl});
    }
    if (state.pointer_button != ScriptedButton::None) {
        const bool pressed = state.pointer_button == ScriptedButton::Press;
        events.emplace_back(PointerMoved{state.pointer_point});
        events.emplace_back(
            ButtonEvent{PointerButton::Primary, pressed, state.pointer_point, Modifiers{}});
        state.pointer_button = ScriptedButton::None;
    }
    // Clears the modifiers left held by an earlier batch: a Ctrl key or Ctrl+click below ends
    // without a releasing event of its own, so Ctrl would otherwise stay down.
    events.emplace_back(ModifierState{Modifiers{}});
    for (const ScriptedKey& key : state.queued_keys) {
        const Modifiers held{key.ctrl, false, false, false};
        events.emplace_back(ModifierState{held});
        events.emplace_back(KeyEvent{key.key, true, false, held});
        events.emplace_back(KeyEvent{key.key, false, false, held});
    }
    state.queued_keys.clear();
    // The flag is cleared even when there is no cell to click. The request is then dropped, and
    // the stage that checks its effect reports the failure.
    if (state.ctrl_click_pending) {
        state.ctrl_click_pending = false;
        if (state.cell_target) {
            const ImVec2 at = *state.cell_target;
            events.emplace_back(ModifierState{ctrl});
            events.emplace_back(PointerMoved{at});
            events.emplace_back(ButtonEvent{PointerButton::Primary, true, at, ctrl});
            events.emplace_back(ButtonEvent{PointerButton::Primary, false, at, ctrl});
        }
    }
    return events;
}

// Queues one half of a click; press and release are separate calls, made by different stages. A
// missing target cancels any queued button event, so nothing is clicked at an outdated point and
// the following check fails instead.
void press_at(DiagnosticState& state, const std::optional<ImVec2>& target, bool press) {
    if (target) {
        state.pointer_point = *target;
        state.pointer_button = press ? ScriptedButton::Press : ScriptedButton::Release;
    } else {
        state.pointer_button = ScriptedButton::None;
    }
}

// The path lies in the folder recorded by stage 1, so there is none before that stage has run.
std::optional<std::filesystem::path> fixture_photo(const DiagnosticState& state) {
    if (!state.saved_folder) {
        return std::nullopt;
    }
    return *state.saved_folder / fixture_photo_name;
}

bool copy_photo_file(std::span<const Photo> photos, const std::filesystem::path& destination) {
    if (photos.empty() || !photos.front().files || photos.front().files->empty()) {
        return false;
    }
    const std::filesystem::path& source = photos.front().files->front();
    // Read before copying, because the copy gets its own modification time and must be given the
    // source's afterwards.
    auto status = platform::file_status(source);
    if (!status) {
        return false;
    }
    // Without overwrite the copy creates its file exclusively: a file of that name, whoever
    // made it, stays untouched and the copy is refused.
    std::error_code error;
    if (!std::filesystem::copy_file(source, destination, std::filesystem::copy_options::none,
                                    error)) {
        return false;
    }
    // A copy that cannot be given the source's time is removed again, so a false result leaves no
    // new file for the caller to track.
    if (!platform::set_modified_time(destination, status->modified)) {
        std::filesystem::remove(destination, error);
        return false;
    }
    return true;
}

// Can be called repeatedly: stage 59 uses it to make the photo disappear, and end_diagnostic calls
// it for runs that stop earlier. The path is forgotten even if removal fails, so there is no
// second attempt.
void remove_fixture_copy(DiagnosticState& state) {
    if (state.fixture_copy) {
        std::error_code ignored;
        std::filesystem::remove(*state.fixture_copy, ignored);
        state.fixture_copy.reset();
    }
}

// Writes the summary for a run that ended without a verdict. An existing pass or fail file is left
// alone, which is why a passing run must write its pass file before calling end_diagnostic.
void write_failure_file(const DiagnosticState& state, std::uint64_t photo_count,
                        std::uint64_t undo_count, bool viewer_open) {
    std::error_code error;
    for (const char* name : {pass_file_name, fail_file_name}) {
        (void)std::filesystem::status(state.probe_dir / name, error);
        if (!error && std::filesystem::exists(state.probe_dir / name, error)) {
            return;
        }
    }
    (void)write_result_file(state.probe_dir / fail_file_name,
                            "Diagnostic closed at stage " + std::to_string(state.stage) +
                                ": photos " + std::to_string(photo_count) + "/" +
                                std::to_string(state.initial_count) + ", undo " +
                                std::to_string(undo_count) + ", viewer " + flag(viewer_open));
}

// Tells whether the list breaks largest-first order. Equal neighbours are allowed: 900, 900, 400
// gives false, while 900, 400, 500 gives true at the last pair.
bool has_size_increase(std::span<const Photo> photos) {
    for (std::size_t i = 1; i < photos.size(); ++i) {
        if (photos[i].total_size > photos[i - 1].total_size) {
            return true;
        }
    }
    return false;
}

// Guards the order check against a list of equal sizes, which would count as sorted under any
// order. Comparing neighbours is enough, since a list without any differing neighbours holds a
// single size.
bool has_size_change(std::span<const Photo> photos) {
    for (std::size_t i = 1; i < photos.size(); ++i) {
        if (photos[i].total_size != photos[i - 1].total_size) {
            return true;
        }
    }
    return false;
}

float displayed_aspect(const Photo& photo, std::uint8_t turns) {
    return turns % 2 == 1 ? 1 / photo.aspect_ratio : photo.aspect_ratio;
}

namespace {

void write_png(const std::filesystem::path& path, const RgbaImage& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp with a nonzero value. The block is then
    // skipped and control reaches the cleanup below, so the structs and the file are released on
    // both paths. The three pointers must not be changed after this point, or their values after a
    // jump would be indeterminate.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < image.height; ++y) {
            // Rows are packed at four bytes per pixel: at a width of 900, row 2 starts at byte
            // 7200. Widening y first keeps the product from overflowing 32 bits.
            png_write_row(png, image.rgba.data() + std::size_t(y) * image.width * 4);
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

std::string optional_point_text(const std::optional<ImVec2>& point) {
    if (!point) {
        return "None";
    }
    // The longest float needs 42 characters with its sign and one decimal, so two of them with the
    // surrounding text and the terminator take 94 bytes.
    char text[96];
    std::snprintf(text, sizeof text, "Some([%.1f %.1f])", double(point->x), double(point->y));
    return text;
}

std::string optional_aspect_text(std::optional<float> aspect) {
    return aspect ? "Some(" + float_text_with_fraction(*aspect) + ")" : "None";
}

}  // namespace

// [SECTION] The step of the App

void App::diagnostic_step(MainWindow& window) {
    DiagnosticState& state = *diagnostic_state_;
    // Refreshed on every call, before any stage runs, so that a stage aims at where the controls
    // are now.
    take_panel_targets();
    // Handled before the waiting conditions, so a screenshot is saved even while the next stage is
    // held back. Its name carries the stage current on arrival, which is the requesting stage only
    // if no other has started since.
    for (const auto& event : window.frame_events()) {
        if (const auto* shot = std::get_if<ScreenshotEvent>(&event); shot && shot->image) {
            std::error_code ignored;
            std::filesystem::create_directories(state.probe_dir, ignored);
            write_png(state.probe_dir / ("screen-" + std::to_string(state.stage) + ".png"),
                      *shot->image);
        }
    }
    const auto now = DiagnosticClock::now();
    if (now - state.started > diagnostic_time_limit) {
        end_diagnostic(window, std::nullopt);
        return;
    }
    // Waits for at most twelve textures and for fewer when fewer photos are shown. After a batch
    // sort has emptied the list the number is 0, so the run does not stall there.
    const std::uint64_t wanted = std::min<std::uint64_t>(displayed_.photos.size(), 12);
    if (busy_.busy || !busy_.pending_sorts.empty() || copy_search_running_ ||
        textures_->ready_count() < wanted) {
        return;
    }
    // The pause gives the input queued by one stage time to take effect before the next stage
    // checks it.
    if (now - state.last_stage < diagnostic_stage_interval) {
        return;
    }
    state.last_stage = now;
    // Counted up before running, so stages start at 1. The first number past the last stage
    // triggers the final verdict instead of a stage.
    const std::uint64_t n = ++state.stage;
    if (n > diagnostic_stage_count) {
        // Every change made along the way has to be undone by now: all photos back, nothing left
        // to undo and the viewer closed.
        const bool passed = displayed_.photos.size() == state.initial_count &&
                            busy_.undo_count == 0 && !viewer_open_;
        if (passed) {
            (void)write_result_file(state.probe_dir / pass_file_name, diagnostic_pass_text);
        }
        // Passing no failure text covers both outcomes: with a pass file present nothing more is
        // written, otherwise the closing summary becomes the failure file.
        end_diagnostic(window, std::nullopt);
        return;
    }
    if (auto failure = run_diagnostic_stage(window, n)) {
        end_diagnostic(window, std::move(failure));
    }
}

void App::take_panel_targets() {
    DiagnosticState& state = *diagnostic_state_;
    const auto bar = [&](BarButton button) {
        return point_of(panels_.bar_targets[static_cast<std::size_t>(button)]);
    };
    // A control that has no recorded position yields an empty target, which press_at turns into no
    // event at all.
    state.collapse_target = point_of(panels_.collapse_target);
    state.settings_target = bar(BarButton::Settings);
    state.keep_all_target = bar(BarButton::KeepAll);
    state.reject_all_target = bar(BarButton::RejectAll);
    state.refresh_target = bar(BarButton::Refresh);
    state.legend_target = point_of(panels_.legend_target);
    state.shortcut_target =
        point_of(panels_.binding_targets[static_cast<std::size_t>(Action::Keep)]);
}

// The common end of every run. The fixture copy is removed first, so a run stopped between stages
// 57 and 59 does not leave its extra photo in the folder. With a failure text that text is
// written; without one write_failure_file decides whether a summary is still needed.
void App::end_diagnostic(MainWindow& window, std::optional<std::string> failure) {
    DiagnosticState& state = *diagnostic_state_;
    remove_fixture_copy(state);
    if (failure) {
        (void)write_result_file(state.probe_dir / fail_file_name, *failure);
    } else {
        write_failure_file(state, displayed_.photos.size(), busy_.undo_count, viewer_open_);
    }
    window.close_window();
}

// [SECTION] Stages

namespace {

// A stage that only injects input: a key press, or a press or release at a target.
struct InputStage {
    std::uint64_t n = 0;
    int key = 0;  // 0: a pointer event at `target`
    bool ctrl = false;
    // A pointer to a member rather than a position, because the table is constant while the
    // targets change; it is resolved when the stage runs.
    std::optional<ImVec2> DiagnosticState::*target = nullptr;
    bool press = false;
};

constexpr InputStage key_stage(std::uint64_t n, int key, bool ctrl = false) {
    return {n, key, ctrl, nullptr, false};
}

constexpr InputStage pointer_stage(std::uint64_t n, std::optional<ImVec2> DiagnosticState::*target,
                                   bool press) {
    return {n, 0, false, target, press};
}

using S = DiagnosticState;
// Stages that need no check. A number listed here takes precedence over the switches in
// run_viewer_stage and run_panel_stage, so a case with the same number there would not run.
// Presses and releases of one click sit in different stages; some presses are made by a checking
// stage, such as 18 for the release in 20.
constexpr InputStage input_stages[] = {
    key_stage(2, GLFW_KEY_UP),
    key_stage(4, GLFW_KEY_Z, true),
    key_stage(8, GLFW_KEY_Z, true),
    key_stage(10, GLFW_KEY_ENTER),
    key_stage(12, GLFW_KEY_Z),
    key_stage(16, GLFW_KEY_Z, true),
    key_stage(17, GLFW_KEY_ESCAPE),
    pointer_stage(20, &S::saved_target, false),
    key_stage(23, GLFW_KEY_ENTER),
    pointer_stage(24, &S::collapse_target, true),
    pointer_stage(25, &S::collapse_target, false),
    pointer_stage(27, &S::settings_target, false),
    pointer_stage(28, &S::shortcut_target, true),
    pointer_stage(29, &S::shortcut_target, false),
    key_stage(30, GLFW_KEY_DOWN),
    key_stage(33, GLFW_KEY_ESCAPE),
    key_stage(34, GLFW_KEY_UP),
    pointer_stage(37, &S::keep_all_target, true),
    pointer_stage(38, &S::keep_all_target, false),
    pointer_stage(40, &S::reject_all_target, true),
    pointer_stage(41, &S::reject_all_target, false),
    pointer_stage(48, &S::rotate_target, false),
    pointer_stage(52, &S::legend_target, false),
    pointer_stage(54, &S::legend_target, false),
    pointer_stage(58, &S::refresh_target, false),
    pointer_stage(64, &S::saved_target, false),
};

const char* order_name(Order order) {
    switch (order) {
        case Order::Oldest:
            return "Oldest";
        case Order::Newest:
            return "Newest";
        case Order::Name:
            return "Name";
        case Order::Largest:
            return "Largest";
        case Order::Smallest:
            return "Smallest";
    }
    return "Newest";
}

// A missing id ends the loop at once and gives no index, so callers can pass an optional id
// directly.
std::optional<std::uint64_t> index_of(const std::vector<Photo>& photos,
                                      std::optional<std::uint64_t> id) {
    for (std::uint64_t i = 0; id && i < photos.size(); ++i) {
        if (photos[i].id == *id) {
            return i;
        }
    }
    return std::nullopt;
}

// The displayed aspect of the photo at `index`; none outside the photos or their turns.
std::optional<float> aspect_at(const std::vector<Photo>& photos,
                               const std::vector<std::uint8_t>& turns,
                               std::optional<std::uint64_t> index) {
    if (!index || *index >= photos.size() || *index >= turns.size()) {
        return std::nullopt;
    }
    return displayed_aspect(photos[*index], turns[*index]);
}

}  // namespace

// Runs stage n and returns a failure text, or nothing when the stage passed or only injected
// input. The table is searched first; the remaining numbers go to the viewer stages up to 26 and
// to the panel stages after that.
std::optional<std::string> App::run_diagnostic_stage(MainWindow& window, std::uint64_t n) {
    DiagnosticState& state = *diagnostic_state_;
    for (const InputStage& stage : input_stages) {
        if (stage.n != n) {
            continue;
        }
        if (stage.key != 0) {
            state.queued_keys.push_back(ScriptedKey{stage.key, stage.ctrl});
        } else {
            press_at(state, state.*stage.target, stage.press);
        }
        return std::nullopt;
    }
    return n <= 26 ? run_viewer_stage(window, n) : run_panel_stage(window, n);
}

std::optional<std::string> App::run_viewer_stage(MainWindow& window, std::uint64_t n) {
    DiagnosticState& state = *diagnostic_state_;
    const std::vector<Photo>& shown = displayed_.photos;
    const std::uint64_t photos = shown.size();
    const std::uint64_t initial = state.initial_count;
    const std::uint64_t undo = busy_.undo_count;
    // Shared result for the plain checks: success asks for a screenshot, failure describes the
    // counts and viewer state as they were when the stage began.
    const auto checked = [&](bool passed) -> std::optional<std::string> {
        if (passed) {
            window.request_screenshot();
            return std::nullopt;
        }
        return "Stage " + std::to_string(n) + " failed: photos " + std::to_string(photos) +
               ", history " + std::to_string(undo) + ", viewer " + flag(viewer_open_) + ", zoom " +
               flag(actual_size_);
    };
    switch (n) {
        case 1:
            state.initial_count = photos;
            state.saved_folder = folder_path_;
            window.request_screenshot();
            return std::nullopt;
        case 3:
            // Verifies the Up key of stage 2. Adding to the current count instead of subtracting
            // from the initial one avoids unsigned wrap when the folder was empty.
            return checked(photos + 1 == initial && decision_glow_ &&
                           decision_glow_->first == SortTarget::Keep);
        case 5:
        case 9:
            return checked(photos == initial && undo == 0);
        case 6:
            state.ctrl_click_pending = true;
            return std::nullopt;
        case 7:
            return checked(photos + 3 == initial);
        case 11:
            return checked(viewer_open_);
        case 13:
            return checked(actual_size_);
        case 14:
            // The aspect is saved before the R key is queued, so stage 15 compares against the
            // view before the turn.
            state.saved_aspect =
                aspect_at(shown, displayed_.turns, displayed_.current_index).value_or(1.0F);
            state.queued_keys.push_back(ScriptedKey{GLFW_KEY_R, false});
            return std::nullopt;
        case 15: {
            const auto aspect = aspect_at(shown, displayed_.turns, displayed_.current_index);
            // A quarter turn inverts the aspect, so old times new must be about 1: 1.5 × 0.667. A
            // photo that was not turned would give 2.25.
            return checked(aspect && std::fabs(*aspect * state.saved_aspect - 1) < 0.01F);
        }
        case 18:
            // Freezes the point being pressed. The resize in stage 19 can move the cell, yet the
            // release in stage 20 must still go to this same point.
            state.saved_target = state.cell_target;
            state.tracked_photo = photos > 2 ? std::optional(shown[2].id) : std::nullopt;
            press_at(state, state.saved_target, true);
            return std::nullopt;
        case 19:
            window.set_inner_size({900, 620});
            window.set_zoom_factor(1.25F);
            return std::nullopt;
        case 21: {
            // A press held across a resize may sort nothing or one photo. If one is gone it has to
            // be the tracked photo, and two or more missing photos or undo steps mean the gesture
            // was repeated. The comparison keeps the subtraction from wrapping.
            const std::uint64_t gone = photos >= initial ? 0 : initial - photos;
            const bool failed = gone == 1 ? (index_of(shown, state.tracked_photo) || undo >= 2)
                                          : (gone >= 2 || undo >= 2);
            if (failed) {
                return "Resize/scale changed the gesture target or caused repeated sorting";
            }
            // Undoes the sort only if one happened, so that the later stages start from the full
            // list either way.
            if (undo == 1) {
                state.queued_keys.push_back(ScriptedKey{GLFW_KEY_Z, true});
            }
            return std::nullopt;
        }
        case 22:
            window.set_zoom_factor(1.0F);
            return std::nullopt;
        case 26:
            // Stage 23 pressed Enter and stages 24 and 25 clicked the collapse control; afterwards
            // the viewer must be closed and no photo sorted.
            if (photos != initial || undo != 0 || viewer_open_) {
                return "Collapse changed sorting state: photos=" + std::to_string(photos) + "/" +
                       std::to_string(initial) + ", undo=" + std::to_string(undo) +
                       ", viewer=" + flag(viewer_open_) +
                       ", target=" + optional_point_text(state.collapse_target);
            }
            window.request_screenshot();
            press_at(state, state.settings_target, true);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> App::run_panel_stage(MainWindow& window, std::uint64_t n) {
    DiagnosticState& state = *diagnostic_state_;
    const std::vector<Photo>& shown = displayed_.photos;
    const std::uint64_t photos = shown.size();
    const std::uint64_t initial = state.initial_count;
    const std::uint64_t undo = busy_.undo_count;
    const auto tracked_aspect = [&] {
        return aspect_at(shown, displayed_.turns, index_of(shown, state.tracked_photo));
    };
    const auto toast_text = [&]() -> std::optional<std::string> {
        return toast_ ? std::optional(toast_->text) : std::nullopt;
    };
    // Compares by photo id, not by position, because a refresh may insert or remove photos ahead
    // of the selection. An index past the end matches only if nothing was selected before.
    const auto selection_kept = [&] {
        if (displayed_.current_index < photos) {
            return state.saved_current == shown[displayed_.current_index].id;
        }
        return !state.saved_current;
    };
    // The tracked photo's cell must still cross the top edge of the view, give or take 2 units. A
    // cell from 100 to 300 passes at offset 301, since 300 >= 299, and fails at 303.
    const auto view_held = [&] {
        const auto index = index_of(shown, state.tracked_photo);
        if (!index || *index >= grid_layout_.cells.size()) {
            return false;
        }
        const CellRect& cell = grid_layout_.cells[*index];
        return cell.min_y <= scroll_offset_ + 2 && cell.max_y >= scroll_offset_ - 2;
    };
    const auto refresh_failure = [&] {
        const auto text = toast_text();
        return "Refresh failed at stage " + std::to_string(n) + ": photos " +
               std::to_string(photos) + "/" + std::to_string(initial) + ", notice " +
               (text ? "Some(\"" + *text + "\")" : std::string("None")) + ", selected " +
               std::to_string(displayed_.current_index) + ", view held " + flag(view_held());
    };
    switch (n) {
        case 31:
            // Stage 30 pressed Down while a shortcut was being captured. It must produce a
            // message, store no shortcut and sort nothing; Space is then offered as the new key.
            if (!panels_.capture_message || !settings_.shortcuts.empty() || photos != initial) {
                return "Shortcut editor did not reject conflict or sorted while capturing";
            }
            state.queued_keys.push_back(ScriptedKey{GLFW_KEY_SPACE, false});
            return std::nullopt;
        case 32: {
            // Reads the settings file back instead of looking at settings_, so the check covers
            // saving as well as the change in memory.
            const Settings stored = load_settings(state.probe_dir / "settings.json");
            const auto space = key_of_glfw(GLFW_KEY_SPACE);
            if (!space || action_for_key(stored, *space, KeyModifiers{}) != Action::Keep ||
                photos != initial || panels_.capturing_action != Action::None) {
                return "Remapping was not persisted or changed photos";
            }
            window.request_screenshot();
            return std::nullopt;
        }
        case 35:
            // Stage 34 pressed Up, the key that kept a photo in stage 2. After the remapping it
            // must do nothing, and Space is tried next.
            if (photos != initial || settings_open_) {
                return "Old shortcut still active or editor did not close";
            }
            state.queued_keys.push_back(ScriptedKey{GLFW_KEY_SPACE, false});
            return std::nullopt;
        case 36:
            if (photos + 1 != initial) {
                return "New shortcut did not keep photo";
            }
            state.queued_keys.push_back(ScriptedKey{GLFW_KEY_Z, true});
            return std::nullopt;
        case 39:
        case 42:
            // A batch must empty the list as a single undo step, so that the one Ctrl+Z queued
            // here brings all photos back.
            if (photos != 0 || undo != 1) {
                return "Batch icon failed at stage " + std::to_string(n);
            }
            state.queued_keys.push_back(ScriptedKey{GLFW_KEY_Z, true});
            return std::nullopt;
        case 43:
            // Only the setting changes here; the cells are measured in stage 44, after a new
            // layout had time to form.
            settings_.thumbnail_size = max_thumbnail_size;
            return std::nullopt;
        case 44:
            if (grid_layout_.cells.empty() || grid_layout_.cells.front().width() < 700) {
                return "Maximum size did not enlarge photos across the window";
            }
            window.request_screenshot();
            return std::nullopt;
        case 45:
            settings_.thumbnail_size = default_thumbnail_size;
            // The rectangle holds left, top, right and bottom in x, y, z and w, so this is its
            // centre: edges at 100 and 900 give 500.
            state.wheel_point = ImVec2((gallery_rect_.x + gallery_rect_.z) / 2,
                                       (gallery_rect_.y + gallery_rect_.w) / 2);
            state.wheel_pending = true;
            return std::nullopt;
        case 46:
            // Ctrl+wheel must enlarge the thumbnails while the interface scale stays at the 1.0
            // set in stage 22.
            if (!(settings_.thumbnail_size > default_thumbnail_size) ||
                window.zoom_factor() != 1.0F || photos != initial) {
                return "Ctrl+wheel failed or changed UI scale/sorted a photo";
            }
            settings_.thumbnail_size = default_thumbnail_size;
            return std::nullopt;
        case 47:
            // Remembers the third photo and its aspect. Stage 49 looks it up by id, so a rotation
            // applied to another photo is noticed.
            state.tracked_photo = photos > 2 ? std::optional(shown[2].id) : std::nullopt;
            state.saved_aspect =
                photos > 2 ? aspect_at(shown, displayed_.turns, 2).value_or(1.0F) : 1.0F;
            press_at(state, state.rotate_target, true);
            return std::nullopt;
        case 49:
        case 51: {
            const auto aspect = tracked_aspect();
            // An aspect saved as 1.5 must read about 0.667 after the rotation, with one undo step,
            // and 1.5 again in stage 51, with none.
            const float expected = n == 49 ? 1 / state.saved_aspect : state.saved_aspect;
            if (!aspect || std::fabs(*aspect - expected) >= 0.01F || photos != initial ||
                undo != (n == 49 ? 1U : 0U)) {
                return "Rotate on photo failed at stage " + std::to_string(n) + ": turns " +
                       optional_aspect_text(aspect) + ", photos " + std::to_string(photos) + "/" +
                       std::to_string(initial) + ", undo " + std::to_string(undo);
            }
            if (n == 49) {
                window.request_screenshot();
                state.queued_keys.push_back(ScriptedKey{GLFW_KEY_Z, true});
            } else {
                press_at(state, state.legend_target, true);
            }
            return std::nullopt;
        }
        // Deliberately idle: the undo queued in stage 49 gets a further interval before stage 51
        // checks it.
        case 50:
            return std::nullopt;
        case 53:
        case 55:
            // The first legend click must switch swapped on and the second must switch it off
            // again, each with a notice showing. Only stage 53 presses again; stage 54 releases.
            if (settings_.swapped != (n == 53) || !toast_) {
                return "Mouse swap notice failed at stage " + std::to_string(n);
            }
            if (n == 53) {
                window.request_screenshot();
                press_at(state, state.legend_target, true);
            }
            return std::nullopt;
        case 56:
            // Selecting the last photo scrolls the grid down, which stage 57 relies on: it needs a
            // scroll offset above zero. An empty list selects 0, as subtracting would wrap.
            displayed_.current_index = photos == 0 ? 0 : photos - 1;
            scroll_to_current_ = true;
            return std::nullopt;
        case 57:
            return prepare_refresh_stage(window);
        case 59:
            // The copied file must show up as exactly one new photo, with selection and scroll
            // position unchanged.
            if (photos != initial + 1 || toast_text() != "1 new photo" || undo != 0 ||
                !selection_kept() || !view_held()) {
                return refresh_failure();
            }
            window.request_screenshot();
            // The file is deleted before F5 is queued, so that the refresh finds it missing and
            // stage 60 can expect one photo gone.
            remove_fixture_copy(state);
            state.queued_keys.push_back(ScriptedKey{GLFW_KEY_F5, false});
            return std::nullopt;
        case 60:
            if (photos != initial || toast_text() != "1 photo gone" || undo != 0 ||
                !selection_kept()) {
                return refresh_failure();
            }
            window.request_screenshot();
            return std::nullopt;
        case 61:
        case 62:
            // Press in 61 and release in 62, both read straight from the panels because this
            // button has no target in DiagnosticState.
            press_at(state, point_of(panels_.order_button_target), n == 61);
            return std::nullopt;
        case 63: {
            // Drops the point left over from stage 18. If the menu has no entry for Largest,
            // press_at then queues nothing and stage 65 reports the failure.
            state.saved_target.reset();
            for (const auto& [order, target] : panels_.order_menu_targets) {
                if (order == Order::Largest) {
                    state.saved_target = ImVec2(target.x, target.y);
                    break;
                }
            }
            press_at(state, state.saved_target, true);
            return std::nullopt;
        }
        case 65: {
            const bool sorted = !has_size_increase(shown);
            if (!sorted || settings_.order != Order::Largest || photos != initial ||
                !has_size_change(shown)) {
                return std::string("Order menu failed: order ") + order_name(settings_.order) +
                       ", sorted " + flag(sorted) + ", photos " + std::to_string(photos) + "/" +
                       std::to_string(initial);
            }
            window.request_screenshot();
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Sets up the refresh test: it records which photo is at the top of the view and which is
// selected, adds a copy of the first photo to the folder, then presses the refresh button. The
// copy has to exist before the press.
std::optional<std::string> App::prepare_refresh_stage(MainWindow& window) {
    DiagnosticState& state = *diagnostic_state_;
    // No anchor is taken with the viewer open or the grid at its top, since holding the scroll
    // position could not be tested there; the stage then fails below.
    const auto anchor = viewer_open_ || scroll_offset_ <= 0
                            ? std::nullopt
                            : anchor_of_offset(grid_layout_, displayed_.photos, scroll_offset_);
    state.tracked_photo = anchor ? std::optional(anchor->photo_id) : std::nullopt;
    state.saved_current = displayed_.current_id();
    const auto fixture = fixture_photo(state);
    // The copy is the last condition, so no file is created when an earlier one already fails.
    if (displayed_.photos.empty() || !fixture || !state.tracked_photo ||
        !copy_photo_file(displayed_.photos, *fixture)) {
        return "Refresh not prepared: the grid did not scroll or the copy failed";
    }
    // Recorded only after a successful copy. A file of that name that was there before is
    // therefore never deleted by remove_fixture_copy.
    state.fixture_copy = fixture;
    window.request_screenshot();
    press_at(state, state.refresh_target, true);
    return std::nullopt;
}

}  // namespace kestrane::ui
