// The session probes: one run of the program that checks the window's place and size and the
// position in the last folder came back, and writes its verdict into the probe directory.
// The verdict rules are pure functions; the step is `App::session_probe_step`. UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.hpp"

namespace kestrane::ui {

inline constexpr std::string_view session_store_flag = "--session-store";
inline constexpr std::string_view session_other_flag = "--session-other";
inline constexpr std::string_view session_restore_flag = "--session-restore";
inline constexpr std::chrono::seconds session_time_limit{15};
inline constexpr std::chrono::seconds session_settle_time{3};
inline constexpr float session_thumbnail_size = 700;
inline constexpr std::uint64_t session_store_index = 18;
inline constexpr std::array<float, 2> session_store_size{1000, 700};
inline constexpr std::array<float, 2> session_store_position{80, 80};

struct SessionProbe {
    std::string mode;  // the session flag exactly as given, dashes included
    std::filesystem::path probe_dir;
    std::optional<Resume> saved_resume;  // as loaded at start, before the run changed anything
    std::chrono::steady_clock::time_point started;
    std::optional<Window> saved_window;  // as loaded at start
    bool setup_done = false;             // the store probe has placed the window and the view
};

// For two pairs: some corresponding values differ by 3 or more (a NaN counts as differing).
[[nodiscard]] bool window_values_differ(std::array<float, 2> a, std::array<float, 2> b);

// What the verdict reads of the application once it is idle.
struct SessionView {
    float scroll_offset = 0;
    std::optional<Resume> resume;  // the settings' resume point now
    std::optional<Window> window;  // the settings' window now
};

[[nodiscard]] bool session_passed(const SessionProbe& probe, const SessionView& view);

// "{mode}: result={}, offset={}, resume={}, window={}", without a line feed.
[[nodiscard]] std::string session_result_line(std::string_view mode, bool passed,
                                              const SessionView& view);

}  // namespace kestrane::ui
