// How a command leaves the UI for the engine: offered without waiting, under the busy rule.
// UI thread only.
#pragma once

#include <expected>
#include <string>

#include "app/channel.hpp"
#include "app/engine_messages.hpp"
#include "ui/busy_rule.hpp"

namespace kestrane::ui {

// Refused while busy (false, silently). Otherwise offered to the channel without waiting:
// accepted, it is counted by the busy rule (true); refused by a full or closed channel, the
// counters stay as they were and the error is the channel's text for the user.
[[nodiscard]] std::expected<bool, std::string> offer_command(BusyState& busy,
                                                             Sender<EngineCommand>& commands,
                                                             EngineCommand command);

}  // namespace kestrane::ui
