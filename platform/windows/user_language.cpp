#include "platform/user_language.hpp"

#include <windows.h>

namespace kestrane::platform {

std::string user_language_code() {
    const LANGID language = GetUserDefaultUILanguage();
    // Only the primary language matters: French of any country is "fr".
    switch (PRIMARYLANGID(language)) {
        case LANG_FRENCH:
            return "fr";
        case LANG_ENGLISH:
            return "en";
        default:
            break;
    }
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID locale =
        MAKELCID(MAKELANGID(PRIMARYLANGID(language), SUBLANG_NEUTRAL), SORT_DEFAULT);
    const int length = GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, name, LOCALE_NAME_MAX_LENGTH);
    std::string code;
    for (int index = 0; index + 1 < length; ++index) {
        // ISO 639 codes are ASCII letters.
        code += static_cast<char>(name[index]);
    }
    return code;
}

}  // namespace kestrane::platform
