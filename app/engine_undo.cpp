// Undo: takes back the newest history entry. The entry leaves the history only when all it asks
// for has succeeded, so the next Undo goes on where a failed one stopped.
#include <algorithm>
#include <set>

#include "app/catalog.hpp"
#include "app/engine_state.hpp"
#include "app/translation.hpp"
#include "platform/files.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

struct BatchUndo {
    std::vector<std::string> notes;
    std::optional<std::string> conflict;  // set when a file could not be moved back
};

// Moves the batch's journal back, newest first. A file no longer in the sorting folder (the user
// emptied it) is no conflict: its entry is dropped with a note. Any other failure keeps the
// entry and stops.
BatchUndo move_journal_back(SortBatch& batch) {
    BatchUndo result;
    batch.restored_files.reserve(batch.restored_files.size() + batch.journal.size());
    while (!batch.journal.empty()) {
        const JournalEntry& entry = batch.journal.back();
        auto moved = platform::move_no_replace(entry.target, entry.source);
        if (moved) {
            batch.restored_files.push_back(entry.source);
            batch.journal.pop_back();
            continue;
        }
        auto still_there = platform::link_status(entry.target);
        if (!still_there && still_there.error().is_not_found()) {
            result.notes.push_back(translate_with_args(
                "{file} was no longer in the sorting folder, so it was not moved back.",
                {{"file", display_path(entry.target)}}));
            batch.journal.pop_back();
            continue;
        }
        result.conflict = translate_with_args(
            "Cannot restore {file}: {error}. Resolve the conflict and retry Undo.",
            {{"file", display_path(entry.source)}, {"error", moved.error().text()}});
        return result;
    }
    return result;
}

FolderEntry entry_for(const fs::path& path) {
    auto status = platform::file_status(path);
    if (!status) {
        return FolderEntry{path, 0, 0};
    }
    return FolderEntry{path, status->size, status->modified.whole_seconds_since_1970()};
}

// Puts the photos whose files came back into the current list, whatever folder is open now.
void bring_back(Engine& engine, const std::vector<fs::path>& restored) {
    std::vector<FolderEntry> entries;
    entries.reserve(restored.size());
    for (const fs::path& path : restored) {
        entries.push_back(entry_for(path));
    }
    std::set<std::uint64_t> present;
    for (const Photo& photo : engine.photos) {
        present.insert(photo.id);
    }
    std::vector<Photo> returning;
    for (Photo& photo : group_into_photos(entries)) {
        photo.id = photo_id_for_path(engine.ids, photo.main_file(), engine.photo_states);
        if (present.contains(photo.id)) {
            continue;
        }
        engine.photo_states.try_emplace(photo.id, PhotoState{photo.id, 0, 0});
        present.insert(photo.id);
        returning.push_back(std::move(photo));
    }
    measure_photo_infos(engine, returning);
    engine.photos.insert(engine.photos.end(), std::make_move_iterator(returning.begin()),
                         std::make_move_iterator(returning.end()));
    sort_in_base_order(engine.photos, engine.sort_times);
}

std::optional<std::string> undo_top_entry(Engine& engine) {
    if (engine.history.empty()) {
        return translate_with_args("Nothing to undo", {});
    }
    HistoryEntry& entry = engine.history.back();
    if (entry.turned_file) {
        TurnUndo undone = undo_turn(engine, entry);
        if (undone.entry_done) {
            engine.history.pop_back();
        }
        return undone.message;
    }
    std::vector<fs::path> restored;
    std::vector<std::string> notes;
    if (entry.undo_sort_batch && !engine.sort_batches.empty()) {
        SortBatch& batch = engine.sort_batches.back();
        BatchUndo undone = move_journal_back(batch);
        notes = std::move(undone.notes);
        if (undone.conflict) {
            engine.recovery_pending = true;
            notes.push_back(std::move(*undone.conflict));
            return join_lines(notes);
        }
        for (auto folder = batch.created_folders.rbegin(); folder != batch.created_folders.rend();
             ++folder) {
            (void)platform::remove_folder(*folder);  // one that still holds files stays
        }
        restored = std::move(batch.restored_files);
        engine.sort_batches.pop_back();
    }
    if (entry.restore_states && !engine.state_history.empty()) {
        for (const PhotoState& state : engine.state_history.back()) {
            engine.photo_states.insert_or_assign(state.id, state);
        }
        engine.state_history.pop_back();
    }
    engine.history.pop_back();
    engine.recovery_pending = false;
    if (!restored.empty()) {
        bring_back(engine, restored);
    }
    return join_lines(notes);
}

}  // namespace

std::optional<std::string> undo_last_step(Engine& engine) {
    // Whatever the outcome, no exact-copy search runs again before the next Open, so that
    // photos just brought back are not moved away again.
    engine.copy_search_armed = false;
    engine.copy_search_due = false;
    return undo_top_entry(engine);
}

}  // namespace kestrane
