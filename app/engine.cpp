// [SECTION] texts, [SECTION] updates, [SECTION] command loop, [SECTION] background results
#include "app/engine.hpp"

#include <exception>
#include <memory>
#include <new>
#include <type_traits>

#include "app/engine_state.hpp"
#include "app/unicode.hpp"
#include "platform/thread.hpp"

namespace kestrane {

// [SECTION] texts

std::optional<std::string> join_lines(const std::vector<std::string>& texts) {
    if (texts.empty()) {
        return std::nullopt;
    }
    std::string text = texts.front();
    for (std::size_t i = 1; i < texts.size(); ++i) {
        text += "\n" + texts[i];
    }
    return text;
}

std::string display_path(const std::filesystem::path& path) {
    return to_valid_utf8(path.native());
}

// [SECTION] updates

std::vector<std::uint8_t> display_turns_of(const PhotoStates& states,
                                           const std::vector<Photo>& photos) {
    std::vector<std::uint8_t> turns;
    turns.reserve(photos.size());
    for (const Photo& photo : photos) {
        auto state = states.find(photo.id);
        turns.push_back(state == states.end() ? 0 : state->second.turns);
    }
    return turns;
}

EngineUpdate build_update(const Engine& engine, std::optional<std::string> message,
                          bool copy_search_running, bool catalog_complete,
                          std::uint64_t generation) {
    EngineUpdate update;
    update.photos = engine.photos;
    update.display_turns = display_turns_of(engine.photo_states, engine.photos);
    update.folder_path = engine.folder_path;
    update.message = std::move(message);
    update.undo_steps = engine.history.size();
    update.copy_search_running = copy_search_running;
    update.catalog_complete = catalog_complete;
    update.generation = generation;
    return update;
}

namespace {

// [SECTION] command loop

constexpr auto background_poll = std::chrono::milliseconds(15);

EngineClock steady_clock_or(EngineClock clock) {
    if (clock) {
        return clock;
    }
    return [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    };
}

struct Reply {
    HandlerOutcome outcome;
    std::optional<SortTarget> sort_target;  // set for a Sort
};

Reply dispatch(Engine& engine, EngineCommand& command, EngineStart& io) {
    return std::visit(
        [&](auto& variant) -> Reply {
            using Variant = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<Variant, EngineCommand::Open>) {
                return {open_folder(engine, variant.folder, io), std::nullopt};
            } else if constexpr (std::is_same_v<Variant, EngineCommand::Refresh>) {
                return {refresh_folder(engine), std::nullopt};
            } else if constexpr (std::is_same_v<Variant, EngineCommand::FindExactCopies>) {
                engine.copy_search_wanted = true;
                return {};
            } else if constexpr (std::is_same_v<Variant, EngineCommand::Sort>) {
                return {{sort_photos(engine, variant.ids, variant.target), std::nullopt},
                        variant.target};
            } else if constexpr (std::is_same_v<Variant, EngineCommand::Rotate>) {
                return {rotate_photo(engine, variant), std::nullopt};
            } else {
                return {{undo_last_step(engine), std::nullopt}, std::nullopt};
            }
        },
        command.value);
}

// Nothing escapes a handler: whatever it throws becomes the command's message and the engine
// goes on with the state the handler left.
Reply handle(Engine& engine, EngineCommand& command, EngineStart& io) {
    try {
        return dispatch(engine, command, io);
    } catch (const std::bad_alloc&) {
        return {{std::string("Out of memory"), std::nullopt}, std::nullopt};
    } catch (const std::exception& error) {
        return {{std::string(error.what()), std::nullopt}, std::nullopt};
    } catch (...) {
        return {{std::string("Unexpected failure"), std::nullopt}, std::nullopt};
    }
}

bool copy_search_running(const Engine& engine) {
    return engine.copy_result_awaited || engine.copy_search_due;
}

// Sends an update and wakes the user interface; false when the user interface is gone.
bool deliver(EngineStart& io, EngineUpdate update) {
    if (!io.updates.send(std::move(update))) {
        return false;
    }
    io.repaint();
    return true;
}

bool send_reply(Engine& engine, Reply reply, EngineStart& io) {
    if (engine.copy_search_wanted && engine.copy_search_armed && engine.catalog_complete) {
        engine.copy_search_due = true;
    }
    EngineUpdate update =
        build_update(engine, std::move(reply.outcome.message), copy_search_running(engine),
                     engine.catalog_complete, engine.generation);
    if (reply.outcome.refresh) {
        update.removed_paths = std::move(reply.outcome.refresh->removed_paths);
        update.new_count = reply.outcome.refresh->new_count;
        update.gone_count = reply.outcome.refresh->gone_count;
    }
    if (reply.sort_target && engine.moved_count != 0) {
        update.sorted_into = static_cast<std::uint8_t>(*reply.sort_target);
    }
    update.changed_files = std::move(engine.changed_files);
    engine.changed_files.clear();
    return deliver(io, std::move(update));
}

// [SECTION] background results

// Takes in the answer to the newest photo-info batch, if it has come; false when the update
// that reports it cannot be sent.
bool take_photo_infos(Engine& engine, EngineStart& io) {
    auto results = io.info_results.try_receive();
    if (!results || results->request_id != engine.last_request_id) {
        return true;  // nothing came, or it answers a folder replaced since
    }
    drop_superseded_infos(engine, results->infos);
    merge_photo_infos(engine.photos, engine.sort_times, std::move(results->infos));
    sort_in_base_order(engine.photos, engine.sort_times);
    engine.catalog_complete = true;
    if (engine.copy_search_wanted && engine.copy_search_armed) {
        engine.copy_search_due = true;
    }
    return deliver(io, build_update(engine, std::nullopt, copy_search_running(engine), true,
                                    engine.generation));
}

// The photo-info answer first, then the exact-copy result, then the offer of a search: a search
// that becomes due with the merged infos leaves in the same pass.
bool take_background_results(Engine& engine, EngineStart& io) {
    try {
        if (!take_photo_infos(engine, io)) {
            return false;
        }
        if (auto update = take_copy_result(engine, io.copy_results);
            update && !deliver(io, std::move(*update))) {
            return false;
        }
        offer_copy_search(engine, io.copy_requests);
        return true;
    } catch (...) {
        // An answer that cannot be taken in (out of memory) is dropped like a stale one; the
        // next Open asks again.
        return true;
    }
}

}  // namespace

void run_engine(EngineStart start) {
    start.clock = steady_clock_or(std::move(start.clock));
    Engine engine;
    for (;;) {
        std::optional<EngineCommand> command;
        if (engine.catalog_complete && !engine.copy_result_awaited) {
            command = start.commands.receive();
            if (!command) {
                return;  // every sender is gone
            }
        } else {
            auto received = start.commands.receive_for(background_poll);
            if (!received && received.error() == ReceiveError::closed) {
                return;
            }
            if (received) {
                command = std::move(*received);
            }
        }
        if (command) {
            ++engine.generation;
            Reply reply = handle(engine, *command, start);
            command.reset();  // the payload is freed once handled
            if (!send_reply(engine, std::move(reply), start)) {
                return;
            }
        }
        if (!take_background_results(engine, start)) {
            return;
        }
    }
}

platform::SysResult<void> start_engine_thread(EngineStart start) {
    auto boxed = std::make_shared<EngineStart>(std::move(start));
    return platform::start_detached_thread([boxed] { run_engine(std::move(*boxed)); });
}

}  // namespace kestrane
