// Picking the interface language in the settings window: the language changes for every text
// drawn from then on, the per-user value "Language" (read by the file-manager command) and the
// settings file are written. UI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/settings.hpp"
#include "app/translation.hpp"

namespace kestrane::ui {

// The language's name in its own language ("English", "Français"), never translated.
[[nodiscard]] std::string_view language_name(UiLanguage language);
// The settings' and the per-user value's text: "en" or "fr".
[[nodiscard]] std::string_view language_code(UiLanguage language);

// Makes `picked` the interface language when it is not the current one: `ui_language`, the
// per-user value (its failure is not reported), `settings.language`, then the whole settings
// file at `settings_path`. The answer is the notice for a failed write of the file; the new
// language stays in effect either way. Picking the current language changes nothing.
[[nodiscard]] std::optional<std::string> choose_language(
    Settings& settings, const std::optional<std::filesystem::path>& settings_path,
    UiLanguage picked);

}  // namespace kestrane::ui
