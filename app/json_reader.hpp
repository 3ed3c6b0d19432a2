// Strict reading of JSON texts. Any thread.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrane {

// Arrays and objects nest at most this deep, the outermost value counting as one level.
inline constexpr int json_max_depth = 127;

// The value of one JSON text, read strictly as RFC 8259 defines it: no comments, trailing
// commas, NaN, leading zeros or unescaped control characters; strings in valid UTF-8; numbers
// within the range of a 64-bit float; only white space after the value. Beyond the RFC, a
// byte-order mark, any NUL byte and nesting deeper than json_max_depth make the text unusable.
// A key repeated in an object keeps its later value. None when the text is unusable.
[[nodiscard]] std::optional<nlohmann::json> parse_json_strictly(std::string_view text);

}  // namespace kestrane
