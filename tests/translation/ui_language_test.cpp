#include "app/ui_language.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "platform/user_language.hpp"
#include "tests/support/environment.hpp"

namespace kestrane {
namespace {

constexpr std::optional<UiLanguage> english = UiLanguage::English;
constexpr std::optional<UiLanguage> french = UiLanguage::French;
constexpr std::optional<UiLanguage> undecided = std::nullopt;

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

TEST(UserLanguageCode, TakesTheFirstLocaleVariableThatIsSet) {
    struct Case {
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
        testing::ScopedEnvironment environment{
            {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        EXPECT_EQ(platform::user_language_code(), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace kestrane
