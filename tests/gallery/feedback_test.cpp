// The notice and toast rules and the fading outlines.
#include <gtest/gtest.h>

#include "app/translation.hpp"
#include "ui/feedback.hpp"

namespace kestrane::ui {
namespace {

using namespace std::chrono_literals;

TEST(NoticeBar, ANoticeHidesAFreshToastUntilDismissed) {
    // One fixed time serves the whole test, so that the toast's age is exact: shown 2 s ago, it is
    // 4.999 s old at now + 3s - 1ms and still visible, and gone at 5 s.
    const auto now = Clock::now();
    std::optional<Notice> notice = Notice{"Could not move a.jpg", 3};
    const std::optional<Toast> toast = Toast{"Folder refreshed", now - 2s};
    auto shown = notice_bar_content(notice, toast, now);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "Could not move a.jpg");
    EXPECT_EQ(shown->kind, NoticeKind::Failure);
    EXPECT_TRUE(shown->dismissable);

    notice.reset();  // "Dismiss"
    shown = notice_bar_content(notice, toast, now);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->kind, NoticeKind::Confirmation);
    EXPECT_FALSE(shown->dismissable);
    EXPECT_FALSE(notice_bar_content(notice, toast, now + 3s));  // exactly 5 seconds old
    EXPECT_TRUE(notice_bar_content(notice, toast, now + 3s - 1ms));
    EXPECT_FALSE(notice_bar_content(std::nullopt, std::nullopt, now));
}

TEST(NoticeRules, MessagesOfADrainReplaceOrKeepTheNotice) {
    struct Case {
        const char* what;
        std::optional<Notice> before;
        DrainedMessages drained;
        std::uint64_t commands_sent;
        std::optional<std::string> after;
    };
    // The number in a notice is compared with that of an answer: without a new message, the notice
    // goes only when the answer's number is greater. Notice 6 survives answer 6 and is cleared by
    // answer 7.
    const Case cases[] = {
        {"a skipped update's failure is still shown",
         std::nullopt,
         {"Could not move a.jpg", std::nullopt},
         4,
         "Could not move a.jpg"},
        {"a newer message replaces the notice", Notice{"old", 1}, {"new", 5}, 5, "new"},
        {"background results keep an unseen notice",
         Notice{"Read-only folder", 1},
         {std::nullopt, std::nullopt},
         1,
         "Read-only folder"},
        {"answers to commands sent before the notice keep it",
         Notice{"Could not move", 6},
         {std::nullopt, 6},
         6,
         "Could not move"},
        {"the answer to a later user command clears it",
         Notice{"sending on a full channel", 6},
         {std::nullopt, 7},
         7,
         std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<Notice> notice = c.before;
        apply_drained_messages(notice, c.drained, c.commands_sent);
        EXPECT_EQ(notice.has_value(), c.after.has_value()) << c.what;
        if (notice && c.after) {
            EXPECT_EQ(notice->text, *c.after) << c.what;
        }
    }
    // Only a new generation that is not the automatic exact-copy command answers the user.
    EXPECT_TRUE(answers_user_command(7, 6, 3));
    // Generation 7 after 7 is nothing new, and 3 after 2 is new but is the automatic command
    // itself.
    EXPECT_FALSE(answers_user_command(7, 7, 3));
    EXPECT_FALSE(answers_user_command(3, 2, 3));
}

TEST(RefreshToast, SummarisesNewAndGonePhotos) {
    struct Case {
        std::uint64_t new_count;
        std::uint64_t gone_count;
        bool removed_empty;
        std::string_view english;
    };
    // The flag picks the wording where both counts are 0. In the other rows the counts make the
    // text, joined by a middle dot when both are present.
    const Case cases[] = {
        {0, 0, false, "Folder refreshed"}, {0, 0, true, "No new photos"},
        {1, 0, true, "1 new photo"},       {3, 0, true, "3 new photos"},
        {0, 1, false, "1 photo gone"},     {1, 2, false, "1 new photo \u00B7 2 photos gone"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refresh_toast_text(c.new_count, c.gone_count, c.removed_empty), c.english);
    }
    // The language outlives this test, so it must be English again at the end, or later tests in
    // the same process would get French texts. The checks in between are EXPECT, which go on after
    // a failure and so reach the reset.
    set_ui_language(UiLanguage::French);
    EXPECT_EQ(refresh_toast_text(0, 0, true), translate(true, "No new photos"));
    EXPECT_EQ(refresh_toast_text(0, 0, false), translate(true, "Folder refreshed"));
    set_ui_language(UiLanguage::English);
}

// The highlight is full for 4 s and gone at 5 s, so 4.5 s gives (5 - 4.5) / 1 = 0.5. The glow's
// values fit a linear fade from 150 ms to 700 ms: (700 - 425) / 550 = 0.5. Later ages give 0
// rather than a negative strength.
TEST(Fading, HighlightAndGlowStrengths) {
    EXPECT_EQ(highlight_strength(0s), 1);
    EXPECT_EQ(highlight_strength(4s), 1);
    EXPECT_NEAR(highlight_strength(4500ms), 0.5F, 1e-5);
    EXPECT_EQ(highlight_strength(5s), 0);
    EXPECT_EQ(highlight_strength(1h), 0);
    EXPECT_EQ(decision_glow_strength(100ms), 1);
    EXPECT_NEAR(decision_glow_strength(425ms), 0.5F, 1e-5);
    EXPECT_NEAR(decision_glow_strength(700ms), 0, 1e-5);
    EXPECT_EQ(decision_glow_strength(2s), 0);
}

}  // namespace
}  // namespace kestrane::ui
