// Opening and refreshing a folder: the listing with its partial snapshots, ids, the read-only
// test and the hand-off of the photo-info batch.
#include <expected>
#include <map>

#include "app/catalog.hpp"
#include "app/engine_state.hpp"
#include "app/file_kinds.hpp"
#include "app/translation.hpp"
#include "platform/files.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counted from just before the folder is opened, so a listing that ends sooner sends no partial
// snapshot at all.
constexpr std::chrono::nanoseconds first_snapshot_after = 40ms;
constexpr std::chrono::nanoseconds snapshot_interval = 250ms;

// Why a listing failed: it could not start, or an entry could not be read.
struct ListingFailure {
    // False when the folder itself could not be opened, true once an entry failed to be read;
    // `listing_failure_text` picks its wording by this.
    bool started = false;
    platform::SysError error;
};

using SnapshotSink = std::function<void(const std::vector<FolderEntry>&)>;

// The photo files of a folder; with a sink, calls it with everything listed so far right after
// a photo file was listed once the next snapshot is due (the clock is read only then).
std::expected<std::vector<FolderEntry>, ListingFailure> list_folder(const fs::path& folder,
                                                                    const EngineClock& clock,
                                                                    const SnapshotSink& sink) {
    // Without a sink the clock is never called, so a caller that passes no sink may pass an empty
    // clock too.
    const auto start = sink ? clock() : std::chrono::nanoseconds(0);
    auto due = first_snapshot_after;
    auto listing = platform::FolderListing::open(folder);
    if (!listing) {
        return std::unexpected(ListingFailure{false, listing.error()});
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        auto next = listing->next();
        if (!next) {
            return std::unexpected(ListingFailure{true, next.error()});
        }
        // A failed `next` is a read error, while a successful one holding no entry is the end of
        // the folder.
        if (!*next) {
            return entries;
        }
        fs::path path = folder / (*next)->name;
        if (!is_photo_file(path)) {
            continue;
        }
        const platform::FileStatus& status = (*next)->status;
        entries.push_back(
            FolderEntry{std::move(path), status.size, status.modified.whole_seconds_since_1970()});
        if (sink && clock() - start >= due) {
            sink(entries);
            // The clock is read again after the sink, so the time spent sending does not shorten
            // the pause. A snapshot begun at 45 ms that takes 5 ms makes the next one due at 300
            // ms.
            due = clock() - start + snapshot_interval;
        }
    }
}

std::string cannot_open_text(const fs::path& folder, const platform::SysError& error) {
    return translate_with_args("Cannot open {folder}: {error}",
                               {{"folder", display_path(folder)}, {"error", error.text()}});
}

std::string listing_failure_text(const fs::path& folder, const ListingFailure& failure) {
    // An entry that cannot be read is reported as the system words it.
    return failure.started ? failure.error.text() : cannot_open_text(folder, failure.error);
}

// With `add_states`, a photo without a state gets a blank one; `try_emplace` leaves an existing
// state alone, so turns and sorted marks survive a Refresh. Snapshots pass false, so a listing
// that fails later leaves no states behind.
void give_ids(Engine& engine, std::vector<Photo>& photos, bool add_states) {
    for (Photo& photo : photos) {
        photo.id = photo_id_for_path(engine.ids, photo.main_file(), engine.photo_states);
        if (add_states) {
            engine.photo_states.try_emplace(photo.id, PhotoState{photo.id, 0, 0});
        }
    }
}

// Only the update carries the new folder and its photos. The engine keeps its previous folder and
// list until the listing has succeeded.
void send_snapshot(Engine& engine, EngineStart& io, const fs::path& folder,
                   const std::vector<FolderEntry>& entries) {
    std::vector<Photo> photos = group_into_photos(entries);
    give_ids(engine, photos, false);
    EngineUpdate update;
    // The turns must be read before `photos` is moved into the update on the next line.
    update.display_turns = display_turns_of(engine.photo_states, photos);
    update.photos = std::move(photos);
    update.folder_path = folder;
    update.undo_steps = engine.history.size();
    update.generation = engine.generation;
    update.listing = true;
    update.catalog_complete = false;
    if (io.updates.send(std::move(update))) {  // a snapshot that cannot be sent is no loss
        io.repaint();
    }
}

// Compares the paths themselves, in order, rather than the shared pointers.
bool same_files(const Photo& a, const Photo& b) {
    return *a.files == *b.files;
}

}  // namespace

// Every failure returns before the engine's folder, photos or sort times are replaced, so the
// folder that was open stays open.
HandlerOutcome open_folder(Engine& engine, const fs::path& folder, EngineStart& io) {
    auto resolved = platform::final_path(folder);
    if (!resolved) {
        return {cannot_open_text(folder, resolved.error()), std::nullopt};
    }
    auto entries = list_folder(*resolved, io.clock, [&](const std::vector<FolderEntry>& so_far) {
        send_snapshot(engine, io, *resolved, so_far);
    });
    if (!entries) {
        return {listing_failure_text(*resolved, entries.error()), std::nullopt};
    }
    std::vector<Photo> photos = group_into_photos(*entries);
    // A volume whose state cannot be told counts as writable.
    const bool read_only = platform::is_read_only_volume(*resolved).value_or(false);
    give_ids(engine, photos, true);
    engine.read_only = read_only;
    engine.folder_path = std::move(*resolved);
    engine.photos = std::move(photos);
    engine.sort_times.clear();

    // The new number goes out with the batch and identifies its answer. The files noted in
    // `measured_since_batch` belonged to the previous batch, so they are forgotten here.
    ++engine.last_request_id;
    engine.measured_since_batch.clear();
    (void)io.info_requests.send(PhotoInfoBatch{engine.photos, engine.last_request_id});
    engine.catalog_complete = false;
    engine.copy_search_wanted = false;
    engine.copy_search_due = false;
    // Copies are moved into a sorting folder, which a read-only volume does not allow, so the
    // search stays disarmed there.
    engine.copy_search_armed = !engine.read_only;
    if (engine.read_only) {
        // The folder is open at this point; the text is a notice, not a failure.
        return {translate_with_args(read_only_text, {}), std::nullopt};
    }
    return {};
}

// Matches the new listing to the current photos by id. Unchanged photos keep their measured
// values, and only new or changed ones are measured again. A failed listing leaves the current
// list as it was.
HandlerOutcome refresh_folder(Engine& engine) {
    if (engine.recovery_pending) {
        return {translate_with_args(recovery_first_text, {}), std::nullopt};
    }
    if (!engine.folder_path) {
        return {translate_with_args("No folder is open", {}), std::nullopt};
    }
    auto entries = list_folder(*engine.folder_path, {}, {});
    if (!entries) {
        return {listing_failure_text(*engine.folder_path, entries.error()), std::nullopt};
    }
    std::vector<Photo> listed = group_into_photos(*entries);
    give_ids(engine, listed, true);

    // The pointers lead into `engine.photos`, which must not change until the comparison is over.
    std::map<std::uint64_t, const Photo*> previous;
    for (const Photo& photo : engine.photos) {
        previous.insert_or_assign(photo.id, &photo);
    }
    RefreshReport report;
    std::vector<Photo> kept;
    std::vector<Photo> to_refresh;
    for (Photo& photo : listed) {
        auto found = previous.find(photo.id);
        if (found == previous.end()) {
            ++report.new_count;
            to_refresh.push_back(std::move(photo));
            continue;
        }
        const Photo& before = *found->second;
        // `before` refers to the photo, not to the map node, so it outlives this erase. What is
        // left in the map after the loop are the photos that are gone. With 1, 2, 3 before and 2,
        // a larger 3 and 4 now, one is new, one is gone, and 3 and 4 are measured.
        previous.erase(found);
        if (same_files(photo, before) && photo.total_size == before.total_size &&
            photo.modified == before.modified) {
            photo.capture_time = before.capture_time;
            photo.aspect_ratio = before.aspect_ratio;
            kept.push_back(std::move(photo));
        } else {
            to_refresh.push_back(std::move(photo));
        }
    }
    report.gone_count = previous.size();
    // Collects the files of new and changed photos; photos that are gone are only counted. This
    // has to run before `to_refresh` is moved from.
    for (const Photo& photo : to_refresh) {
        report.removed_paths.insert(report.removed_paths.end(), photo.files->begin(),
                                    photo.files->end());
    }
    // Measuring also updates `sort_times`, which the sort below reads, so it has to come first.
    measure_photo_infos(engine, to_refresh);
    kept.insert(kept.end(), std::make_move_iterator(to_refresh.begin()),
                std::make_move_iterator(to_refresh.end()));
    sort_in_base_order(kept, engine.sort_times);
    engine.photos = std::move(kept);
    return {std::nullopt, std::move(report)};
}

}  // namespace kestrane
