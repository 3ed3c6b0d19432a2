// The engine's state and the handlers of its commands, shared by the engine's source files.
// Engine thread only: nothing here is ever touched by another thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/engine.hpp"
#include "app/engine_history.hpp"
#include "app/engine_messages.hpp"
#include "app/photo.hpp"
#include "app/photo_ids.hpp"

namespace kestrane {

struct Engine {
    std::vector<Photo> photos;  // grouping order after an Open, base order once infos merged
    PhotoStates photo_states;
    std::vector<std::vector<PhotoState>> state_history;
    std::vector<SortBatch> sort_batches;
    std::vector<HistoryEntry> history;                 // its length is every update's `undo_steps`
    std::vector<std::filesystem::path> changed_files;  // rewritten, not yet reported
    std::optional<std::filesystem::path> folder_path;
    PhotoIds ids;
    SortTimes sort_times;
    std::uint64_t moved_count = 0;  // photos moved by the last Sort
    // A Sort failed after recording a batch, or an Undo failed to move a file back: Sort,
    // Rotate and Refresh wait until an Undo completes.
    bool recovery_pending = false;
    bool read_only = false;
    std::uint64_t generation = 0;  // commands received
    std::uint64_t last_request_id = 0;
    bool catalog_complete = true;
    // Main files whose photo infos the engine measured itself after the newest batch left
    // (a turn, a Refresh, an Undo): the batch's older answer for them is stale.
    std::set<std::filesystem::path> measured_since_batch;
    bool copy_search_wanted = false;
    bool copy_search_armed = false;
    bool copy_search_due = false;
    bool copy_result_awaited = false;
};

// What a successful Refresh leaves for its reply.
struct RefreshReport {
    std::vector<std::filesystem::path> removed_paths;
    std::uint64_t new_count = 0;
    std::uint64_t gone_count = 0;
};

struct HandlerOutcome {
    std::optional<std::string> message;
    std::optional<RefreshReport> refresh;
};

// An update with the engine's whole state and the given values; callers set the rest.
[[nodiscard]] EngineUpdate build_update(const Engine& engine, std::optional<std::string> message,
                                        bool copy_search_running, bool catalog_complete,
                                        std::uint64_t generation);

// The display-only quarter turns of each photo, 0 for one without a state.
[[nodiscard]] std::vector<std::uint8_t> display_turns_of(const PhotoStates& states,
                                                         const std::vector<Photo>& photos);

// --- handlers (each leaves the state as its command requires and never throws) ---

HandlerOutcome open_folder(Engine& engine, const std::filesystem::path& folder, EngineStart& io);
HandlerOutcome refresh_folder(Engine& engine);
[[nodiscard]] std::optional<std::string> sort_photos(Engine& engine,
                                                     const std::vector<std::uint64_t>& ids,
                                                     SortTarget target);
[[nodiscard]] std::optional<std::string> undo_last_step(Engine& engine);
HandlerOutcome rotate_photo(Engine& engine, const EngineCommand::Rotate& rotate);

// What taking back a turn written to a file came to: whether its history entry is done with
// (restored, or dropped because the file changed since), and the message for the reply.
struct TurnUndo {
    bool entry_done = false;
    std::optional<std::string> message;
};
[[nodiscard]] TurnUndo undo_turn(Engine& engine, HistoryEntry& entry);

// --- photo infos measured on the engine thread ---

// Measures the photos now and merges the values into them and the sort times. While a batch is
// outstanding their main files are remembered, so that its older answer leaves them alone.
void measure_photo_infos(Engine& engine, std::vector<Photo>& photos);
// Removes from a batch's answer the photos measured since the batch left.
void drop_superseded_infos(Engine& engine, std::vector<PhotoInfo>& infos);

// --- the exact-copy search ---

// Takes in the search's answer if one has come. Returns the update that reports it when it
// still answers the current list (the copies are then sorted into "rejected"); none when
// nothing came or the answer was dropped as stale.
[[nodiscard]] std::optional<EngineUpdate> take_copy_result(
    Engine& engine, Receiver<DuplicateSearchResult>& results);
// Hands the search a request on the current list when one is due; never waits.
void offer_copy_search(Engine& engine, Sender<DuplicateSearchRequest>& requests);

// --- texts ---

// The texts one per line, none when there are none.
[[nodiscard]] std::optional<std::string> join_lines(const std::vector<std::string>& texts);
// A path as shown in texts: its bytes as valid UTF-8.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

inline constexpr std::string_view recovery_first_text = "Finish the recovery with Undo first.";
inline constexpr std::string_view read_only_text =
    "This folder is read-only (locked card, disc or protected drive): its photos can be viewed, "
    "not sorted.";

}  // namespace kestrane
