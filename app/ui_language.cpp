/*
 * Finds the interface language by asking a chain of sources until one names a known language.
 * choose_ui_language looks at its own arguments first and then hands over to detect_ui_language,
 * which tries the stored value and last the system. Setting and stored value both go through
 * parse_language_name, whose empty result means "ask the next source", so a misspelt name is
 * passed over without an error.
 */
#include "app/ui_language.hpp"

#include <algorithm>
#include <array>

#include "platform/user_language.hpp"
#include "platform/user_store.hpp"

namespace kestrane {
namespace {

// The Unicode White_Space characters, in UTF-8.
constexpr std::array<std::string_view, 25> white_space = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// Each of these begins with an ASCII byte or a UTF-8 lead byte, so a match at either end of
// the text never starts inside another character.
std::string_view trim_white_space(std::string_view text) {
    // Passes repeat until one removes nothing, because the table is walked in a fixed order: for "
    // \tfr" the first pass finds no leading tab, removes the space, and only the second pass
    // removes the tab. An emptied text matches no entry, which ends the loop.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view space : white_space) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// Bytes of multi-byte characters stay as they are, so "FRANÇAIS" becomes "franÇais" and is not
// recognised, while "FRANCAIS" is.
std::string ascii_lower_case(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

}  // namespace

std::optional<UiLanguage> parse_language_name(std::string_view name) {
    const std::string lower = ascii_lower_case(trim_white_space(name));
    // The view points into `lower`, which must therefore outlive it. Without a separator
    // find_first_of gives npos and substr keeps the whole text; "en-us" is cut at 2 to "en".
    const std::string_view language = std::string_view(lower).substr(0, lower.find_first_of("-_."));
    if (language == "en" || language == "english") {
        return UiLanguage::English;
    }
    if (language == "fr" || language == "french" || language == "francais" ||
        language == "français") {
        return UiLanguage::French;
    }
    return std::nullopt;
}

UiLanguage detect_ui_language() {
    if (auto stored = platform::read_user_value("Language")) {
        if (auto language = parse_language_name(*stored)) {
            return *language;
        }
    }
    return platform::user_language_code() == "fr" ? UiLanguage::French : UiLanguage::English;
}

UiLanguage choose_ui_language(bool probe_directory_given,
                              const std::optional<std::string>& language_setting) {
    if (probe_directory_given) {
        return UiLanguage::English;
    }
    if (language_setting) {
        if (auto language = parse_language_name(*language_setting)) {
            return *language;
        }
    }
    return detect_ui_language();
}

}  // namespace kestrane
