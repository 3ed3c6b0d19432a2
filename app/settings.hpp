// The user's preferences and the state kept across restarts, and their file settings.json.
// The records are plain values; the functions keep no state and run on the calling thread
// (the UI thread in the program).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/order.hpp"

namespace kestrane {

// Where to resume the grid in the last folder.
struct Resume {
    std::filesystem::path folder;
    std::filesystem::path photo;  // one file of the photo at the resume point
    std::uint64_t index = 0;      // its position in the displayed list, the fallback
    float fraction = 0;           // how far the top of the view lay inside its row, 0 to 1

    bool operator==(const Resume&) const = default;
};

// Placement of the main window.
struct Window {
    std::array<float, 2> position_pixels{};  // outer position, physical pixels
    std::array<float, 2> size{};             // inner size, logical points
    bool maximized = false;                  // position and size then hold the placement before it

    bool operator==(const Window&) const = default;
};

// A stored key binding; an empty key is a binding the user removed.
struct Shortcut {
    std::string key;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    bool operator==(const Shortcut&) const = default;
};

struct Settings {
    std::optional<std::filesystem::path> last_folder;
    std::optional<Resume> resume;
    std::optional<Window> window;
    float thumbnail_size = 190;  // within 100..2400 after loading
    bool swapped = false;        // left and right mouse buttons exchanged in the grid
    bool newest_first = false;   // consulted on loading only for a file without "order"
    Order order = Order::Oldest;
    std::map<std::string, Shortcut, std::less<>> shortcuts;  // by action id
    std::optional<std::string> language;                     // as written, "en" or "fr"
    // The file's other top-level keys, written back unchanged after "language".
    std::map<std::string, nlohmann::json, std::less<>> extra_settings;

    bool operator==(const Settings&) const = default;
};

// The settings of the file at `path`; the defaults when it is missing, unreadable or unusable
// as a whole. Reads the file and nothing else, and reports nothing.
[[nodiscard]] Settings load_settings(const std::filesystem::path& path);

// The settings held by a parsed top-level object, or why the object is unusable.
[[nodiscard]] std::expected<Settings, std::string> settings_from_json(nlohmann::json object);

// The order named by an "order" text: the text alone, or the key of a one-member object with
// that member's value attached (which must be null).
[[nodiscard]] std::expected<Order, std::string> parse_order_value(
    std::string_view text, const nlohmann::json* attached = nullptr);

// The text of settings.json for the record, or "path contains invalid UTF-8 characters".
[[nodiscard]] std::expected<std::string, std::string> settings_text(const Settings& settings);

// Writes the record to `path` atomically, creating its folder: the file then holds either its
// old content or the whole new one. A file there that loading would reject is kept once as
// "<name>.rejected" beside it before it is replaced. The error text on failure.
[[nodiscard]] std::expected<void, std::string> save_settings(const Settings& settings,
                                                             const std::filesystem::path& path);

// settings.json in the data folder; none when no data folder can be named.
[[nodiscard]] std::optional<std::filesystem::path> default_settings_path();

}  // namespace kestrane
