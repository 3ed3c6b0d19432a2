// The Rotate command and the turn half of Undo: turns on disk through the rotation module,
// display-only turns in the photo states.
#include <algorithm>

#include "app/engine_state.hpp"
#include "app/file_kinds.hpp"
#include "app/rotation.hpp"
#include "app/translation.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// The file a turn writes: a photo's first JPEG (a RAW file with a JPEG companion has its JPEG
// turned), else its main file.
const fs::path& file_to_turn(const Photo& photo) {
    const auto jpeg = std::find_if(photo.files->begin(), photo.files->end(),
                                   [](const fs::path& file) { return is_jpeg_extension(file); });
    return jpeg != photo.files->end() ? *jpeg : photo.main_file();
}

// A quarter turn swaps the photo's sides. While the folder's photo-info batch is out, the
// value may still be the placeholder, not a measurement, so the file is measured as it is now.
void settle_aspect_ratio_after_turn(Engine& engine, Photo& photo) {
    if (engine.catalog_complete) {
        photo.aspect_ratio = 1.0F / photo.aspect_ratio;
        return;
    }
    std::vector<Photo> turned{photo};
    measure_photo_infos(engine, turned);
    photo = std::move(turned.front());
}

std::optional<std::string> turn_on_screen(Engine& engine, std::uint64_t id, bool right) {
    auto state = engine.photo_states.find(id);
    if (state == engine.photo_states.end()) {
        return std::string("Photo is unavailable");  // a state ordinary use never reaches
    }
    engine.state_history.push_back({state->second});
    state->second.turns = static_cast<std::uint8_t>((state->second.turns + (right ? 1 : 3)) % 4);
    engine.history.push_back(HistoryEntry{std::nullopt, false, true});
    return std::nullopt;
}

}  // namespace

HandlerOutcome rotate_photo(Engine& engine, const EngineCommand::Rotate& rotate) {
    if (engine.recovery_pending) {
        return {translate_with_args(recovery_first_text, {}), std::nullopt};
    }
    auto photo = std::find_if(engine.photos.begin(), engine.photos.end(),
                              [&](const Photo& candidate) { return candidate.id == rotate.id; });
    if (photo == engine.photos.end()) {
        return {translate_with_args("This photo is no longer available", {}), std::nullopt};
    }
    const fs::path file = file_to_turn(*photo);
    if (rotation_class(file) == RotationClass::DisplayOnly) {
        return {turn_on_screen(engine, rotate.id, rotate.right), std::nullopt};
    }
    if (engine.read_only) {
        return {translate_with_args(read_only_text, {}), std::nullopt};
    }
    auto done = rotate_file(file, rotate.right);
    if (!done) {
        return {translate_with_args("Could not turn the photo: {error}", {{"error", done.error()}}),
                std::nullopt};
    }
    // The file is turned even when a last step failed: the turn is recorded and shown.
    settle_aspect_ratio_after_turn(engine, *photo);
    engine.changed_files.push_back(file);
    engine.history.push_back(
        HistoryEntry{std::make_pair(file, std::move(done->undo)), false, false});
    if (done->problem) {
        return {translate_with_args("The photo was turned, but a last step failed: {error}",
                                    {{"error", *done->problem}}),
                std::nullopt};
    }
    return {};
}

TurnUndo undo_turn(Engine& engine, HistoryEntry& entry) {
    auto& [path, undo] = *entry.turned_file;
    const TurnBack back = turn_file_back(path, undo);
    const auto message = [&] {
        return translate_with_args("Could not turn the photo back: {error}",
                                   {{"error", back.error.value_or(std::string())}});
    };
    switch (back.outcome) {
        case TurnBack::Outcome::failed:
            return {false, message()};
        case TurnBack::Outcome::changed:
            // Nothing was written; the entry goes, so that the older ones stay reachable.
            return {true, message()};
        case TurnBack::Outcome::restored:
            break;
    }
    auto photo =
        std::find_if(engine.photos.begin(), engine.photos.end(),
                     [&](const Photo& candidate) { return file_to_turn(candidate) == path; });
    if (photo != engine.photos.end()) {
        settle_aspect_ratio_after_turn(engine, *photo);
    }
    engine.changed_files.push_back(path);
    return {true, back.error ? std::optional(message()) : std::nullopt};
}

}  // namespace kestrane
