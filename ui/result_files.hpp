// The result files of the test modes in the probe directory, and the texts written into them.
// Any thread; the test modes call them on the UI thread. File errors are ignored throughout:
// a run is never stopped by them, and the window closes whatever was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.hpp"

namespace kestrane::ui {

inline constexpr const char* pass_file_name = "PASS.txt";
inline constexpr const char* fail_file_name = "FAIL.txt";
inline constexpr const char* performance_file_name = "performance.txt";

// Which test mode a run is: it decides the result files the run may write.
enum class TestMode : std::uint8_t { benchmark, diagnostic, session };

// The name of a passed session probe's result file: the flag without its leading dashes,
// then ".PASS.txt".
[[nodiscard]] std::string session_pass_file_name(std::string_view session_flag);

// Removes, at the start of a run, every result file that this run may write, so that a file
// left by an earlier run is never read as this run's verdict. Other files stay.
void remove_stale_result_files(const std::filesystem::path& probe_dir, TestMode mode,
                               std::string_view session_flag = {});

// Writes (replacing) a whole text file; false when it could not be written.
bool write_result_file(const std::filesystem::path& path, std::string_view text);

// The shortest decimal text that reads back as the same f32, never in exponent form: "0",
// "100", "1234.5"; "inf", "-inf" and "NaN" for the values that are no numbers.
[[nodiscard]] std::string shortest_float_text(float value);
// The same with at least one fraction digit: "0.0", "80.0", "0.25".
[[nodiscard]] std::string float_text_with_fraction(float value);

// A text in double quotes for a one-line report: invalid UTF-8 replaced by U+FFFD, backslash
// and double quote escaped, and every control character written as an escape (\n, \r, \t,
// \u{7f}), so that no file name can break the line.
[[nodiscard]] std::string quoted_text(std::string_view bytes);

// The texts of an optional resume point and an optional window in a result line:
// None, or Some(Resume { folder: "…", photo: "…", index: N, fraction: X }), and
// Some(Window { position_pixels: [X, Y], size: [W, H], maximized: B }).
[[nodiscard]] std::string resume_text(const std::optional<Resume>& resume);
[[nodiscard]] std::string window_text(const std::optional<Window>& window);

}  // namespace kestrane::ui
