// The engine's undo records: one HistoryEntry per undoable step, what each Sort moved and what a
// turn written to a file leaves behind. Engine thread only; they live in memory until popped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "app/rotation.hpp"

namespace kestrane {

// One file that lies in a sorting folder because of a Sort.
struct JournalEntry {
    std::filesystem::path source;  // where it was, in the photo's folder
    std::filesystem::path target;  // where it is now, in the sorting folder
};

// What one Sort moved. The journal knows where every moved file is, in the order of the moves.
struct SortBatch {
    std::vector<JournalEntry> journal;
    std::vector<std::filesystem::path> created_folders;  // created by this Sort, in order
    std::vector<std::uint64_t> moved_ids;                // photos whose files all moved
    std::vector<std::filesystem::path> restored_files;   // sources that Undo has moved back
};

// One undoable step. An entry with `undo_sort_batch` belongs to the top SortBatch while it is
// the top entry; one with `restore_states` to the top list of the engine's state history.
struct HistoryEntry {
    std::optional<std::pair<std::filesystem::path, RotationUndo>> turned_file;
    bool undo_sort_batch = false;
    bool restore_states = false;
};

}  // namespace kestrane
