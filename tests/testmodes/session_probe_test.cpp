// The verdicts of the three session probes.
#include <gtest/gtest.h>

#include "ui/result_files.hpp"
#include "ui/session_probe.hpp"

namespace kestrane::ui {
namespace {

// The position that an earlier run is taken to have saved: folder, photo, index and fraction. Used
// as the probe's resume it is the expectation, used in a view it is what the window shows now.
const Resume stored{"/photos/trip", "/photos/trip/b.jpg", 18, 0};
const Window placed{{80, 80}, {1000, 700}, false};

// The resume and window passed here are what was saved before the run. Left out, they mean that
// nothing was saved, which the "other" and "restore" probes judge differently.
SessionProbe probe_of(std::string_view mode, std::optional<Resume> resume = std::nullopt,
                      std::optional<Window> window = std::nullopt) {
    return SessionProbe{std::string(mode), "/probe", std::move(resume), {},
                        std::move(window), false};
}

// The limit is 3 in either direction and on either axis: 82.9 and 77.1 are 2.9 away from 80 and
// still match, 83 and 77 do not.
TEST(SessionProbe, WindowValuesDifferFromThreeOn) {
    EXPECT_FALSE(window_values_differ({80, 80}, {82.9F, 77.1F}));
    EXPECT_TRUE(window_values_differ({80, 80}, {83, 80}));
    EXPECT_TRUE(window_values_differ({80, 80}, {80, 77}));
    // NaN counts as different even from itself. A plain "distance >= 3" would be false for NaN and
    // let an unusable value pass as a match.
    EXPECT_TRUE(window_values_differ({NAN, 80}, {NAN, 80}));
}

// A store run needs a scroll offset above 100 and a resume; an "other" run needs offset 0 and a
// folder unlike the saved one; a restore run needs the saved photo, an offset above 100 and a
// window within the tolerance. The failing cases mostly break one condition each, so a failure
// points at its rule.
TEST(SessionProbe, Verdicts) {
    struct Case {
        const char* label;
        SessionProbe probe;
        // Offset, resume and window as they stand when the verdict is made.
        SessionView view;
        bool passed;
    };
    // Differs from the stored position in its folder, which is what the "other" probe looks at.
    // Folders are compared as paths, so a trailing slash does not make a new one.
    const Resume elsewhere{"/photos/other", "/photos/other/a.jpg", 0, 0};
    const std::vector<Case> cases = {
        {"store scrolled", probe_of(session_store_flag), {101, stored, placed}, true},
        {"store not scrolled", probe_of(session_store_flag), {100, stored, placed}, false},
        {"store without resume", probe_of(session_store_flag), {500, {}, placed}, false},
        {"other, new folder", probe_of(session_other_flag, stored), {0, elsewhere, placed}, true},
        {"other, same folder (trailing slash)",
         probe_of(session_other_flag, stored),
         {0, Resume{"/photos/trip/", "/photos/trip/a.jpg", 0, 0}, placed},
         false},
        {"other, nothing saved before", probe_of(session_other_flag), {0, elsewhere, {}}, true},
        {"other, nothing either way", probe_of(session_other_flag), {0, {}, {}}, false},
        {"other, scrolled", probe_of(session_other_flag, stored), {1, elsewhere, {}}, false},
        {"restore",
         probe_of(session_restore_flag, stored, placed),
         {400, stored, Window{{82, 78}, {1002, 698}, false}},
         true},
        {"restore, size 3 off",
         probe_of(session_restore_flag, stored, placed),
         {400, stored, Window{{80, 80}, {1003, 700}, false}},
         false},
        {"restore, other photo",
         probe_of(session_restore_flag, stored, placed),
         {400, Resume{"/photos/trip", "/photos/trip/c.jpg", 18, 0}, placed},
         false},
        {"restore, no window saved",
         probe_of(session_restore_flag, stored),
         {400, stored, placed},
         false},
        {"restore, not scrolled",
         probe_of(session_restore_flag, stored, placed),
         {100, stored, placed},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session_passed(c.probe, c.view), c.passed) << c.label;
    }
}

// Only the leading dashes go; the one inside the name stays. The name has to agree with the one
// that remove_stale_result_files clears at the start.
TEST(SessionProbe, ThePassFileNameDropsTheDashes) {
    EXPECT_EQ(session_pass_file_name("--session-restore"), "session-restore.PASS.txt");
}

}  // namespace
}  // namespace kestrane::ui
