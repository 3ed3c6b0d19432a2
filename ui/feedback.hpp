// The rules of the notice, the toast, the new-photo highlight and the decision glow: which
// text the notice bar shows, when an engine answer replaces or clears the notice, and how
// strong the fading outlines are. Pure functions over plain values; UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/busy_rule.hpp"

namespace kestrane::ui {

// How long a toast is shown.
inline constexpr std::chrono::seconds toast_lifetime{5};

// A failure or warning, shown until dismissed or replaced. `after_command` is the number of
// commands sent when it appeared: only the answer to a later user command may clear it.
struct Notice {
    std::string text;
    std::uint64_t after_command = 0;
};

// A short confirmation and when it was set.
struct Toast {
    std::string text;
    Clock::time_point since;
};

// Colours of the notice bar's two kinds of text.
enum class NoticeKind : std::uint8_t { Failure, Confirmation };

// What the notice bar shows in this frame.
struct NoticeBarContent {
    std::string_view text;
    NoticeKind kind = NoticeKind::Failure;
    bool dismissable = false;  // a notice offers "Dismiss"
};

// The notice when one is set, else a toast younger than 5 seconds, else nothing.
[[nodiscard]] std::optional<NoticeBarContent> notice_bar_content(
    const std::optional<Notice>& notice, const std::optional<Toast>& toast, Clock::time_point now);

// What the messages of one frame's drained updates do to the notice.
struct DrainedMessages {
    // The last non-empty message among the drained updates, so that a failure reported by an
    // update that a newer snapshot replaced in the same frame is still shown.
    std::optional<std::string> last_message;
    // The newest generation among the drained updates that answers a command the user sent
    // (not the automatic search for exact copies, and not background results).
    std::optional<std::uint64_t> answered_user_command;
};

// Applies one frame's drained messages: a message replaces the notice; without one the notice
// is cleared only by the answer to a user command sent after it appeared.
void apply_drained_messages(std::optional<Notice>& notice, const DrainedMessages& drained,
                            std::uint64_t commands_sent);

// Whether an update stamped `generation` is the first answer to a user command: its
// generation is new (the engine stamps every later background result with the same one) and
// is not the number of the automatic exact-copy command.
[[nodiscard]] bool answers_user_command(std::uint64_t generation,
                                        std::uint64_t newest_generation_seen,
                                        std::uint64_t copy_search_command);

// The toast of a refresh answer: "Folder refreshed", "No new photos", "{n} new photo(s)",
// "{n} photo(s) gone", or both joined by " · "; translated.
[[nodiscard]] std::string refresh_toast_text(std::uint64_t new_count, std::uint64_t gone_count,
                                             bool removed_paths_empty);

// Strength of the new-photo outline: full for 4 seconds, fading during the fifth; 0 after.
[[nodiscard]] float highlight_strength(Clock::duration age);
// Strength of the glow of a folder button after a sort: full until 0.15 s, 0 at 0.70 s.
[[nodiscard]] float decision_glow_strength(Clock::duration age);

}  // namespace kestrane::ui
