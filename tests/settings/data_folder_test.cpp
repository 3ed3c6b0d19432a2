/*
 * Checks that data_folder picks the first usable environment variable, in the order LOCALAPPDATA,
 * XDG_DATA_HOME and HOME, and otherwise falls back to a temporary folder that is reported as
 * shared.
 */
#include "platform/data_folder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/environment.hpp"

namespace kestrane::platform {
namespace {

TEST(DataFolder, FollowsTheVariablesInOrder) {
    // The user ID in the name keeps users of the same /tmp apart.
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
        // TMPDIR is cleared in each case so that the fallback does not depend on the machine
        // running the test.
        testing::ScopedEnvironment environment{{"LOCALAPPDATA", c.local},
                                               {"XDG_DATA_HOME", c.xdg},
                                               {"HOME", c.home},
                                               {"TMPDIR", nullptr}};
        EXPECT_EQ(data_folder().value(), c.expected);
        EXPECT_EQ(is_shared_temporary_location(*data_folder()), c.expected == fallback);
    }
}

}  // namespace
}  // namespace kestrane::platform
