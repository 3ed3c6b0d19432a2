/*
 * Compares numbers, strings and whole documents with the exact text expected of them. The two
 * number tables fix the shortest digits, the sign of zero and the point where plain notation gives
 * way to an exponent. JsonWriter collects text through value() and hands it over with take(),
 * after which the same writer can be used again.
 */
#include "app/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrane {
namespace {

// Plain notation runs from 1e-6 to below 1e13, judged by the shortest digits and not by the exact
// value: 1e13F gets an exponent, while its lower neighbour is written out. Non-finite values
// become null.
TEST(JsonWriter, WritesThirtyTwoBitFloatsInTheirShortestForm) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {190.0F, "190.0"},
        {0.25F, "0.25"},
        {-8.0F, "-8.0"},
        {2400.0F, "2400.0"},
        {0.1F, "0.1"},
        {123456.789F, "123456.79"},
        {16777216.0F, "16777216.0"},
        {0.0F, "0.0"},
        {-0.0F, "-0.0"},
        {1e-6F, "0.000001"},  // the smallest plain exponent
        {9.9999e-7F, "9.9999e-7"},
        {1e-7F, "1e-7"},
        {2.5e-7F, "2.5e-7"},
        // The float nearest 1e13 lies below it, but its shortest digits are those of 1e13.
        {1e13F, "1e+13"},
        {std::nextafter(1e13F, 0.0F), "9999999000000.0"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {-1.5e20F, "-1.5e+20"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_f32(c.value), c.text) << c.text;
    }
}

// Here 1e13 is written out and 1e-6 gets an exponent, the reverse of the 32-bit table: the plain
// range runs from 1e-5 to below 1e16.
TEST(JsonWriter, WritesSixtyFourBitFloatsWithTheirOwnPlainRange) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {9.99e-6, "9.99e-6"},
        {1e-6, "1e-6"},
        {1e13, "10000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {1e16, "1e+16"},
        {-2.5e100, "-2.5e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-0.0, "-0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_f64(c.value), c.text) << c.text;
    }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    EXPECT_EQ(quote_json_string("C:\\Photos\\\"a\"/b"), R"("C:\\Photos\\\"a\"/b")");
    EXPECT_EQ(quote_json_string("\b\t\n\f\r"), R"("\b\t\n\f\r")");
    // The length of 4 keeps the leading NUL in the view. The last byte, 0x7f, is not escaped.
    EXPECT_EQ(quote_json_string(std::string_view("\x00\x01\x1f\x7f", 4)),
              "\"\\u0000\\u0001\\u001f\x7f\"");
    EXPECT_EQ(quote_json_string("é€😀"), "\"é€😀\"");
}

TEST(JsonWriter, LaysOutNestedValuesOnePerLine) {
    // nlohmann::json sorts object keys, so the order of the source text is lost: s, b, a, u, f
    // come out as a, b, f, s, u.
    const auto value = nlohmann::json::parse(
        R"({"s": "x", "b": [1, {"c": []}, {}], "a": -2, "u": 18446744073709551615, "f": 1.5})");
    JsonWriter writer;
    writer.value(value);
    EXPECT_EQ(writer.take(),
              "{\n"
              "  \"a\": -2,\n"
              "  \"b\": [\n"
              "    1,\n"
              "    {\n"
              "      \"c\": []\n"
              "    },\n"
              "    {}\n"
              "  ],\n"
              "  \"f\": 1.5,\n"
              "  \"s\": \"x\",\n"
              "  \"u\": 18446744073709551615\n"
              "}");
    writer.value(nlohmann::json::array());
    EXPECT_EQ(writer.take(), "[]");
}

}  // namespace
}  // namespace kestrane
