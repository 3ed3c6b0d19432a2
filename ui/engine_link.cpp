/*
 * Ties the two engine channels to one busy state. Commands are counted in it only after the
 * channel takes them, and a closed update channel ends it. `drain` reduces the arrived updates to
 * the newest one but leaves the counters alone; they follow an update only when it is passed to
 * `apply`.
 */
#include "ui/engine_link.hpp"

namespace kestrane::ui {

bool EngineLink::send_command(EngineCommand command, std::optional<std::string>& notice) {
    if (busy_.busy) {
        return false;
    }
    const bool is_sort = std::holds_alternative<EngineCommand::Sort>(command.value);
    auto sent = commands_.try_send(std::move(command));
    if (!sent) {
        notice = send_error_text(sent.error());
        return false;
    }
    busy_.command_accepted(!is_sort, Clock::now());
    notice.reset();
    return true;
}

bool EngineLink::request_sort(std::vector<std::uint64_t> ids, bool reject,
                              std::optional<std::string>& notice) {
    if (ids.empty()) {
        return false;
    }
    // `ids` is copied here because the same list is recorded as pending once the command is
    // accepted.
    EngineCommand sort{EngineCommand::Sort{reject ? SortTarget::Reject : SortTarget::Keep, ids}};
    if (!send_command(std::move(sort), notice)) {
        return false;
    }
    busy_.sort_accepted(std::move(ids));
    return true;
}

bool EngineLink::send_exact_copies() {
    if (!commands_.try_send(EngineCommand{EngineCommand::FindExactCopies{}})) {
        return false;
    }
    busy_.command_accepted(false, Clock::now());
    return true;
}

DrainedUpdates EngineLink::drain(std::optional<std::string>& notice) {
    DrainedUpdates drained;
    while (true) {
        auto update = updates_.try_receive();
        if (!update) {
            // `engine_gone_` keeps a closed channel, met again on later calls, from setting the
            // notice anew.
            if (update.error() == ReceiveError::closed && !engine_gone_) {
                engine_gone_ = true;
                busy_.engine_ended();
                notice = send_error_text(SendError::closed);
            }
            return drained;
        }
        // Collected before `newest` is overwritten: of three updates only the third survives as a
        // snapshot, but the files of all three are listed.
        drained.forgotten.insert(drained.forgotten.end(), update->changed_files.begin(),
                                 update->changed_files.end());
        if (update->removed_paths) {
            drained.forgotten.insert(drained.forgotten.end(), update->removed_paths->begin(),
                                     update->removed_paths->end());
        }
        drained.newest = std::move(*update);
    }
}

void EngineLink::apply(const EngineUpdate& update) {
    busy_.apply_update(update.generation, update.listing, update.undo_steps, Clock::now());
}

}  // namespace kestrane::ui
