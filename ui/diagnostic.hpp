// The scripted self-test: stages of synthetic input driven through the real interface, one
// per idle frame at least 700 ms apart, each checking what the previous input did, with the
// verdict written into the probe directory. The harness's pure parts are here; the step and
// the stages are `App::diagnostic_step` (diagnostic.cpp). UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/photo.hpp"
#include "ui/input_events.hpp"

namespace kestrane::ui {

using DiagnosticClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds diagnostic_time_limit{60};
inline constexpr std::chrono::milliseconds diagnostic_stage_interval{700};
inline constexpr std::uint64_t diagnostic_stage_count = 65;
inline constexpr const char* fixture_photo_name = "Alpine-000.jpg";
inline constexpr const char* diagnostic_pass_text =
    "Keyboard, batch click, undo, full screen, zoom, rotation, resize/UI scale, collapse, "
    "shortcut editing/conflicts/persistence/dispatch keep/reject-all icons very large "
    "thumbnails, Ctrl+wheel, rotate on photo, decision glow, mouse swap notice, refresh "
    "(button, F5, view kept) and order menu verified";

// A key press of the toolkit's key set (a GLFW key code) with or without Ctrl.
struct ScriptedKey {
    int key = 0;
    bool ctrl = false;
};

enum class ScriptedButton : std::uint8_t { Release = 0, Press = 1, None = 2 };

struct DiagnosticState {
    std::optional<std::uint64_t> tracked_photo;
    std::optional<std::uint64_t> saved_current;
    std::filesystem::path probe_dir;
    std::vector<ScriptedKey> queued_keys;
    std::optional<std::filesystem::path> saved_folder;
    DiagnosticClock::time_point started;
    DiagnosticClock::time_point last_stage;
    std::uint64_t stage = 0;
    std::uint64_t initial_count = 0;
    std::optional<ImVec2> cell_target;
    std::optional<ImVec2> collapse_target;
    std::optional<ImVec2> settings_target;
    std::optional<ImVec2> shortcut_target;
    std::optional<ImVec2> keep_all_target;
    std::optional<ImVec2> reject_all_target;
    std::optional<ImVec2> rotate_target;
    std::optional<ImVec2> legend_target;
    std::optional<ImVec2> refresh_target;
    bool wheel_pending = false;
    ImVec2 wheel_point{0, 0};
    std::optional<ImVec2> saved_target;
    ImVec2 pointer_point{0, 0};
    ScriptedButton pointer_button = ScriptedButton::None;
    float saved_aspect = 1;
    bool ctrl_click_pending = false;
    // The copy made in the opened folder, while it exists: removed on every ending of the run.
    std::optional<std::filesystem::path> fixture_copy;
};

// The events the state asks for before the next frame, in their order (a wheel turn, a
// pointer button, the modifiers released, the queued keys, a Ctrl+click at the cell target);
// the requests are cleared.
[[nodiscard]] std::vector<InputEvent> take_scripted_events(DiagnosticState& state);

// A press (or release) at a target: nothing is injected when the target is absent.
void press_at(DiagnosticState& state, const std::optional<ImVec2>& target, bool press);

// `saved_folder` joined with "Alpine-000.jpg"; none without a saved folder.
[[nodiscard]] std::optional<std::filesystem::path> fixture_photo(const DiagnosticState& state);

// Copies the main file of the first photo to `destination` and gives the copy the source's
// last-write time. A file already at `destination` is never replaced: the copy is refused.
// True only when every step succeeded; a partial copy is removed again.
[[nodiscard]] bool copy_photo_file(std::span<const Photo> photos,
                                   const std::filesystem::path& destination);

// Removes the fixture copy when the run made one (an error is ignored).
void remove_fixture_copy(DiagnosticState& state);

// The closing report: FAIL.txt "Diagnostic closed at stage …" unless a result file exists.
void write_failure_file(const DiagnosticState& state, std::uint64_t photo_count,
                        std::uint64_t undo_count, bool viewer_open);

// Some photo followed by a larger one; some photo followed by one of another size.
[[nodiscard]] bool has_size_increase(std::span<const Photo> photos);
[[nodiscard]] bool has_size_change(std::span<const Photo> photos);

// The displayed aspect: `aspect_ratio`, inverted for an odd number of quarter turns.
[[nodiscard]] float displayed_aspect(const Photo& photo, std::uint8_t turns);

}  // namespace kestrane::ui
