// The language the user asked the system to speak. Any thread; asks the system on every call
// and keeps nothing.
#pragma once

#include <string>

namespace kestrane::platform {

// The language part of the user's interface language ("fr", "en", "de", ...). On Linux that is
// the first of LC_ALL, LC_MESSAGES and LANG that is set to a non-empty value, up to its first
// "_", "." or "@" ("fr_CA.UTF-8@euro" gives "fr"). Empty when that value names no language ("C",
// "POSIX", "C.UTF-8") or none of them is set. On Windows: the code of the primary language of
// the user's default interface language.
[[nodiscard]] std::string user_language_code();

}  // namespace kestrane::platform
