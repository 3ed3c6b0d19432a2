// Program start: the command line read into `LaunchOptions` and the window options derived
// from it. Pure functions; the program's main thread calls them before the window opens.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.hpp"
#include "ui/input_events.hpp"

namespace kestrane::ui {

// What `main` hands to the application once the window exists.
struct LaunchOptions {
    std::optional<std::filesystem::path> folder;     // photo folder to open at start
    std::optional<std::filesystem::path> probe_dir;  // probe directory of a test mode
    std::optional<std::string> session_mode;         // the session flag as typed
    std::optional<Window> window;                    // saved window placement
    bool benchmark = false;                          // the first argument is "--benchmark"

    bool operator==(const LaunchOptions&) const = default;
};

// The command line without the program name: `kestrane [folder]` or `kestrane FLAG folder
// probe-directory`. A flag counts only as the whole first of at least three arguments; with
// fewer, the first argument is the folder even when it is a flag ("--benchmark" still turns
// vertical sync off). Arguments after the third are ignored. A session flag without a probe
// directory is refused with "probe directory". `window` is left empty.
[[nodiscard]] std::expected<LaunchOptions, std::string> parse_command_line(
    std::span<const std::string_view> arguments);

// Where the saved window placement is read from: settings.json in the probe directory for a
// session probe, nothing for the benchmark and the self-test, else the user's settings.json.
[[nodiscard]] std::optional<std::filesystem::path> saved_window_source(
    const LaunchOptions& options);

// The window icon: PNG bytes decoded to 8-bit RGBA, or "embedded icon" when they cannot be.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_window_icon(
    std::span<const std::uint8_t> png);

}  // namespace kestrane::ui
