/*
 * Turns ages, command numbers and counts into what the user sees: the bar's text, the fate of the
 * notice and the strength of the outlines. Nothing is stored here; the caller passes in the state
 * and the time. `answers_user_command` judges a single update, while `apply_drained_messages`
 * works on the summary of a whole frame.
 */
#include "ui/feedback.hpp"

#include <algorithm>

#include "app/translation.hpp"

namespace kestrane::ui {
namespace {

float seconds(Clock::duration age) {
    return std::chrono::duration<float>(age).count();
}

}  // namespace

std::optional<NoticeBarContent> notice_bar_content(const std::optional<Notice>& notice,
                                                   const std::optional<Toast>& toast,
                                                   Clock::time_point now) {
    // The returned text is a view into the notice or toast passed in, so it is valid only while
    // that object is unchanged.
    if (notice) {
        return NoticeBarContent{notice->text, NoticeKind::Failure, true};
    }
    if (toast && now - toast->since < toast_lifetime) {
        return NoticeBarContent{toast->text, NoticeKind::Confirmation, false};
    }
    return std::nullopt;
}

void apply_drained_messages(std::optional<Notice>& notice, const DrainedMessages& drained,
                            std::uint64_t commands_sent) {
    if (drained.last_message) {
        notice = Notice{*drained.last_message, commands_sent};
        return;
    }
    // Strictly later: a notice set after command 4 survives the answer to 4 and is cleared by the
    // answer to 5.
    if (notice && drained.answered_user_command &&
        *drained.answered_user_command > notice->after_command) {
        notice.reset();
    }
}

bool answers_user_command(std::uint64_t generation, std::uint64_t newest_generation_seen,
                          std::uint64_t copy_search_command) {
    return generation > newest_generation_seen && generation != copy_search_command;
}

std::string refresh_toast_text(std::uint64_t new_count, std::uint64_t gone_count,
                               bool removed_paths_empty) {
    const bool french = ui_is_french();
    if (new_count == 0 && gone_count == 0) {
        return std::string(
            translate(french, removed_paths_empty ? "No new photos" : "Folder refreshed"));
    }
    std::string text;
    if (new_count > 0) {
        text = translate_count(new_count, "{n} new photo", "{n} new photos");
    }
    if (gone_count > 0) {
        if (!text.empty()) {
            text += " \u00B7 ";
        }
        text += translate_count(gone_count, "{n} photo gone", "{n} photos gone");
    }
    return text;
}

float highlight_strength(Clock::duration age) {
    // At 3 s the clamp holds 2 down to 1; at 4.5 s the strength is 0.5.
    return std::clamp(5.0F - seconds(age), 0.0F, 1.0F);
}

float decision_glow_strength(Clock::duration age) {
    const float t = seconds(age);
    if (t < 0.15F) {
        return 1;
    }
    // Halfway through the fade, at 0.425 s, this gives 1 - 0.275 / 0.55 = 0.5.
    return std::clamp(1.0F - (t - 0.15F) / (0.70F - 0.15F), 0.0F, 1.0F);
}

}  // namespace kestrane::ui
