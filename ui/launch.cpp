/*
 * Reads the arguments into launch options, picks the file that holds the saved window placement,
 * and decodes the icon. The placement source depends on the probe directory and session mode that
 * parsing stored, so parsing comes first.
 */
#include "ui/launch.hpp"

#include <array>

#include "app/format_decoders.hpp"

namespace kestrane::ui {
namespace {

constexpr std::string_view benchmark_flag = "--benchmark";
constexpr std::string_view diagnostic_flag = "--diagnostic";
constexpr std::array<std::string_view, 3> session_flags{"--session-store", "--session-other",
                                                        "--session-restore"};

bool is_session_flag(std::string_view argument) {
    for (std::string_view flag : session_flags) {
        if (argument == flag) {
            return true;
        }
    }
    return false;
}

std::filesystem::path path_of(std::string_view argument) {
    // The bytes as given: a name need not be valid UTF-8.
    return std::filesystem::path(std::string(argument));
}

}  // namespace

std::expected<LaunchOptions, std::string> parse_command_line(
    std::span<const std::string_view> arguments) {
    LaunchOptions options;
    if (arguments.empty()) {
        return options;
    }
    const std::string_view first = arguments[0];
    options.benchmark = first == benchmark_flag;
    if (is_session_flag(first)) {
        options.session_mode = std::string(first);
    }
    const bool mode_flag = options.benchmark || options.session_mode || first == diagnostic_flag;
    // "--benchmark a b" gives folder "a" and probe directory "b"; "--benchmark a" falls through,
    // so the folder becomes "--benchmark" while the benchmark flag stays set.
    if (mode_flag && arguments.size() >= 3) {
        options.folder = path_of(arguments[1]);
        options.probe_dir = path_of(arguments[2]);
        return options;
    }
    // Only session flags are refused when arguments are missing; the other two flags go on as
    // folder names.
    if (options.session_mode) {
        return std::unexpected("probe directory");
    }
    options.folder = path_of(first);
    return options;
}

std::optional<std::filesystem::path> saved_window_source(const LaunchOptions& options) {
    // The probe directory decides first: a benchmark started without one still uses the default
    // path.
    if (options.probe_dir) {
        if (options.session_mode) {
            return *options.probe_dir / "settings.json";
        }
        return std::nullopt;
    }
    return default_settings_path();
}

std::expected<RgbaImage, std::string> decode_window_icon(std::span<const std::uint8_t> png) {
    auto decoded = decode_png(png, DecodeMode::Full, 0);
    if (!decoded) {
        return std::unexpected("embedded icon");
    }
    // The result is a local, so its pixels can be moved out instead of copied.
    DecodedImage& image = decoded->image;
    return RgbaImage{std::move(image.rgba), image.width, image.height};
}

}  // namespace kestrane::ui
