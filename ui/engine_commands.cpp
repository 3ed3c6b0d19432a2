/*
 * Offers one engine command without waiting and marks the busy state only after the channel has
 * taken it.
 */
#include "ui/engine_commands.hpp"

namespace kestrane::ui {

std::expected<bool, std::string> offer_command(BusyState& busy, Sender<EngineCommand>& commands,
                                               EngineCommand command) {
    if (busy.busy) {
        return false;
    }
    // Asked before the move below, after which `command` no longer has a dependable value.
    const bool is_sort = std::holds_alternative<EngineCommand::Sort>(command.value);
    auto sent = commands.try_send(std::move(command));
    if (!sent) {
        return std::unexpected(send_error_text(sent.error()));
    }
    busy.command_accepted(!is_sort, Clock::now());
    return true;
}

}  // namespace kestrane::ui
