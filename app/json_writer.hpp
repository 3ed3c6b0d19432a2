// Writing JSON texts in the program's fixed layout: "{" alone on the first line, one member or
// element per line indented by two spaces per level, empty containers as {} and [], lines ended
// by a line feed and none after the last "}". The caller owns the writer; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrane {

// The shortest decimal text that reads back as the same value: 0.0 and -0.0 for zeros; plain
// notation with at least one digit after the point when 1e-6 <= |x| < 1e13 (32-bit) or
// 1e-5 <= |x| < 1e16 (64-bit), judged by the decimal exponent of the shortest digits;
// otherwise the first digit, the other digits after a point, "e", a sign and the exponent
// (2.5e-7, 1e+13). Infinite and not-a-number values give null.
[[nodiscard]] std::string format_f32(float value);
[[nodiscard]] std::string format_f64(double value);

// A JSON string in double quotes: the quote and the backslash escaped, \b \t \n \f \r for
// those control characters, \u00XX (lower-case hexadecimal) for the other ones below 32;
// every other byte, the slash and non-ASCII text included, as it is.
[[nodiscard]] std::string quote_json_string(std::string_view text);

// Builds a text value by value; containers are opened and closed explicitly, and inside an
// object every value follows its key().
class JsonWriter {
  public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& null();
    JsonWriter& boolean(bool value);
    JsonWriter& string(std::string_view value);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& unsigned_integer(std::uint64_t value);
    JsonWriter& f32(float value);
    JsonWriter& f64(double value);
    // Any parsed value: object members in key order, integers as integers, other numbers
    // through format_f64.
    JsonWriter& value(const nlohmann::json& value);

    // The text written so far; the writer is left empty.
    [[nodiscard]] std::string take();

  private:
    void start_item();
    void open(char bracket);
    void close(char bracket);
    void scalar(std::string_view text);

    std::string text_;
    std::vector<bool> level_has_items_;  // one entry per open container
    bool after_key_ = false;
};

}  // namespace kestrane
