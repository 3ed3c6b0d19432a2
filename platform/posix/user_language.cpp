#include "platform/user_language.hpp"

#include <stdlib.h>

#include <string_view>

namespace kestrane::platform {
namespace {

// The locale that decides the language of messages, as POSIX orders the variables: an empty
// value counts as unset.
std::string_view messages_locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

}  // namespace

std::string user_language_code() {
    // language[_territory][.codeset][@modifier]
    const std::string_view locale = messages_locale();
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    if (language == "C" || language == "POSIX") {
        return {};
    }
    return std::string(language);
}

}  // namespace kestrane::platform
