/*
 * Names, clears and writes the result files of a test run and builds the texts for them. The
 * report functions build on each other: `resume_text` and `window_text` take their numbers from
 * `float_text_with_fraction`, which extends `shortest_float_text`, and `resume_text` sends its
 * paths through `quoted_text`. No state is kept between calls. Stale files have to be removed
 * before the run writes its own, or the fresh verdict would go too.
 */
#include "ui/result_files.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>

#include "app/unicode.hpp"

namespace kestrane::ui {

std::string session_pass_file_name(std::string_view session_flag) {
    const auto first = session_flag.find_first_not_of('-');
    // A flag of nothing but dashes, or an empty one, gives npos, and `substr(npos)` would throw;
    // the name is then empty. "--session-store" gives "session-store.PASS.txt".
    const std::string_view name =
        first == std::string_view::npos ? std::string_view{} : session_flag.substr(first);
    return std::string(name) + ".PASS.txt";
}

void remove_stale_result_files(const std::filesystem::path& probe_dir, TestMode mode,
                               std::string_view session_flag) {
    const auto remove = [&](const std::filesystem::path& name) {
        std::error_code ignored;
        // The `error_code` overload does not throw on a file error, and a file that is absent
        // counts as no error.
        std::filesystem::remove(probe_dir / name, ignored);
    };
    remove(fail_file_name);
    switch (mode) {
        case TestMode::benchmark:
            remove(pass_file_name);
            remove(performance_file_name);
            break;
        case TestMode::diagnostic:
            remove(pass_file_name);
            break;
        case TestMode::session:
            remove(session_pass_file_name(session_flag));
            break;
    }
}

bool write_result_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write that fails only now still shows in `fail()`.
    file.close();
    return !file.fail();
}

std::string shortest_float_text(float value) {
    // NaN and the infinities leave here, as the code below relies on an 'e' in the text.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    // The shortest digits come in exponent form ("1.2345e+03"); they are then written out
    // in plain notation, so that 1e20 reads 100000000000000000000 and not its exact binary
    // value.
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e + 1);
    // `from_chars` reads a minus but no plus, so the plus of "e+03" is skipped.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    if (digits == "0") {
        return sign + "0";
    }
    // 0.0125 comes as 1.25e-02: digits "125", exponent -2, so one zero follows the point.
    if (exponent < 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // 100 comes as 1e+02: one digit for three whole places, so two zeros are appended.
    if (digits.size() <= whole) {
        return sign + digits + std::string(whole - digits.size(), '0');
    }
    // 1234.5 has the digits "12345" and 4 whole places: "1234", the point, "5".
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

std::string float_text_with_fraction(float value) {
    std::string text = shortest_float_text(value);
    // Without the finite test, "inf" and "NaN" would get a ".0" too.
    if (std::isfinite(value) && text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string quoted_text(std::string_view bytes) {
    const std::string valid = to_valid_utf8(bytes);
    std::string quoted = "\"";
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                quoted += "\\\\";
                break;
            case '"':
                quoted += "\\\"";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escape[16];
                    const auto end = std::to_chars(escape, escape + sizeof escape, byte, 16).ptr;
                    quoted += "\\u{" + std::string(escape, end) + "}";
                } else {
                    quoted += c;
                }
        }
    }
    // C1 controls (U+0080 to U+009F) are two bytes in UTF-8: C2 80 to C2 9F.
    std::string cleaned;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        const auto byte = static_cast<unsigned char>(quoted[i]);
        const auto next = i + 1 < quoted.size() ? static_cast<unsigned char>(quoted[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            char escape[16];
            const auto end = std::to_chars(escape, escape + sizeof escape, next, 16).ptr;
            cleaned += "\\u{" + std::string(escape, end) + "}";
            ++i;
        } else {
            cleaned += quoted[i];
        }
    }
    return cleaned + "\"";
}

std::string resume_text(const std::optional<Resume>& resume) {
    if (!resume) {
        return "None";
    }
    return "Some(Resume { folder: " + quoted_text(resume->folder.native()) +
           ", photo: " + quoted_text(resume->photo.native()) +
           ", index: " + std::to_string(resume->index) +
           ", fraction: " + float_text_with_fraction(resume->fraction) + " })";
}

std::string window_text(const std::optional<Window>& window) {
    if (!window) {
        return "None";
    }
    return "Some(Window { position_pixels: [" +
           float_text_with_fraction(window->position_pixels[0]) + ", " +
           float_text_with_fraction(window->position_pixels[1]) + "], size: [" +
           float_text_with_fraction(window->size[0]) + ", " +
           float_text_with_fraction(window->size[1]) +
           "], maximized: " + (window->maximized ? "true" : "false") + " })";
}

}  // namespace kestrane::ui
