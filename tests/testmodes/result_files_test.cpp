// The result files of the test modes and the texts of the session probes' result line.
#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"
#include "ui/result_files.hpp"
#include "ui/session_probe.hpp"

namespace kestrane::ui {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Several runs share one probe directory, so a start may clear only what its own mode could write.
// A stale PASS.txt would otherwise pass for the new result, and too wide a sweep would destroy
// what another run left.
TEST(ResultFiles, AStartRemovesOnlyTheVerdictsThatTheRunMayWrite) {
    struct Case {
        TestMode mode;
        // Tells the session probes apart, as they share one mode but have a pass file each; it is
        // empty for the other modes.
        const char* flag;
        std::vector<const char*> removed;
        std::vector<const char*> kept;
    };
    const std::vector<Case> cases = {
        {TestMode::benchmark,
         "",
         {"PASS.txt", "FAIL.txt", "performance.txt"},
         {"session-store.PASS.txt", "screen-3.png", "settings.json"}},
        {TestMode::diagnostic,
         "",
         {"PASS.txt", "FAIL.txt"},
         {"performance.txt", "session-store.PASS.txt", "settings.json"}},
        // The other probe keeps the store probe's verdict and the settings it left.
        {TestMode::session,
         "--session-other",
         {"FAIL.txt", "session-other.PASS.txt"},
         {"session-store.PASS.txt", "PASS.txt", "settings.json"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a new folder holding all seven files, so a file missing afterwards
        // was removed by this case's call.
        TempFolder probe;
        for (const char* name :
             {"PASS.txt", "FAIL.txt", "performance.txt", "session-store.PASS.txt",
              "session-other.PASS.txt", "screen-3.png", "settings.json"}) {
            probe.write(name, "old");
        }
        remove_stale_result_files(probe.path(), c.mode, c.flag);
        for (const char* name : c.removed) {
            EXPECT_FALSE(fs::exists(probe / name)) << c.flag << " " << name;
        }
        for (const char* name : c.kept) {
            EXPECT_TRUE(fs::exists(probe / name)) << c.flag << " " << name;
        }
    }
    // A probe directory that does not exist yet is no failure.
    TempFolder parent;
    // The directory must also not be created as a side effect.
    remove_stale_result_files(parent / "missing", TestMode::benchmark);
    EXPECT_FALSE(fs::exists(parent / "missing"));
}

// The text has the fewest digits that still name the same float, and it is written without an
// exponent: 1e20 is spelled out and 1.5e-7 becomes 0.00000015.
TEST(ResultFiles, FloatsInTheirShortestForm) {
    EXPECT_EQ(shortest_float_text(0), "0");
    EXPECT_EQ(shortest_float_text(100), "100");
    EXPECT_EQ(shortest_float_text(1234.5F), "1234.5");
    EXPECT_EQ(shortest_float_text(1e20F), "100000000000000000000");
    EXPECT_EQ(shortest_float_text(0.1F), "0.1");
    EXPECT_EQ(shortest_float_text(-0.5F), "-0.5");
    EXPECT_EQ(shortest_float_text(1.5e-7F), "0.00000015");
    // This variant adds ".0" to a whole number, so 80 gives "80.0" where the plain form gives
    // "80". Infinity gets no fraction.
    EXPECT_EQ(float_text_with_fraction(80), "80.0");
    EXPECT_EQ(float_text_with_fraction(0.25F), "0.25");
    EXPECT_EQ(float_text_with_fraction(0.6666667F), "0.6666667");
    EXPECT_EQ(float_text_with_fraction(INFINITY), "inf");
}

TEST(ResultFiles, TheResultLineOfAStoreProbe) {
    // The view mixes both number forms: the offset is printed in the shortest form, while the
    // fraction and the window values keep at least one decimal.
    const SessionView view{1234.5F, Resume{"D:\\Photos", "D:\\Photos\\a.jpg", 18, 0},
                           Window{{80, 80}, {1000, 700}, false}};
    // Each backslash of the paths is doubled in the output, and doubled once more here by the C++
    // literal.
    EXPECT_EQ(session_result_line("--session-store", true, view),
              "--session-store: result=true, offset=1234.5, resume=Some(Resume { folder: "
              "\"D:\\\\Photos\", photo: \"D:\\\\Photos\\\\a.jpg\", index: 18, fraction: 0.0 }), "
              "window=Some(Window { position_pixels: [80.0, 80.0], size: [1000.0, 700.0], "
              "maximized: false })");
    // An empty view still prints every field, with None for the missing parts, so the line keeps
    // its shape on a failure.
    EXPECT_EQ(session_result_line("--session-other", false, SessionView{}),
              "--session-other: result=false, offset=0, resume=None, window=None");
}

// File names may hold line breaks, control characters or bytes that are not UTF-8. Control
// characters become escapes, an invalid byte becomes U+FFFD, and printable text such as é passes
// through unchanged.
TEST(ResultFiles, APathCannotBreakTheOneLineResult) {
    struct Case {
        // A std::string, because one case contains a zero byte: its length of 5 is given
        // explicitly, since a plain literal would end at "nul".
        std::string bytes;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {"/photos/a\nb.jpg", "\"/photos/a\\nb.jpg\""},
        {"tab\there\rcr", "\"tab\\there\\rcr\""},
        {std::string("nul\0x", 5), "\"nul\\u{0}x\""},
        {"esc\x1b del\x7f", "\"esc\\u{1b} del\\u{7f}\""},
        {"c1 \xC2\x85 next line", "\"c1 \\u{85} next line\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"quote \" and \\", "\"quote \\\" and \\\\\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoted_text(c.bytes), c.quoted);
    }
    // Both paths carry a line break, so folder and photo must each go through the quoting.
    const std::string line = session_result_line(
        "--session-store", true, SessionView{200, Resume{"/a\nb", "/a\nb/c.jpg", 1, 0.25F}, {}});
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kestrane::ui
