// Which language the interface speaks: language names and the decision at start-up. Any thread;
// no state of its own (the decided value is kept by `set_ui_language`, app/translation.hpp).
//
// The shell extension compiles this module too: parse_language_name uses the C++ standard
// library only, detect_ui_language reaches the system through the platform layer alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/translation.hpp"

namespace kestrane {

// English for "en" and "english", French for "fr", "french", "francais" and "français", after
// trimming Unicode white space, lower-casing ASCII letters only, and cutting the text at its
// first "-", "_" or "." ("en-US", " FR ", "English.UTF-8"). None for anything else.
[[nodiscard]] std::optional<UiLanguage> parse_language_name(std::string_view name);

}  // namespace kestrane
