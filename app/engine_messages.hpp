// The two messages between the user interface and the engine thread. Commands are written by the
// user interface and owned by the engine once received; updates are written by the engine and
// owned by the user interface once sent. Plain values; any thread may hold them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/photo.hpp"

namespace kestrane {

// The sorting folder a Sort moves photos into.
enum class SortTarget : std::uint8_t { Keep = 0, Reject = 1 };

// `sorted_into` of an update that answers no Sort that moved photos.
inline constexpr std::uint8_t sorted_into_nothing = 2;

struct EngineCommand {
    struct Open {
        std::filesystem::path folder;  // as the user interface has it
    };
    struct Refresh {};
    struct FindExactCopies {};
    struct Sort {
        SortTarget target = SortTarget::Keep;
        std::vector<std::uint64_t> ids;  // in the order the user chose them
    };
    struct Rotate {
        bool right = true;  // a quarter turn clockwise
        std::uint64_t id = 0;
    };
    struct Undo {};

    std::variant<Open, Refresh, FindExactCopies, Sort, Rotate, Undo> value;
};

// One snapshot of the engine's state and the outcome of one event. Every command gets exactly
// one of these as its reply; `generation` says how many commands the engine has received.
struct EngineUpdate {
    std::vector<Photo> photos;                // current order; `files` shared with the engine
    std::vector<std::uint8_t> display_turns;  // one per photo, quarter turns clockwise
    std::vector<std::filesystem::path> changed_files;  // rewritten since the last reply
    std::optional<std::filesystem::path> folder_path;  // absent until a folder was opened
    std::optional<std::string> message;                // for the user, already in their language
    std::optional<std::vector<std::filesystem::path>> removed_paths;  // successful Refresh only
    std::uint64_t new_count = 0;                                      // successful Refresh only
    std::uint64_t gone_count = 0;                                     // successful Refresh only
    std::uint64_t undo_steps = 0;
    std::uint64_t generation = 0;
    bool copy_search_running = false;
    bool catalog_complete = true;
    bool listing = false;  // a partial snapshot while a folder is still being listed
    std::uint8_t sorted_into = sorted_into_nothing;  // SortTarget value of a Sort that moved
};

}  // namespace kestrane
