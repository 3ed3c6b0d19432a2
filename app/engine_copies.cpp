// The engine's side of the exact-copy search: when a request leaves, which answers are dropped,
// and how an answer that still fits the current list moves the copies into "rejected".
#include <algorithm>

#include "app/duplicates.hpp"
#include "app/engine_state.hpp"

namespace kestrane {
namespace {

// The files may have changed after the search's own re-check; any difference, or a file that
// can no longer be measured, means the answer no longer holds.
bool fingerprints_unchanged(const std::vector<FileFingerprint>& fingerprints) {
    return std::all_of(fingerprints.begin(), fingerprints.end(), [](const FileFingerprint& then) {
        auto now = file_fingerprint(then.path);
        return now && now->size == then.size && now->last_write_time == then.last_write_time;
    });
}

// What an answer that fits the current list comes to: the text to show, if any.
std::optional<std::string> apply_copy_result(Engine& engine, DuplicateSearchResult& result) {
    if (result.message) {
        return std::move(result.message);
    }
    if (!fingerprints_unchanged(result.fingerprints) || result.copy_ids.empty()) {
        return std::nullopt;  // silent: nothing moves
    }
    // The same path as a Sort command: one undoable step with all its checks and messages.
    return sort_photos(engine, result.copy_ids, SortTarget::Reject);
}

}  // namespace

std::optional<EngineUpdate> take_copy_result(Engine& engine,
                                             Receiver<DuplicateSearchResult>& results) {
    auto result = results.try_receive();
    if (!result) {
        return std::nullopt;
    }
    engine.copy_result_awaited = false;
    // Any command since the request left (even a refused one) may have changed the list the
    // answer speaks of; after an Undo the photos just brought back must stay.
    if (!engine.copy_search_armed || result->generation != engine.generation) {
        return std::nullopt;
    }
    std::optional<std::string> message = apply_copy_result(engine, *result);
    engine.copy_search_due = false;
    return build_update(engine, std::move(message), false, engine.catalog_complete,
                        engine.generation);
}

void offer_copy_search(Engine& engine, Sender<DuplicateSearchRequest>& requests) {
    if (!engine.copy_search_wanted || !engine.copy_search_due || !engine.copy_search_armed ||
        !engine.catalog_complete || engine.copy_result_awaited) {
        return;
    }
    // A slot still taken drops the request: the search stays due and is offered again after
    // the next command.
    if (requests.try_send(DuplicateSearchRequest{engine.photos, engine.generation})) {
        engine.copy_search_due = false;
        engine.copy_result_awaited = true;
    }
}

}  // namespace kestrane
