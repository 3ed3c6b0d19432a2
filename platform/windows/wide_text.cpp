/*
 * Converts text between UTF-16 and UTF-8. Towards UTF-8 the code joins surrogate pairs and encodes
 * each code point itself; the other way it calls the Windows converter twice, first for the length
 * and then for the text. Malformed input is replaced, not reported.
 */
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <cstdint>

namespace kestrane::platform {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2 82
// AC. Surrogates are not filtered here, so the caller must replace them first.
void append_utf8(std::string& text, char32_t code_point) {
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

}  // namespace

std::string utf8_from_wide(std::wstring_view wide) {
    std::string text;
    // Exact for ASCII only; a single unit can need three bytes, and the string then grows.
    text.reserve(wide.size());
    for (std::size_t index = 0; index < wide.size(); ++index) {
        const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(wide[index]));
        if (is_high_surrogate(unit) && index + 1 < wide.size()) {
            const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(wide[index + 1]));
            if (is_low_surrogate(next)) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // U+1F600. The extra increment then skips the low half.
                append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++index;
                continue;
            }
        }
        // A high surrogate with no low one after it ends up here, and the next unit is still read
        // on its own: D83D 0041 gives U+FFFD and "A".
        const bool unpaired = is_high_surrogate(unit) || is_low_surrogate(unit);
        append_utf8(text, unpaired ? replacement_character : unit);
    }
    return text;
}

std::wstring wide_from_utf8(std::string_view utf8) {
    // MultiByteToWideChar treats a size of 0 as an error, so empty text is answered without it.
    if (utf8.empty()) {
        return {};
    }
    // Without MB_ERR_INVALID_CHARS every ill-formed sequence becomes U+FFFD.
    const int size = static_cast<int>(utf8.size());
    // With an explicit size, neither call counts or writes a terminating NUL; the wstring supplies
    // its own.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

}  // namespace kestrane::platform
