/*
 * Turns a base snapshot into the list on screen and keeps one index pointing into it. apply_order
 * copies the snapshot in display order and hands the result to apply_pending_sorts, which drops
 * hidden photos. Both rebuild photos and turns side by side, so position i means the same photo in
 * each. The index is only a position, so after a reorder select_photo must run to find the wanted
 * id again.
 */
#include "ui/displayed_photos.hpp"

#include <algorithm>

namespace kestrane::ui {
namespace {

void clamp_current(DisplayedPhotos& list) {
    const std::uint64_t length = list.photos.size();
    // The empty case comes first because length - 1 would wrap around on an unsigned zero.
    list.current_index = length == 0 ? 0 : std::min(list.current_index, length - 1);
}

}  // namespace

std::optional<std::uint64_t> DisplayedPhotos::current_id() const {
    if (current_index < photos.size()) {
        return photos[current_index].id;
    }
    return std::nullopt;
}

// With ids 5, 6, 7, 8 and index 2, hiding 5 moves the index to 1, where 7 now sits. Hiding 7
// instead leaves it at 2, which now shows 8.
bool apply_pending_sorts(DisplayedPhotos& list, const std::set<std::uint64_t>& hidden) {
    if (hidden.empty()) {
        return false;
    }
    // Must be read before the loop, which moves the photos out of the old list.
    const std::optional<std::uint64_t> remembered = list.current_id();
    // Photos without a matching turn entry are dropped here, so both lists come out equally long.
    const std::size_t length = std::min(list.photos.size(), list.turns.size());
    std::vector<Photo> photos;
    std::vector<std::uint8_t> turns;
    photos.reserve(length);
    turns.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (!hidden.contains(list.photos[i].id)) {
            photos.push_back(std::move(list.photos[i]));
            turns.push_back(list.turns[i]);
        }
    }
    list.photos = std::move(photos);
    list.turns = std::move(turns);
    if (remembered && !list.photos.empty()) {
        select_photo(list, remembered);
    }
    clamp_current(list);
    return true;
}

void apply_order(DisplayedPhotos& list, Order order, const std::set<std::uint64_t>& hidden) {
    const std::vector<std::size_t> positions = compute_display_order(list.base_photos, order);
    std::vector<Photo> photos;
    std::vector<std::uint8_t> turns;
    photos.reserve(positions.size());
    turns.reserve(positions.size());
    for (const std::size_t position : positions) {
        // A snapshot with fewer turn bytes than photos shows the rest unturned.
        photos.push_back(list.base_photos[position]);
        turns.push_back(position < list.base_turns.size() ? list.base_turns[position] : 0);
    }
    list.photos = std::move(photos);
    list.turns = std::move(turns);
    // An empty hidden set returns before any clamping, so the index can lie past the end of a
    // shorter list until select_photo runs.
    apply_pending_sorts(list, hidden);
}

void select_photo(DisplayedPhotos& list, std::optional<std::uint64_t> id) {
    if (id) {
        const auto found = std::find_if(list.photos.begin(), list.photos.end(),
                                        [&](const Photo& photo) { return photo.id == *id; });
        if (found != list.photos.end()) {
            list.current_index = static_cast<std::uint64_t>(found - list.photos.begin());
        }
    }
    // Runs for a missing or unknown id too, so the old index is kept if it still fits.
    clamp_current(list);
}

std::vector<std::uint64_t> new_photo_indices(std::span<const Photo> photos,
                                             const std::set<std::uint64_t>& before) {
    std::vector<std::uint64_t> indices;
    if (before.empty()) {
        return indices;
    }
    for (std::uint64_t i = 0; i < photos.size(); ++i) {
        if (!before.contains(photos[i].id)) {
            indices.push_back(i);
        }
    }
    return indices;
}

std::vector<std::uint64_t> ids_up_to(std::span<const Photo> photos, std::uint64_t index) {
    std::vector<std::uint64_t> ids;
    // Index 2 yields three ids; an index past the end yields the whole list.
    for (std::uint64_t i = 0; i < photos.size() && i <= index; ++i) {
        ids.push_back(photos[i].id);
    }
    return ids;
}

std::set<std::uint64_t> id_set(std::span<const Photo> photos) {
    std::set<std::uint64_t> ids;
    for (const auto& photo : photos) {
        ids.insert(photo.id);
    }
    return ids;
}

}  // namespace kestrane::ui
