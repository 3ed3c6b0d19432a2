// The displayed photo list: the newest snapshot put in the chosen order, with the photos of
// unconfirmed sorts left out, and the current photo kept by id across list changes. Pure
// functions over plain lists; UI thread (they hold no state of their own).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "app/order.hpp"
#include "app/photo.hpp"

namespace kestrane::ui {

// The list the grid and the viewer show, and the snapshot it was made from.
struct DisplayedPhotos {
    std::vector<Photo> photos;        // display order, pending sorts left out
    std::vector<std::uint8_t> turns;  // display-only quarter turns, parallel to `photos`
    std::vector<Photo> base_photos;   // the newest applied snapshot, engine's base order
    std::vector<std::uint8_t> base_turns;
    std::uint64_t current_index = 0;

    // The id of the current photo, when the index is inside the list.
    [[nodiscard]] std::optional<std::uint64_t> current_id() const;
};

// Leaves the photos whose ids are `hidden` out of the displayed list; the current photo stays
// current when it is still shown, else its index is kept and clamped. Whether anything was
// filtered (nothing happens for an empty set).
bool apply_pending_sorts(DisplayedPhotos& list, const std::set<std::uint64_t>& hidden);

// Rebuilds the displayed list from the base snapshot in `order`, then hides `hidden`. The
// current index is not moved to follow a photo: callers re-select it.
void apply_order(DisplayedPhotos& list, Order order, const std::set<std::uint64_t>& hidden);

// Makes the photo `id` current when it is displayed; the index is then clamped to the list.
void select_photo(DisplayedPhotos& list, std::optional<std::uint64_t> id);

// The indices, ascending, of displayed photos whose ids were not in `before`; none when
// `before` is empty (a first snapshot brings nothing "new").
[[nodiscard]] std::vector<std::uint64_t> new_photo_indices(std::span<const Photo> photos,
                                                           const std::set<std::uint64_t>& before);

// The ids of the displayed photos up to and including `index`, in display order.
[[nodiscard]] std::vector<std::uint64_t> ids_up_to(std::span<const Photo> photos,
                                                   std::uint64_t index);

// The ids of all photos, in order.
[[nodiscard]] std::set<std::uint64_t> id_set(std::span<const Photo> photos);

}  // namespace kestrane::ui
