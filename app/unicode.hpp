// Unicode text helpers for names and keys. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace kestrane {

// The bytes as UTF-8 text: every ill-formed sequence becomes U+FFFD. File names on Linux are
// bytes; this text serves keys and display, never system calls.
[[nodiscard]] std::string to_valid_utf8(std::string_view bytes);

// The full Unicode lower-case mapping of a text (one character may become several, a capital
// sigma at the end of a word becomes a final sigma), without language-specific rules. Bytes
// that are not UTF-8 are replaced by U+FFFD first.
[[nodiscard]] std::string lower_case(std::string_view text);

}  // namespace kestrane
