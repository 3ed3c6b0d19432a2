/*
 * Fixes the text form of Settings in both directions: settings_text is compared byte for byte, and
 * load_settings reads hand-written JSON from a file made by load_text. Loading is all or nothing:
 * one known member with an unusable value gives the defaults for the whole file, with "order" as
 * the exception. Since load_settings reports no error, many cases carry "swapped": true as a
 * marker: if it is lost, the file was rejected. Top-level keys that the program does not know are
 * kept in extra_settings and written back.
 */
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using testing::TempFolder;

// Absent optional fields are written as null, so the nine keys appear even when nothing is set.
// There is no line break at the end.
constexpr const char* default_text =
    "{\n"
    "  \"last_folder\": null,\n"
    "  \"resume\": null,\n"
    "  \"window\": null,\n"
    "  \"thumbnail_size\": 190.0,\n"
    "  \"swapped\": false,\n"
    "  \"newest_first\": false,\n"
    "  \"order\": \"oldest\",\n"
    "  \"shortcuts\": {},\n"
    "  \"language\": null\n"
    "}";

std::string text_of(const Settings& settings) {
    return settings_text(settings).value();
}

// The folder goes away on return, when the settings have already been read into memory. A rejected
// text and one that spells out the defaults give equal results, so a test that must tell them
// apart needs another member that is not at its default.
Settings load_text(std::string_view text) {
    TempFolder folder;
    return load_settings(folder.write("settings.json", text));
}

TEST(SettingsFile, DefaultsAreWrittenByteForByte) {
    EXPECT_EQ(text_of(Settings()), default_text);
}

TEST(SettingsFile, EveryFieldIsWrittenInItsPlace) {
    Settings settings;
    settings.last_folder = "/photos/2024 \"trip\"";
    settings.resume = Resume{"/photos", "/photos/a.jpg", 42, 0.25F};
    settings.window = Window{{100, 60}, {900, 700}, false};
    settings.thumbnail_size = 2400;
    settings.swapped = true;
    settings.order = Order::Smallest;
    // Inserted as keep, then down, but written in the order of the names.
    settings.shortcuts["keep"] = Shortcut{"K", true, false, true};
    settings.shortcuts["down"] = Shortcut{};
    settings.language = "fr";
    // Extra keys follow the known ones and are sorted by byte: Language before Zeta. Language with
    // a capital is a different key from language, so both are written.
    settings.extra_settings["Zeta"] = nlohmann::json::object();
    settings.extra_settings["Language"] = 3;
    EXPECT_EQ(text_of(settings),
              "{\n"
              "  \"last_folder\": \"/photos/2024 \\\"trip\\\"\",\n"
              "  \"resume\": {\n"
              "    \"folder\": \"/photos\",\n"
              "    \"photo\": \"/photos/a.jpg\",\n"
              "    \"index\": 42,\n"
              "    \"fraction\": 0.25\n"
              "  },\n"
              "  \"window\": {\n"
              "    \"position_pixels\": [\n"
              "      100.0,\n"
              "      60.0\n"
              "    ],\n"
              "    \"size\": [\n"
              "      900.0,\n"
              "      700.0\n"
              "    ],\n"
              "    \"maximized\": false\n"
              "  },\n"
              "  \"thumbnail_size\": 2400.0,\n"
              "  \"swapped\": true,\n"
              "  \"newest_first\": false,\n"
              "  \"order\": \"smallest\",\n"
              "  \"shortcuts\": {\n"
              "    \"down\": {\n"
              "      \"key\": \"\",\n"
              "      \"ctrl\": false,\n"
              "      \"shift\": false,\n"
              "      \"alt\": false\n"
              "    },\n"
              "    \"keep\": {\n"
              "      \"key\": \"K\",\n"
              "      \"ctrl\": true,\n"
              "      \"shift\": false,\n"
              "      \"alt\": true\n"
              "    }\n"
              "  },\n"
              "  \"language\": \"fr\",\n"
              "  \"Language\": 3,\n"
              "  \"Zeta\": {}\n"
              "}");
}

// Reading back must not fail on what the program itself wrote: non-finite numbers are never
// written as null, which would make the whole file unusable.
TEST(SettingsFile, NonFiniteNumbersAreWrittenAsUsableValues) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    Settings settings;
    // Shows that the file was accepted: had it come out unusable, "fr" would be lost and the
    // comparison would fail.
    settings.language = "fr";
    settings.thumbnail_size = infinity;
    settings.resume = Resume{"/p", "/p/a.jpg", 3, nan};
    // One coordinate that is not finite makes the whole window useless, so it is dropped and not
    // patched.
    settings.window = Window{{nan, 0}, {900, 700}, true};

    // NaN is unequal to itself, so the fields holding one must get their read-back value before
    // the comparison. Infinity turns into the default size 190, not into the upper bound 2400.
    Settings expected = settings;
    expected.thumbnail_size = 190;
    expected.resume->fraction = 0;
    expected.window.reset();
    EXPECT_EQ(load_text(text_of(settings)), expected);

    // The fraction is held within 0 to 1: -infinity and -0.5 come back as 0, and 1.5 comes back as
    // 1. The first element spells out std::pair so that the others can be plain braces.
    for (auto [fraction, written] : {std::pair{-infinity, 0.0F}, {1.5F, 1.0F}, {-0.5F, 0.0F}}) {
        settings.resume->fraction = fraction;
        EXPECT_EQ(load_text(text_of(settings)).resume->fraction, written) << fraction;
    }
}

TEST(SettingsFile, PathsThatAreNotUtf8AreRefused) {
    // The byte 0xFF occurs nowhere in valid UTF-8.
    const std::filesystem::path bad = std::string("/photos/\xFF");
    // The setters put the bad path into one field each, so a check left out for last_folder, the
    // resume folder or the photo would show.
    for (auto set : std::initializer_list<std::function<void(Settings&)>>{
             [&](Settings& s) { s.last_folder = bad; },
             [&](Settings& s) {
                 s.resume = Resume{bad, "/a", 0, 0};
             },
             [&](Settings& s) {
                 s.resume = Resume{"/a", bad, 0, 0};
             },
         }) {
        Settings settings;
        set(settings);
        EXPECT_EQ(settings_text(settings).error(), "path contains invalid UTF-8 characters");
    }
}

TEST(SettingsFile, WhatWasReadIsWrittenBackAndReadAgainEqual) {
    // Mixes the accepted forms: resume, window and some shortcuts as arrays in member order, the
    // order as an object, and keys the program does not know.
    const std::string text = R"({
        "Thumbnail_Size": 3, "zz": {"y": [1, -2, 1.5e300, null, true, "é"], "b": {}},
        "last_folder": "C:\\Photos", "resume": ["/p", "/p/x.jpg", 7, 0.5],
        "window": [[1.5, -20], [800, 600], true], "thumbnail_size": 333.3,
        "swapped": true, "newest_first": true, "order": {"name": null},
        "shortcuts": {"keep": [], "reject": ["R", false, true], "nothing": {"key": "X"}},
        "language": "", "aa": 18446744073709551615})";
    const Settings loaded = load_text(text);
    EXPECT_EQ(loaded.last_folder, std::filesystem::path("C:\\Photos"));
    EXPECT_EQ(loaded.order, Order::Name);
    EXPECT_EQ(loaded.shortcuts.at("reject"), (Shortcut{"R", false, true, false}));
    // The three are Thumbnail_Size, zz and aa; the first differs from thumbnail_size by case and
    // does not disturb its 333.3.
    EXPECT_EQ(loaded.extra_settings.size(), 3U);
    EXPECT_EQ(loaded.extra_settings.at("Thumbnail_Size"), 3);
    EXPECT_EQ(loaded.thumbnail_size, 333.3F);

    const std::string written = text_of(loaded);
    EXPECT_EQ(load_text(written), loaded);
    // The first text was written by hand, so it is the program's own text that must come back
    // unchanged after another round.
    EXPECT_EQ(text_of(load_text(written)), written);
    EXPECT_NE(written.find("\"language\": \"\",\n  \"Thumbnail_Size\": 3,\n  \"aa\": "),
              std::string::npos);
    EXPECT_NE(written.find("\"last_folder\": \"C:\\\\Photos\""), std::string::npos);
}

// A few rules cross the table. newest_first sets the order to Newest only while no "order" key is
// present, so even a null or a misspelt one leaves Oldest. Sizes are clamped, 50 to 100 and 5000
// to 2400, but 1e39 is beyond a float and gives the defaults. Arrays for resume and window need
// their exact length, while a shortcut may stop early and takes false or an empty key for the
// rest.
TEST(LoadSettings, FollowsTheRulesOfEveryKey) {
    using Change = std::function<void(Settings&)>;
    // An empty std::function tests as false, which the loop below uses to leave the expected
    // settings untouched.
    const auto defaults = Change();
    // The enclosing object counts as a level: 126 arrays inside it make 127, which is accepted,
    // and 127 make 128, which is rejected.
    const std::string deep_array = std::string(126, '[') + std::string(126, ']');
    const std::string deeper_array = std::string(127, '[') + std::string(127, ']');
    struct Case {
        // Texts with a NUL in them are built with an explicit length, such as 18 for the 17
        // characters of {"swapped": true} and the NUL. A plain literal would end at the NUL, and
        // that case would then be accepted.
        std::string text;
        Change expected;  // what differs from the defaults; empty for the defaults
    } cases[] = {
        // Unusable texts.
        {"", defaults},
        {" \n\t\r ", defaults},
        {"[]", defaults},
        {"\"x\"", defaults},
        {"null", defaults},
        {"\xEF\xBB\xBF{\"swapped\": true}", defaults},
        {std::string("{\"swapped\": true}\0", 18), defaults},
        {std::string("{\"swapped\": true, \"a\": \"\0\"}", 27), defaults},
        {"{\"swapped\": true} {}", defaults},
        {"{\"swapped\": true}x", defaults},
        {"{\"swapped\": true,}", defaults},
        {"{\"swapped\": true /* c */}", defaults},
        {"{\"swapped\": true, \"a\": NaN}", defaults},
        {"{\"swapped\": true, \"a\": 01}", defaults},
        {"{\"swapped\": true, \"a\": +1}", defaults},
        {"{\"swapped\": true, \"a\": 1e400}", defaults},
        {"{\"swapped\": true, \"a\": -1" + std::string(400, '0') + "}", defaults},
        {"{\"swapped\": true, \"a\": \"\xC3\"}", defaults},
        {"{\"swapped\": true, \"a\": \"tab\there\"}", defaults},
        {"{\"swapped\": true, 'a': 1}", defaults},
        {"{\"swapped\": true, \"a\": " + deeper_array + "}", defaults},
        // White space after the object, and the deepest nesting allowed.
        {"{\"swapped\": true}\n \r\t", [](Settings& s) { s.swapped = true; }},
        {"{\"swapped\": true, \"a\": " + deep_array + "}",
         [&](Settings& s) {
             s.swapped = true;
             s.extra_settings["a"] = nlohmann::json::parse(deep_array);
         }},
        {"{}", defaults},
        // Nulls: absent for the optional fields, a rejection for the others.
        {R"({"swapped": true, "last_folder": null, "resume": null, "window": null,
             "language": null})",
         [](Settings& s) { s.swapped = true; }},
        {R"({"swapped": true, "thumbnail_size": null})", defaults},
        {R"({"thumbnail_size": 300, "swapped": null})", defaults},
        {R"({"swapped": true, "newest_first": null})", defaults},
        {R"({"swapped": true, "shortcuts": null})", defaults},
        {R"({"swapped": true, "window": 3})", defaults},
        {R"({"swapped": true, "last_folder": 3})", defaults},
        {R"({"swapped": true, "language": ["fr"]})", defaults},
        {R"({"swapped": true, "swapped": 1})", defaults},
        // "order" never rejects; its presence stops the newest_first rule.
        {R"({"newest_first": true})",
         [](Settings& s) { s.newest_first = true, s.order = Order::Newest; }},
        {R"({"newest_first": true, "order": "oldest"})",
         [](Settings& s) { s.newest_first = true; }},
        {R"({"newest_first": true, "order": null})", [](Settings& s) { s.newest_first = true; }},
        {R"({"newest_first": true, "order": "Newest"})",
         [](Settings& s) { s.newest_first = true; }},
        {R"({"order": "largest"})", [](Settings& s) { s.order = Order::Largest; }},
        {R"({"order": {"name": null}})", [](Settings& s) { s.order = Order::Name; }},
        {R"({"order": {"name": 1}, "swapped": true})", [](Settings& s) { s.swapped = true; }},
        {R"({"order": {"name": null, "newest": null}})", defaults},
        {R"({"order": {}})", defaults},
        {R"({"order": 3})", defaults},
        {R"({"order": ["name"]})", defaults},
        {R"({"order": " name"})", defaults},
        // Later members replace earlier ones, at every level.
        {R"({"order": "name", "order": "newest"})", [](Settings& s) { s.order = Order::Newest; }},
        {R"({"shortcuts": {"keep": ["A"], "keep": ["B"]}})",
         [](Settings& s) { s.shortcuts["keep"].key = "B"; }},
        {R"({"resume": {"folder": "/a", "photo": "/a/1", "index": 1, "index": 2,
                        "fraction": 0}})",
         [](Settings& s) {
             // The later index, 2, replaces 1. A later member has to be usable as well: the second
             // "swapped" of 1 further up rejects its file.
             s.resume = Resume{"/a", "/a/1", 2, 0};
         }},
        // Bounds of the thumbnail size.
        {R"({"thumbnail_size": 50})", [](Settings& s) { s.thumbnail_size = 100; }},
        {R"({"thumbnail_size": -5})", [](Settings& s) { s.thumbnail_size = 100; }},
        {R"({"thumbnail_size": 5000})", [](Settings& s) { s.thumbnail_size = 2400; }},
        {R"({"thumbnail_size": 1e39})", defaults},
        {R"({"thumbnail_size": -1e39})", defaults},
        {R"({"thumbnail_size": 250.5})", [](Settings& s) { s.thumbnail_size = 250.5; }},
        // Resume.
        {R"({"resume": ["/a", "/a/1", 18446744073709551615, 1e-7]})",
         [](Settings& s) {
             // 2^64 - 1 is the largest index. One more is rejected, and so are -1, 2.0 and 1e2,
             // because the number has to be written as an unsigned integer.
             s.resume = Resume{"/a", "/a/1", UINT64_MAX, 1e-7F};
         }},
        {R"({"resume": {"folder": "/a", "photo": "/a/1", "index": 0, "fraction": 1,
                        "other": null}})",
         [](Settings& s) {
             // An unknown member inside resume is passed over and not kept: extra_settings takes
             // top-level keys.
             s.resume = Resume{"/a", "/a/1", 0, 1};
         }},
        {R"({"swapped": true, "resume": {"folder": "/a", "photo": "/a/1", "index": 0}})", defaults},
        {R"({"swapped": true, "resume": ["/a", "/a/1", 0]})", defaults},
        {R"({"swapped": true, "resume": ["/a", "/a/1", 0, 0, 0]})", defaults},
        {R"({"swapped": true, "resume": ["/a", "/a/1", -1, 0]})", defaults},
        {R"({"swapped": true, "resume": ["/a", "/a/1", 2.0, 0]})", defaults},
        {R"({"swapped": true, "resume": ["/a", "/a/1", 1e2, 0]})", defaults},
        {R"({"swapped": true, "resume": ["/a", "/a/1", 18446744073709551616, 0]})", defaults},
        {R"({"swapped": true, "resume": ["/a", 3, 0, 0]})", defaults},
        {R"({"swapped": true, "resume": ["/a", "/a/1", 0, null]})", defaults},
        // Window.
        {R"({"window": {"size": [1, 2], "maximized": true, "position_pixels": [-3, 4.5],
                        "x": 1}})",
         [](Settings& s) {
             // The object form goes by name, so the members may come in another order; the array
             // form takes position, size and maximized in that order.
             s.window = Window{{-3, 4.5}, {1, 2}, true};
         }},
        {R"({"swapped": true, "window": [[0, 0], [1, 2]]})", defaults},
        {R"({"swapped": true, "window": [[0], [1, 2], true]})", defaults},
        {R"({"swapped": true, "window": [[0, 0, 0], [1, 2], true]})", defaults},
        {R"({"swapped": true, "window": [[0, "0"], [1, 2], true]})", defaults},
        {R"({"swapped": true, "window": [[0, 0], [1, 2], 1]})", defaults},
        {R"({"swapped": true, "window": {"position_pixels": [0, 0], "size": [1, 2]}})", defaults},
        // Shortcuts.
        {R"({"shortcuts": {"keep": [], "zap": {"key": "Z", "alt": true, "x": 1},
                           "undo": {"shift": true}}})",
         [](Settings& s) {
             // An empty array is a complete shortcut: missing fields take the values of
             // Shortcut{}.
             s.shortcuts["keep"] = Shortcut{};
             s.shortcuts["zap"] = Shortcut{"Z", false, false, true};
             s.shortcuts["undo"] = Shortcut{"", false, true, false};
         }},
        {R"({"swapped": true, "shortcuts": {"keep": ["K", true, true, true, true]}})", defaults},
        {R"({"swapped": true, "shortcuts": {"keep": "K"}})", defaults},
        {R"({"swapped": true, "shortcuts": {"keep": null}})", defaults},
        {R"({"swapped": true, "shortcuts": {"keep": {"ctrl": 1}}})", defaults},
        {R"({"swapped": true, "shortcuts": {"keep": [1]}})", defaults},
        {R"({"swapped": true, "shortcuts": []})", defaults},
        // Language as written; keys that differ only in case are kept aside.
        {R"({"language": " FR "})", [](Settings& s) { s.language = " FR "; }},
        {R"({"Swapped": true})", [](Settings& s) { s.extra_settings["Swapped"] = true; }},
    };
    for (const Case& c : cases) {
        Settings expected;
        if (c.expected) {
            c.expected(expected);
        }
        EXPECT_EQ(load_text(c.text), expected) << c.text;
    }
}

TEST(LoadSettings, MissingOrUnreadableFilesGiveTheDefaults) {
    TempFolder folder;
    EXPECT_EQ(load_settings(folder / "missing.json"), Settings());
    // A folder can often be opened on POSIX systems and fails at the first read, so this can take
    // another path than a missing file.
    EXPECT_EQ(load_settings(folder.path()), Settings());
}

TEST(ParseOrderValue, ComparesTheTextsByteForByte) {
    EXPECT_EQ(parse_order_value("smallest"), Order::Smallest);
    EXPECT_FALSE(parse_order_value("Oldest"));
    EXPECT_FALSE(parse_order_value("3"));
    const nlohmann::json null_value;
    const nlohmann::json one = 1;
    // The second argument is the value beside the name in the object form, as in {"newest": null}.
    // Null is accepted there and 1 is refused, although the name is a good one.
    EXPECT_EQ(parse_order_value("newest", &null_value), Order::Newest);
    EXPECT_FALSE(parse_order_value("newest", &one));
}

}  // namespace
}  // namespace kestrane
