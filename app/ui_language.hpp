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

// The choice without settings: the per-user value "Language" when it names a language, else
// the system's interface language (French when its language is French, English otherwise).
// Asks both afresh on every call.
[[nodiscard]] UiLanguage detect_ui_language();

// The main program's choice at start-up: English in the test modes (a probe directory was
// given), else the `language` setting when it names a language, else detect_ui_language().
[[nodiscard]] UiLanguage choose_ui_language(bool probe_directory_given,
                                            const std::optional<std::string>& language_setting);

}  // namespace kestrane
