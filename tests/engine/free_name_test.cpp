/*
 * Runs a table of file names and numbers through candidate_name: 0 returns the name as it is, and
 * the other numbers go after an underscore before the last dot, unless that dot is the first
 * character. An empty name gives an error for 0 as well.
 */
#include "app/free_name.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

TEST(FreeName, NumberGoesBeforeTheLastExtension) {
    struct Case {
        std::string_view file_name;
        std::uint32_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"IMG_0042.CR2", 0, "IMG_0042.CR2"},
        {"IMG_0042.CR2", 3, "IMG_0042_3.CR2"},
        {"photo", 1, "photo_1"},
        {".hidden", 1, ".hidden_1"},
        {".hidden.jpg", 2, ".hidden_2.jpg"},
        {"a.b.jpg", 1, "a.b_1.jpg"},
        {"photo.", 1, "photo_1."},
        {"x.jpg", 4294967294U, "x_4294967294.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(candidate_name(c.file_name, c.n), c.expected) << c.file_name;
    }
    EXPECT_EQ(candidate_name("", 0).error(), "Invalid file name");
    EXPECT_EQ(candidate_name("", 1).error(), "Invalid file name");
}

}  // namespace
}  // namespace kestrane
