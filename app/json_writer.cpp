/*
 * Appends JSON to a single string and formats floating-point numbers from their shortest digits.
 * Every key, scalar and opening bracket goes through start_item, which looks at after_key_ and
 * level_has_items_ to decide whether a comma, a line break and indentation come first. Floats are
 * split into digits and exponent by shortest_digits, then laid out in plain or exponent notation.
 * Balanced begin and end calls, and a key() before each member's value, are the caller's duty.
 */
#include "app/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace kestrane {
namespace {

// A finite non-zero value as the shortest digits that read back as it, with the decimal
// exponent of the first digit: 2.5e-7 is {"25", -7}.
struct ShortestDigits {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Stays in the caller's own type, because the shortest digits depend on it: 0.1f gives "1", but
// widened to double it would give 0.10000000149011612.
template <class Float>
ShortestDigits shortest_digits(Float value) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back exactly. The longest
    // double takes 24 characters, well within the buffer.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    ShortestDigits shortest;
    if (text.front() == '-') {
        shortest.negative = true;
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') {
            shortest.digits.push_back(c);
        }
    }
    std::string_view exponent = text.substr(e + 1);
    // from_chars accepts a minus sign but not a plus.
    if (exponent.front() == '+') {
        exponent.remove_prefix(1);
    }
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), shortest.exponent);
    return shortest;
}

std::string plain_notation(const ShortestDigits& shortest) {
    std::string text = shortest.negative ? "-" : "";
    const std::string& digits = shortest.digits;
    // The first digit stands at place -exponent after the point, so one zero fewer goes before it:
    // {"25", -3} becomes 0.0025.
    if (shortest.exponent < 0) {
        text += "0.";
        text.append(static_cast<std::size_t>(-shortest.exponent - 1), '0');
        text += digits;
        return text;
    }
    const auto integer_digits = static_cast<std::size_t>(shortest.exponent) + 1;
    // Zeros fill the places the digits do not reach: {"15", 3} has four integer digits and becomes
    // 1500.0, while {"125", 1} takes the other branch and becomes 12.5.
    if (digits.size() <= integer_digits) {
        text += digits;
        text.append(integer_digits - digits.size(), '0');
        text += ".0";
    } else {
        text += digits.substr(0, integer_digits);
        text += '.';
        text += digits.substr(integer_digits);
    }
    return text;
}

std::string exponent_notation(const ShortestDigits& shortest) {
    std::string text = shortest.negative ? "-" : "";
    text += shortest.digits.front();
    // A single digit gets no point: 1e+13, not 1.e+13.
    if (shortest.digits.size() > 1) {
        text += '.';
        text += shortest.digits.substr(1);
    }
    text += shortest.exponent < 0 ? "e-" : "e+";
    text += std::to_string(std::abs(shortest.exponent));
    return text;
}

// Plain notation for decimal exponents from `lowest` up to but excluding `end`.
template <class Float>
std::string format_float(Float value, int lowest, int end) {
    // JSON has no token for infinity or not-a-number.
    if (!std::isfinite(value)) {
        return "null";
    }
    // Zero has no first significant digit to judge by, and -0.0 compares equal to 0, so only
    // signbit tells the two apart.
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    const ShortestDigits shortest = shortest_digits(value);
    return shortest.exponent >= lowest && shortest.exponent < end ? plain_notation(shortest)
                                                                  : exponent_notation(shortest);
}

constexpr std::string_view indentation_unit = "  ";

}  // namespace

std::string format_f32(float value) {
    // The upper bound is exclusive: exponent 12 is still plain, and 1e13 becomes 1e+13.
    return format_float(value, -6, 13);
}

std::string format_f64(double value) {
    return format_float(value, -5, 16);
}

std::string quote_json_string(std::string_view text) {
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\b':
                quoted += "\\b";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\f':
                quoted += "\\f";
                break;
            case '\r':
                quoted += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    quoted += "\\u00";
                    quoted += hex_digits[(c >> 4) & 0xF];
                    quoted += hex_digits[c & 0xF];
                } else {
                    quoted += c;
                }
        }
    }
    quoted += '"';
    return quoted;
}

// Puts the separator before an item, not after it, so no trailing comma can arise: in [1, 2] the 1
// is preceded by a line feed alone, the 2 by a comma and a line feed.
void JsonWriter::start_item() {
    if (after_key_) {
        after_key_ = false;  // the value goes on its key's line
        return;
    }
    if (level_has_items_.empty()) {
        return;  // the outermost value
    }
    text_ += level_has_items_.back() ? ",\n" : "\n";
    level_has_items_.back() = true;
    for (std::size_t level = 0; level < level_has_items_.size(); ++level) {
        text_ += indentation_unit;
    }
}

void JsonWriter::open(char bracket) {
    // Runs before the new level is pushed, so the bracket is placed as an item of the enclosing
    // container.
    start_item();
    text_ += bracket;
    level_has_items_.push_back(false);
}

void JsonWriter::close(char bracket) {
    // Needs an open container, as back() on an empty vector is undefined.
    const bool had_items = level_has_items_.back();
    // Popped before the indentation is written, which puts the closing bracket one level further
    // out than the items. An empty container skips the line break and stays {} or [].
    level_has_items_.pop_back();
    if (had_items) {
        text_ += '\n';
        for (std::size_t level = 0; level < level_has_items_.size(); ++level) {
            text_ += indentation_unit;
        }
    }
    text_ += bracket;
}

void JsonWriter::scalar(std::string_view text) {
    start_item();
    text_ += text;
}

JsonWriter& JsonWriter::begin_object() {
    open('{');
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    open('[');
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    start_item();
    text_ += quote_json_string(name);
    text_ += ": ";
    // Makes the next start_item add nothing, so a scalar or an opening bracket follows on the same
    // line. The value's own members are laid out as usual, since the flag is cleared there.
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    scalar("null");
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    scalar(value ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view value) {
    scalar(quote_json_string(value));
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
    scalar(std::to_string(value));
    return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
    scalar(std::to_string(value));
    return *this;
}

JsonWriter& JsonWriter::f32(float value) {
    scalar(format_f32(value));
    return *this;
}

JsonWriter& JsonWriter::f64(double value) {
    scalar(format_f64(value));
    return *this;
}

// Walks the value recursively, as deep as it nests, through the same public calls a caller would
// use, so the layout is identical.
JsonWriter& JsonWriter::value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::object:
            begin_object();
            for (const auto& [name, member] : value.items()) {
                key(name).value(member);
            }
            return end_object();
        case Type::array:
            begin_array();
            for (const auto& element : value) {
                // The parameter hides the method's name, hence this->.
                this->value(element);
            }
            return end_array();
        case Type::string:
            return string(value.get_ref<const std::string&>());
        case Type::boolean:
            return boolean(value.get<bool>());
        case Type::number_integer:
            return integer(value.get<std::int64_t>());
        case Type::number_unsigned:
            // Kept apart from the signed case because values from 2^63 up do not fit std::int64_t.
            return unsigned_integer(value.get<std::uint64_t>());
        case Type::number_float:
            return f64(value.get<double>());
        default:
            return null();  // null; binary and discarded values never come from a text
    }
}

std::string JsonWriter::take() {
    // Levels left open and a key without its value are forgotten too, so the next text starts as
    // an outermost value.
    level_has_items_.clear();
    after_key_ = false;
    // A moved-from string has unspecified content; the exchange makes sure that text_ is empty.
    return std::exchange(text_, std::string());
}

}  // namespace kestrane
