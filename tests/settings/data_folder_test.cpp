#include "platform/data_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace kestrane::platform {
namespace {

// Sets the variables of one case and puts the old values back at the end.
class Environment {
  public:
    explicit Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (auto [name, value] : values) {
            const char* old = getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value != nullptr) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
    }
    ~Environment() {
        for (auto& [name, old] : saved_) {
            if (old) {
                setenv(name, old->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DataFolder, FollowsTheVariablesInOrder) {
    const std::string fallback = "/tmp/Kestrane-" + std::to_string(getuid());
    struct Case {
        const char* local;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/l", "/x", "/h", "/l/Kestrane"},
        {"", "/x", "/h", "/x/Kestrane"},     // an empty LOCALAPPDATA counts as unset
        {"rel", "/x", "/h", "/x/Kestrane"},  // so does a relative one
        {nullptr, "rel", "/h", "/h/.local/share/Kestrane"},
        {nullptr, nullptr, "/h", "/h/.local/share/Kestrane"},
        {nullptr, nullptr, nullptr, fallback},
    };
    for (const Case& c : cases) {
        Environment environment{{"LOCALAPPDATA", c.local},
                                {"XDG_DATA_HOME", c.xdg},
                                {"HOME", c.home},
                                {"TMPDIR", nullptr}};
        EXPECT_EQ(data_folder().value(), c.expected);
        EXPECT_EQ(is_shared_temporary_location(*data_folder()), c.expected == fallback);
    }
}

}  // namespace
}  // namespace kestrane::platform
