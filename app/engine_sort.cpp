// Sorting photos into keep and rejected: the checks before a Sort, the verified moves with
// their journal, the rollback of a photo that failed, and the marks and history it leaves.
//
// A moved file is journaled by its identity (device and inode taken before the move) found at
// the target, so the journal knows where every moved file is whatever the system reported and
// whatever another program put at the old name meanwhile.
#include <algorithm>
#include <limits>
#include <set>

#include "app/engine_state.hpp"
#include "app/file_kinds.hpp"
#include "app/free_name.hpp"
#include "app/translation.hpp"
#include "platform/files.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using platform::FileStatus;
using platform::FolderHandle;
using platform::SysError;

constexpr std::uint32_t last_name_number = std::numeric_limits<std::uint32_t>::max() - 1;

std::string_view sorting_folder_name(SortTarget target) {
    return target == SortTarget::Keep ? "keep" : "rejected";
}

std::string could_not_move_text(const fs::path& file, std::string_view error) {
    return translate_with_args("Could not move {file}: {error}",
                               {{"file", display_path(file)}, {"error", error}});
}

std::string folder_error_text(const fs::path& folder, const SysError& error) {
    return display_path(folder) + ": " + error.text();
}

// The sorting folder of a photo's folder, created when missing. A link standing in its place is
// refused: photos never go wherever a link named keep or rejected points.
std::expected<FolderHandle, std::string> open_sorting_folder(const FolderHandle& parent,
                                                             SortTarget target, SortBatch& batch) {
    const fs::path name(sorting_folder_name(target));
    const fs::path folder = parent.path() / name;
    auto made = parent.make_folder(name);
    if (made) {
        batch.created_folders.push_back(folder);
    } else {
        auto existing = parent.entry_status(name);
        if (made.error().code != EEXIST || !existing ||
            existing->type != platform::FileType::directory) {
            return std::unexpected(folder_error_text(folder, made.error()));
        }
    }
    auto opened = parent.open_folder(name);
    if (!opened) {
        return std::unexpected(folder_error_text(folder, opened.error()));
    }
    return std::move(*opened);
}

// One number for all files of a photo: the first n whose candidates are all free. Only "does
// not exist" means free; a link, dangling or not, is taken, and any other error ends the Sort.
std::expected<std::vector<std::string>, std::string> choose_free_names(
    const FolderHandle& sorting_folder, const std::vector<fs::path>& files) {
    std::vector<std::string_view> file_names;
    for (const fs::path& file : files) {
        file_names.push_back(file_name_of(file.native()));
    }
    for (std::uint64_t n = 0; n <= last_name_number; ++n) {
        std::vector<std::string> candidates;
        bool all_free = true;
        for (std::string_view file_name : file_names) {
            auto candidate = candidate_name(file_name, static_cast<std::uint32_t>(n));
            if (!candidate) {
                return std::unexpected(candidate.error());
            }
            auto taken = sorting_folder.entry_status(*candidate);
            if (taken) {
                all_free = false;
                break;
            }
            if (!taken.error().is_not_found()) {
                return std::unexpected(
                    folder_error_text(sorting_folder.path() / *candidate, taken.error()));
            }
            candidates.push_back(std::move(*candidate));
        }
        if (all_free) {
            return candidates;
        }
    }
    return std::unexpected(translate_with_args("No free name in the sorting folder", {}));
}

// Whether the file that was moved now stands at the target: the same identity as before the
// move, whatever the move reported. Without an identity from before, only a move that reported
// success vouches for the file found at a name that was free.
bool arrived_at_target(const platform::SysResult<FileStatus>& at_target,
                       const std::optional<FileStatus>& before,
                       const platform::SysResult<void>& moved) {
    if (!at_target) {
        return false;
    }
    return before ? at_target->identity == before->identity : moved.has_value();
}

// Why a move counts as failed, if it does.
std::optional<std::string> move_failure(const FolderHandle& folder, const fs::path& name,
                                        const fs::path& target,
                                        const platform::SysResult<FileStatus>& at_target,
                                        const std::optional<FileStatus>& before,
                                        const platform::SysResult<void>& moved) {
    if (!moved) {
        return moved.error().text();
    }
    if (!at_target || (before && at_target->identity != before->identity)) {
        return translate_with_args("it did not reach the sorting folder", {});
    }
    if (!before || at_target->size == before->size) {
        // Another program may have put a new file at the old name; only the moved file itself
        // still being there counts.
        auto at_source = folder.entry_status(name);
        if (at_source && (!before || at_source->identity == before->identity)) {
            return translate_with_args("it is still in the folder after the move", {});
        }
        return std::nullopt;
    }
    return display_path(target) + " has " + std::to_string(at_target->size) + " bytes instead of " +
           std::to_string(before->size);
}

// Moves the journal entries from `start` on back, newest first; a move back that fails stops
// it and leaves that entry and the older ones journaled.
std::string roll_back_photo(std::vector<JournalEntry>& journal, std::size_t start,
                            std::string message) {
    while (journal.size() > start) {
        const JournalEntry& entry = journal.back();
        auto moved = platform::move_no_replace(entry.target, entry.source);
        if (!moved) {
            return message +
                   translate_with_args(
                       ". Recovery pending for {file}: {error}. Use Undo to retry.",
                       {{"file", display_path(entry.target)}, {"error", moved.error().text()}});
        }
        journal.pop_back();
    }
    return message;
}

struct MoveOutcome {
    std::vector<std::string> messages;  // at most the failure that stopped the Sort
};

// Moves every file of one photo; on a failure rolls the photo back and returns the text.
std::optional<std::string> move_photo(const Photo& photo, SortTarget target, SortBatch& batch) {
    if (!photo.files || photo.files->empty()) {
        return "Empty photo group";
    }
    const fs::path parent_path = photo.main_file().parent_path();
    if (parent_path.empty()) {
        return "Photo has no parent folder";
    }
    auto parent = FolderHandle::open(parent_path);
    if (!parent) {
        return folder_error_text(parent_path, parent.error());
    }
    auto sorting_folder = open_sorting_folder(*parent, target, batch);
    if (!sorting_folder) {
        return sorting_folder.error();
    }
    auto target_names = choose_free_names(*sorting_folder, *photo.files);
    if (!target_names) {
        return target_names.error();
    }
    const std::size_t start = batch.journal.size();
    for (std::size_t i = 0; i < photo.files->size(); ++i) {
        const fs::path& file = (*photo.files)[i];
        const fs::path name = file.filename();
        const std::string& target_name = (*target_names)[i];
        // Everything the journal needs is in place before the move, so that a file that moved
        // can always be recorded.
        JournalEntry entry{file, sorting_folder->path() / target_name};
        if (batch.journal.size() == batch.journal.capacity()) {
            batch.journal.reserve(std::max<std::size_t>(16, 2 * batch.journal.capacity()));
        }
        auto status = parent->entry_status(name);
        std::optional<FileStatus> before;
        if (status) {
            before = *status;
        }
        auto moved = parent->move_no_replace(name, *sorting_folder, target_name);
        auto at_target = sorting_folder->entry_status(target_name);
        if (arrived_at_target(at_target, before, moved)) {
            batch.journal.push_back(std::move(entry));  // room was made: cannot throw
        }
        if (auto failure = move_failure(*parent, name, sorting_folder->path() / target_name,
                                        at_target, before, moved)) {
            return roll_back_photo(batch.journal, start, could_not_move_text(file, *failure));
        }
    }
    return std::nullopt;
}

// Moves the photos in order into `batch`, stopping at the first that fails.
MoveOutcome move_photos(SortBatch& batch, const std::vector<Photo>& photos, SortTarget target) {
    MoveOutcome outcome;
    for (const Photo& photo : photos) {
        if (auto failure = move_photo(photo, target, batch)) {
            outcome.messages.push_back(std::move(*failure));
            break;  // the photos after a failure are not attempted
        }
        batch.moved_ids.push_back(photo.id);
    }
    return outcome;
}

std::optional<std::string> mark_photos_sorted(Engine& engine, const std::vector<std::uint64_t>& ids,
                                              SortTarget target) {
    if (std::set<std::uint64_t>(ids.begin(), ids.end()).size() != ids.size()) {
        return "Empty or repeated selection";
    }
    std::vector<PhotoState> before;
    for (std::uint64_t id : ids) {
        auto state = engine.photo_states.find(id);
        if (state == engine.photo_states.end() || state->second.sorted != 0) {
            return "Photo is unavailable";
        }
        before.push_back(state->second);
    }
    for (const PhotoState& state : before) {
        engine.photo_states[state.id].sorted = static_cast<std::uint8_t>(target) + 1;
    }
    engine.state_history.push_back(std::move(before));
    return std::nullopt;
}

void remove_created_folders(const std::vector<fs::path>& folders) {
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        (void)platform::remove_folder(*folder);  // a folder that is not empty stays
    }
}

// Drops the top batch, which journaled nothing, with the folders it created.
void drop_empty_batch(Engine& engine) {
    std::vector<fs::path> folders = std::move(engine.sort_batches.back().created_folders);
    engine.sort_batches.pop_back();
    remove_created_folders(folders);
}

// A Sort interrupted by an exception still leaves consistent records: a batch that journaled
// moves gets its history entry and recovery is set; an empty one is dropped.
void settle_interrupted_batch(Engine& engine) noexcept {
    if (!engine.sort_batches.back().journal.empty()) {
        engine.history.push_back(HistoryEntry{std::nullopt, true, false});  // room was made
        engine.recovery_pending = true;
        return;
    }
    try {
        drop_empty_batch(engine);
    } catch (...) {
        // the batch is gone; its folders stay, empty or holding files that are not the Sort's
    }
}

// Records a batch that journaled moves: its history entry first, so that whatever happens next
// the batch has it, then the marks of the photos that moved whole, which leave the list.
void record_batch(Engine& engine, SortTarget target, MoveOutcome& outcome) {
    engine.history.push_back(HistoryEntry{std::nullopt, true, false});  // room was made
    const SortBatch& batch = engine.sort_batches.back();
    if (batch.moved_ids.empty()) {
        return;
    }
    if (auto refused = mark_photos_sorted(engine, batch.moved_ids, target)) {
        // The moves stand; recovery makes the user take them back before sorting on.
        outcome.messages.push_back(std::move(*refused));
    } else {
        engine.history.back().restore_states = true;
    }
    const std::set<std::uint64_t> moved(batch.moved_ids.begin(), batch.moved_ids.end());
    std::erase_if(engine.photos, [&](const Photo& photo) { return moved.contains(photo.id); });
}

std::expected<std::vector<Photo>, std::string> collect_photos_by_id(
    const std::vector<Photo>& photos, const std::vector<std::uint64_t>& ids) {
    std::vector<Photo> collected;
    for (std::uint64_t id : ids) {
        auto found = std::find_if(photos.begin(), photos.end(),
                                  [id](const Photo& photo) { return photo.id == id; });
        if (found == photos.end()) {
            return std::unexpected(translate_with_args("This photo is no longer available", {}));
        }
        collected.push_back(*found);
    }
    return collected;
}

// Drops from the requested photos every file that is gone, and the photos left without any;
// returns the ids of those that vanished.
std::set<std::uint64_t> drop_vanished_files(std::vector<Photo>& photos,
                                            const std::set<std::uint64_t>& requested) {
    std::set<std::uint64_t> vanished;
    for (Photo& photo : photos) {
        if (!requested.contains(photo.id)) {
            continue;
        }
        std::vector<fs::path> present;
        for (const fs::path& file : *photo.files) {
            if (platform::link_status(file)) {
                present.push_back(file);
            }
        }
        if (present.empty()) {
            vanished.insert(photo.id);
        } else if (present.size() != photo.files->size()) {
            // A new list: the old one is shared with copies and never changes.
            photo.files = std::make_shared<const std::vector<fs::path>>(std::move(present));
        }
    }
    std::erase_if(photos, [&](const Photo& photo) { return vanished.contains(photo.id); });
    return vanished;
}

std::string vanished_text(std::size_t count) {
    return translate_count(count,
                           "That photo was removed by another program: it has left the grid.",
                           "{n} photos were removed by another program: they have left the grid.");
}

}  // namespace

std::optional<std::string> sort_photos(Engine& engine, const std::vector<std::uint64_t>& ids,
                                       SortTarget target) {
    engine.moved_count = 0;
    if (engine.recovery_pending) {
        return translate_with_args(recovery_first_text, {});
    }
    const std::set<std::uint64_t> requested(ids.begin(), ids.end());
    if (ids.empty() || requested.size() != ids.size()) {
        return translate_with_args("Nothing to sort", {});
    }
    if (engine.read_only) {
        return translate_with_args(read_only_text, {});
    }
    const std::set<std::uint64_t> vanished = drop_vanished_files(engine.photos, requested);
    if (!vanished.empty() && vanished.size() == requested.size()) {
        return vanished_text(vanished.size());
    }
    std::vector<std::uint64_t> remaining;
    for (std::uint64_t id : ids) {
        if (!vanished.contains(id)) {
            remaining.push_back(id);
        }
    }
    auto photos = collect_photos_by_id(engine.photos, remaining);
    if (!photos) {
        return photos.error();
    }
    for (std::uint64_t id : remaining) {
        auto state = engine.photo_states.find(id);
        if (state == engine.photo_states.end() || state->second.sorted != 0) {
            return translate_with_args("This photo is already sorted", {});
        }
    }

    // Room for the records is made before anything moves, so that once files have moved the
    // batch and its history entry can always be recorded together. The batch is on the stack
    // from the start, so an exception cannot take its journal away.
    engine.history.reserve(engine.history.size() + 1);
    engine.state_history.reserve(engine.state_history.size() + 1);
    engine.sort_batches.reserve(engine.sort_batches.size() + 1);
    engine.sort_batches.emplace_back();
    MoveOutcome outcome;
    try {
        outcome = move_photos(engine.sort_batches.back(), *photos, target);
    } catch (...) {
        settle_interrupted_batch(engine);
        throw;
    }
    engine.moved_count = engine.sort_batches.back().moved_ids.size();
    const bool batch_recorded = !engine.sort_batches.back().journal.empty();
    if (!batch_recorded) {
        drop_empty_batch(engine);
    } else {
        try {
            record_batch(engine, target, outcome);
        } catch (...) {
            engine.recovery_pending = true;
            throw;
        }
    }
    engine.recovery_pending = !outcome.messages.empty() && batch_recorded;
    if (!vanished.empty()) {
        outcome.messages.push_back(vanished_text(vanished.size()));
    }
    return join_lines(outcome.messages);
}

}  // namespace kestrane
