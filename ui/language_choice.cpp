/*
 * Applies a picked language in a fixed order, first to the running interface, then to the per-user
 * value and last to the settings, of which only the file write can produce a notice.
 */
#include "ui/language_choice.hpp"

#include "platform/user_store.hpp"

namespace kestrane::ui {

std::string_view language_name(UiLanguage language) {
    return language == UiLanguage::French ? "Français" : "English";
}

std::string_view language_code(UiLanguage language) {
    return language == UiLanguage::French ? "fr" : "en";
}

std::optional<std::string> choose_language(
    Settings& settings, const std::optional<std::filesystem::path>& settings_path,
    UiLanguage picked) {
    if (picked == ui_language()) {
        return std::nullopt;
    }
    set_ui_language(picked);
    const std::string_view code = language_code(picked);
    (void)platform::write_user_value("Language", code);
    // Set before saving so that the file receives the new code; without a path it changes in
    // memory only.
    settings.language = std::string(code);
    if (!settings_path) {
        return std::nullopt;
    }
    const auto saved = save_settings(settings, *settings_path);
    if (saved) {
        return std::nullopt;
    }
    return translate_with_args("Could not save the settings: {error}", {{"error", saved.error()}});
}

}  // namespace kestrane::ui
