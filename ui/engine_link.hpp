// The UI's end of the engine: the command sender with the busy rule, and the update receiver
// drained once per frame. UI thread only; it never waits on the engine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/engine_messages.hpp"
#include "ui/busy_rule.hpp"

namespace kestrane::ui {

// What one frame took from the update channel.
struct DrainedUpdates {
    std::optional<EngineUpdate> newest;  // only the newest snapshot is applied
    // The files that any of them rewrote or removed: their images are outdated.
    std::vector<std::filesystem::path> forgotten;
};

class EngineLink {
  public:
    EngineLink() = default;
    EngineLink(Sender<EngineCommand> commands, Receiver<EngineUpdate> updates)
        : commands_(std::move(commands)), updates_(std::move(updates)) {}

    // Refused while busy (silently). Otherwise offered without waiting: accepted, it is counted
    // and clears the notice; refused by the channel, the notice says why.
    bool send_command(EngineCommand command, std::optional<std::string>& notice);

    // Sends the Sort and records its `PendingSort`; an empty list sends nothing.
    bool request_sort(std::vector<std::uint64_t> ids, bool reject,
                      std::optional<std::string>& notice);

    // The one request that neither waits for the busy rule nor makes the UI busy.
    bool send_exact_copies();

    // Takes every update that has arrived. When the engine has ended, nothing awaited will
    // ever be answered: the busy state is cleared and the notice says so, once.
    DrainedUpdates drain(std::optional<std::string>& notice);

    // The busy rule on the newest update of a frame.
    void apply(const EngineUpdate& update);

    // Closes the command channel: the engine ends after the command in hand.
    void close() { commands_.close(); }

    [[nodiscard]] const BusyState& busy() const { return busy_; }
    [[nodiscard]] bool engine_gone() const { return engine_gone_; }

  private:
    Sender<EngineCommand> commands_;
    Receiver<EngineUpdate> updates_;
    BusyState busy_;
    bool engine_gone_ = false;
};

}  // namespace kestrane::ui
