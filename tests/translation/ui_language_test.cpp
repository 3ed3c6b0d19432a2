/*
 * Checks how the interface language is chosen, from reading one name up to ranking the sources.
 * parse_language_name turns a text into a language or into no decision, user_language_code reads
 * the locale variables, and choose_ui_language and detect_ui_language go through the sources until
 * one decides, with English as the last resort. The stored value and the locale both come from the
 * environment, so the tests that read them replace the variables involved and, for the stored
 * value, point the store at a temporary folder.
 */
#include "app/ui_language.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/user_language.hpp"
#include "platform/user_store.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

// Held as optionals so that they compare directly with the parser's result.
constexpr std::optional<UiLanguage> english = UiLanguage::English;
constexpr std::optional<UiLanguage> french = UiLanguage::French;
// No language recognised, which is not the same as English: the caller goes on to its next source.
constexpr std::optional<UiLanguage> undecided = std::nullopt;

// The name is trimmed, its ASCII capitals are lowered, and the part before the first "-", "_" or
// "." must equal a known name. So "en_GB" gives "en", and "english-" is accepted, but "eng" is no
// match and "-fr" has nothing before its dash. White space inside a name is no separator, so "en
// us" decides nothing.
TEST(ParseLanguageName, RecognisesTheNamesOfBothLanguages) {
    struct Case {
        std::string_view name;
        std::optional<UiLanguage> expected;
    } cases[] = {
        {"en", english},
        {" EN ", english},
        {"en-US", english},
        {"en_GB", english},
        {"English.UTF-8", english},
        {"fr", french},
        {"fr-CA", french},
        {"FR", french},
        {"Fran\xC3\xA7"
         "ais",
         french},
        {"francais", french},
        {"french", french},
        // Unicode white space at both ends, several kinds at once.
        {"\xE3\x80\x80\t\xC2\xA0"
         "fr\xE2\x80\xAF\xE2\x80\xA8\n",
         french},
        {"\xC2\x85"
         "en\xE1\x9A\x80",
         english},
        // Only ASCII capitals are lowered: a capital C with cedilla stays capital.
        {"FRAN\xC3\x87"
         "AIS",
         undecided},
        {"e n", undecided},
        {"en us", undecided},
        {"de", undecided},
        {"", undecided},
        {"  ", undecided},
        {"-fr", undecided},
        {"english-", english},
        {"eng", undecided},
        {"fr\xC2\xA0"
         "CA",
         undecided},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_language_name(c.name), c.expected) << '"' << c.name << '"';
    }
}

// LC_ALL outranks LC_MESSAGES, which outranks LANG, and the first one with a non-empty value
// decides alone. The code is what stands before "_", "." or "@", so "fr_CA.UTF-8@euro" gives "fr".
// "C" and "POSIX" give an empty code and do not pass the question on to the next variable.
TEST(UserLanguageCode, TakesTheFirstLocaleVariableThatIsSet) {
    struct Case {
        // A null pointer here stands for a variable that is not set.
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::string_view expected;
    } cases[] = {
        {"fr_FR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "fr"},
        {nullptr, "fr_CA.UTF-8@euro", "en_US.UTF-8", "fr"},
        {"", "", "fr@euro", "fr"},  // an empty value counts as unset
        {nullptr, nullptr, "fr.UTF-8", "fr"},
        {nullptr, nullptr, "de_DE", "de"},
        {"C", "fr_FR.UTF-8", "fr_FR.UTF-8", ""},  // a set "C" still decides
        {"C.UTF-8", nullptr, "fr_FR", ""},
        {nullptr, "POSIX", "fr_FR", ""},
        {nullptr, nullptr, "en_GB.ISO-8859-1", "en"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // All three variables are given in each case, the unset ones too, so the locale of the
        // machine running the test cannot leak in.
        testing::ScopedEnvironment environment{
            {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        EXPECT_EQ(platform::user_language_code(), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

// A given probe directory forces English. Otherwise the setting comes first, then the stored
// value, then the system's locale, and a source that names no known language is passed over:
// setting "xx" with "en" stored gives English on a French system, and "de" stored there gives
// French. Detection starts at the stored value, which is why the first rows have different results
// in the last two columns.
TEST(ChooseUiLanguage, TestModesThenSettingThenStoredValueThenSystem) {
    // Plain values, not the optionals above: choosing ends with a language in every case.
    constexpr UiLanguage en = UiLanguage::English;
    constexpr UiLanguage fr = UiLanguage::French;
    // Would read as English, but a value this long counts as absent.
    const std::string too_long = "en-" + std::string(29, 'x');
    struct Case {
        bool probe_directory_given;
        std::optional<std::string> setting;
        const char* stored;  // nullptr: nothing stored
        const char* lang;
        UiLanguage chosen;    // by the main program
        UiLanguage detected;  // by the file-manager command, which has no settings
    } cases[] = {
        {true, "fr", "fr", "fr_FR.UTF-8", en, fr},
        {false, "fr", "en", "en_US.UTF-8", fr, en},
        {false, " English ", "fr", "fr_FR.UTF-8", en, fr},
        {false, "xx", "en", "fr_FR.UTF-8", en, en},
        {false, "", "", "fr_FR.UTF-8", fr, fr},
        {false, std::nullopt, "fr", "en_US.UTF-8", fr, fr},
        {false, std::nullopt, "de", "fr_FR.UTF-8", fr, fr},
        {false, std::nullopt, too_long.c_str(), "fr_FR.UTF-8", fr, fr},
        {false, std::nullopt, nullptr, "fr_CA.UTF-8@euro", fr, fr},
        {false, std::nullopt, nullptr, "de_DE.UTF-8", en, en},
        {false, std::nullopt, nullptr, "ja_JP", en, en},
        {false, std::nullopt, nullptr, "C", en, en},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so a value stored by one case is not found by the next.
        testing::TempFolder folder;
        testing::ScopedEnvironment environment{{"LOCALAPPDATA", folder.path().c_str()},
                                               {"LC_ALL", nullptr},
                                               {"LC_MESSAGES", nullptr},
                                               {"LANG", c.lang}};
        // Must come after the environment is replaced, since LOCALAPPDATA decides where the value
        // is written; before that it would go to the real user's store.
        if (c.stored != nullptr) {
            ASSERT_TRUE(platform::write_user_value("Language", c.stored));
        }
        const std::string label = c.setting.value_or("(none)") + " / " +
                                  (c.stored ? c.stored : "(none)") + " / " + c.lang;
        EXPECT_EQ(choose_ui_language(c.probe_directory_given, c.setting), c.chosen) << label;
        EXPECT_EQ(detect_ui_language(), c.detected) << label;
    }
}

// The stored value is read again on each call, so a change takes effect within the running
// process; a result kept from the first call would fail here.
TEST(DetectUiLanguage, FollowsTheStoredValueAsItChanges) {
    testing::TempFolder folder;
    // LC_ALL outranks the other locale variables, so they need no clearing. German is not offered,
    // which makes English the starting result.
    testing::ScopedEnvironment environment{{"LOCALAPPDATA", folder.path().c_str()},
                                           {"LC_ALL", "de_DE.UTF-8"}};
    EXPECT_EQ(detect_ui_language(), UiLanguage::English);
    ASSERT_TRUE(platform::write_user_value("Language", "fr"));
    EXPECT_EQ(detect_ui_language(), UiLanguage::French);
    // Going back to English after French shows that a second write replaces the first.
    ASSERT_TRUE(platform::write_user_value("Language", "en"));
    EXPECT_EQ(detect_ui_language(), UiLanguage::English);
}

}  // namespace
}  // namespace kestrane
