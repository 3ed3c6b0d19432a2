/*
 * Decides whether the UI must wait by comparing two counters: each accepted command raises
 * commands_sent, and an update whose generation reaches awaited_command ends the wait unless a
 * listing is running. Call command_accepted before sort_accepted, which stamps its sort with the
 * raised count.
 */
#include "ui/busy_rule.hpp"

#include <algorithm>

namespace kestrane::ui {

void BusyState::command_accepted(bool makes_busy, Clock::time_point now) {
    ++commands_sent;
    if (makes_busy) {
        busy = true;
        awaited_command = commands_sent;
        busy_since = now;
    }
}

void BusyState::sort_accepted(std::vector<std::uint64_t> ids) {
    pending_sorts.push_back(PendingSort{commands_sent, std::move(ids)});
    ++undo_count;
    pending_sorts_changed = true;
}

void BusyState::apply_update(std::uint64_t generation, bool listing, std::uint64_t undo_steps,
                             Clock::time_point now) {
    // With sorts numbered 4 and 6, generation 5 drops the first and keeps the second.
    std::erase_if(pending_sorts,
                  [&](const PendingSort& sort) { return sort.command_number <= generation; });
    busy = generation < awaited_command || listing;
    if (!busy) {
        busy_since.reset();
    } else if (!busy_since) {
        busy_since = now;
    }
    undo_count = pending_sorts.size() + undo_steps;
}

void BusyState::engine_ended() {
    busy = false;
    busy_since.reset();
    awaited_command = commands_sent;
    pending_sorts.clear();
}

bool BusyState::long_busy(Clock::time_point now) const {
    return busy && busy_since && now - *busy_since >= long_busy_after;
}

}  // namespace kestrane::ui
