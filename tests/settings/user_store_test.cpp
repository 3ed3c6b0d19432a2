/*
 * Reads and writes a small text store of name=value lines under the data folder. The reading cases
 * put raw text into the store and check what read_user_value makes of it, with nullopt for what it
 * cannot use; the writing ones go through write_user_value and look at the file itself. The
 * fixture points LOCALAPPDATA at a folder of its own, so the user's real store is not touched.
 */
#include "platform/user_store.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnvironment;
using testing::read_file;
using testing::TempFolder;

std::string repeated(std::string_view text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// The order of the members matters: the environment needs the path of folder_, and on destruction
// it goes before the folder does.
class UserStore : public ::testing::Test {
  protected:
    TempFolder folder_;
    ScopedEnvironment environment_{{"LOCALAPPDATA", folder_.path().c_str()}};
    fs::path store_ = folder_ / "Kestrane" / "user_values";
};

TEST_F(UserStore, AValueThatCannotBeReadCountsAsAbsent) {
    EXPECT_EQ(read_user_value("Language"), std::nullopt);  // no store yet
    struct Case {
        std::string content;
        std::optional<std::string> value;
    } cases[] = {
        {"Language=fr\n", "fr"},
        {"Language=\n", ""},
        {"Other=fr\n", std::nullopt},
        {"language=fr\n", std::nullopt},
        {"Language=en\nLanguage=fr", "fr"},
        {"Language fr\n", std::nullopt},
        {"Language=f\tr\n", std::nullopt},
        {"Language=fr\r\n", std::nullopt},
        {"Language=" + std::string(31, 'x') + "\n", std::string(31, 'x')},
        {"Language=" + std::string(32, 'x') + "\n", std::nullopt},
        // Characters beyond U+FFFF take two of the 31 units.
        {"Language=" + repeated("😀", 15) + "é\n", repeated("😀", 15) + "é"},
        {"Language=" + repeated("😀", 16) + "\n", std::nullopt},
        {"Language=fr\n" + std::string(70000, '#'), std::nullopt},  // no small store
    };
    // The last Language line wins, with or without a newline at its end, and a tab or carriage
    // return makes the value unusable. The length is counted in UTF-16 units: 15 emoji and é make
    // 2 * 15 + 1 = 31, which fits, and 16 emoji make 32.
    for (const Case& c : cases) {
        folder_.write("Kestrane/user_values", c.content);
        EXPECT_EQ(read_user_value("Language"), c.value) << c.content.substr(0, 60);
    }
    fs::remove(store_);
    fs::create_directory(store_);
    EXPECT_EQ(read_user_value("Language"), std::nullopt);
}

TEST_F(UserStore, WritingReplacesOneValueAndKeepsTheOthers) {
    ASSERT_TRUE(write_user_value("Language", "en"));
    EXPECT_EQ(read_file(store_), "Language=en\n");
    EXPECT_EQ(fs::status(store_).permissions() & fs::perms::mask, fs::perms(0600));
    EXPECT_EQ(fs::status(store_.parent_path()).permissions() & fs::perms::mask, fs::perms(0700));

    folder_.write("Kestrane/user_values", "Other=1\nLanguage=en\nLanguage=de\nnote\n");
    ASSERT_TRUE(write_user_value("Language", "fr"));
    EXPECT_EQ(read_user_value("Language"), "fr");
    // Both old Language lines are gone and the new one stands at the end; the line without = is
    // kept as it was.
    EXPECT_EQ(read_file(store_), "Other=1\nnote\nLanguage=fr\n");

    // An = in a name, or a newline in a name or value, would be read back as something else, so
    // these are refused and the store stays as it is.
    for (auto [name, value] : {std::pair{"", "fr"}, {"A=B", "fr"}, {"A\n", "fr"}, {"A", "f\nr"}}) {
        EXPECT_EQ(write_user_value(name, value).error().code, EINVAL) << name << value;
    }
    EXPECT_EQ(read_file(store_), "Other=1\nnote\nLanguage=fr\n");
}

}  // namespace
}  // namespace kestrane::platform
