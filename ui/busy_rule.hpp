// The busy rule: the UI counts the commands it has sent to the engine, the engine stamps its
// count into every update, and the UI waits (refusing further commands) until the answer to
// its last busy-making command has come back. `Sort` alone never makes the UI busy: it is
// optimistic, its photos hidden by a `PendingSort` until an update confirms it.
//
// UI thread only; plain state and pure functions, without the channel itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrane::ui {

using Clock = std::chrono::steady_clock;

// A sent `Sort` not confirmed yet.
struct PendingSort {
    std::uint64_t command_number = 0;  // `commands_sent` right after the Sort was accepted
    std::vector<std::uint64_t> ids;    // in the order given

    bool operator==(const PendingSort&) const = default;
};

// After this long busy, the status hint says so.
inline constexpr std::chrono::milliseconds long_busy_after{300};

struct BusyState {
    std::uint64_t commands_sent = 0;    // commands the channel has accepted
    std::uint64_t awaited_command = 0;  // `commands_sent` after the last busy-making command
    bool busy = false;
    std::optional<Clock::time_point> busy_since;
    std::vector<PendingSort> pending_sorts;
    bool pending_sorts_changed = false;  // a PendingSort was added since the last frame
    std::uint64_t undo_count = 0;        // shown in the top bar

    // The channel accepted a command: it is counted, and unless it is a Sort (or the
    // exact-copy request, which never waits) the UI is busy until its answer.
    void command_accepted(bool makes_busy, Clock::time_point now);

    // A Sort of `ids` was accepted (after `command_accepted`).
    void sort_accepted(std::vector<std::uint64_t> ids);

    // The newest update of a frame: drops the sorts it confirms, recomputes busy (a partial
    // listing keeps the UI busy) and the undo count.
    void apply_update(std::uint64_t generation, bool listing, std::uint64_t undo_steps,
                      Clock::time_point now);

    // The engine is gone: nothing will ever answer, so nothing is awaited any more.
    void engine_ended();

    // Busy for at least `long_busy_after`.
    [[nodiscard]] bool long_busy(Clock::time_point now) const;
};

}  // namespace kestrane::ui
