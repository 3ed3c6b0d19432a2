/*
 * Lays photos out in rows that fill the width, and answers questions about the result: which rows
 * are in view, which cell lies above or below, and where to scroll. `rebuild_layout_if_needed`
 * stores the width and target height in the layout, then `justified_rows` fills cells and rows
 * from them. The lookups rely on rows being contiguous and sorted from top to bottom. Scroll
 * positions are kept as a photo plus a fraction of its cell's height, so they can be found again
 * after the layout changes.
 */
#include "ui/layout.hpp"

#include <algorithm>
#include <cmath>

#include "app/catalog.hpp"
#include "app/resume.hpp"

namespace kestrane::ui {
namespace {

// A photo's displayed aspect: an odd quarter turn lays it on its side; a ratio that is not a
// finite positive number is laid out as the default.
float displayed_aspect(const Photo& photo, std::uint8_t turns) {
    float aspect = photo.aspect_ratio;
    if (turns % 2 == 1) {
        // Done before the check below, so a ratio of 0, which turns into infinity here, also ends
        // up as the default. A ratio of 1.5 becomes about 0.67.
        aspect = 1 / aspect;
    }
    if (!std::isfinite(aspect) || aspect <= 0) {
        return default_aspect_ratio;
    }
    return aspect;
}

// The row height at which `aspect_sum` fills `width` with `gaps` gaps; never NaN or infinite
// for a positive sum, which every aspect above guarantees.
float fill_height(float width, std::uint64_t gaps, float aspect_sum) {
    // The floor of 1 keeps the height positive when the gaps use up the width. Were a gap 10, a
    // width of 1020 with two gaps and a sum of 4 would give 250.
    return std::max(width - grid_gap * static_cast<float>(gaps), 1.0F) / aspect_sum;
}

// The end of the row that starts at `first`.
std::uint64_t row_end(std::span<const float> aspects, std::uint64_t first, float width,
                      float target) {
    const std::uint64_t n = aspects.size();
    float sum_before = 0;
    // `first` must be below the number of photos, because `aspects[end]` is read before the end is
    // tested.
    for (std::uint64_t end = first;; ++end) {
        const std::uint64_t gaps = end - first;
        // The gaps alone would use up the width, so the row closes before this photo. A row still
        // gets at least one photo, which keeps the caller's loop moving.
        if (end > first && width <= grid_gap * static_cast<float>(gaps)) {
            return end;
        }
        const float sum = sum_before + aspects[end];
        const float height = fill_height(width, gaps, sum);
        // Each added photo lowers the row, so this is the first time it drops to the target or
        // below. The row then ends with or without this photo, whichever height is closer. For a
        // target of 200, heights of 260 without and 170 with it keep the photo; 210 and 150 leave
        // it to the next row. A tie keeps it.
        if (height <= target) {
            if (end > first) {
                const float height_before =
                    (width - grid_gap * static_cast<float>(gaps - 1)) / sum_before;
                if (std::abs(height_before - target) < std::abs(height - target)) {
                    return end;
                }
            }
            return end + 1;
        }
        // The photos ran out with the row still taller than the target; the caller limits its
        // height.
        if (end + 1 == n) {
            return n;
        }
        sum_before = sum;
    }
}

float offset_in_cell(const CellRect& cell, float fraction) {
    return cell.min_y + std::clamp(fraction, 0.0F, 1.0F) * cell.height();
}

}  // namespace

void justified_rows(GridLayout& layout, std::span<const Photo> photos,
                    std::span<const std::uint8_t> turns) {
    layout.cells.clear();
    layout.rows.clear();
    layout.content_height = 0;
    // Photos beyond the shorter span get no cell, so an index into the photos must be checked
    // against the cells as well.
    const std::uint64_t n = std::min(photos.size(), turns.size());
    std::vector<float> aspects(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        aspects[i] = displayed_aspect(photos[i], turns[i]);
    }
    layout.cells.reserve(n);
    const float width = layout.width;
    const float target = layout.target_height;
    for (std::uint64_t first = 0; first < n;) {
        const std::uint64_t end = row_end(aspects, first, width, target);
        float sum = 0;
        for (std::uint64_t i = first; i < end; ++i) {
            sum += aspects[i];
        }
        float height = fill_height(width, end - first - 1, sum);
        // A single square photo in a width of 1000 would be 1000 high; with a target of 200 it
        // becomes 200 by 200 and the rest of the row stays empty.
        if (end == n && height > target) {
            height = target;  // the last row never grows taller than the target
        }
        const float top = layout.content_height;
        float x = 0;
        for (std::uint64_t i = first; i < end; ++i) {
            const float cell_width = aspects[i] * height;
            layout.cells.push_back(CellRect{x, top, x + cell_width, top + height});
            x += cell_width + grid_gap;
        }
        layout.rows.push_back(RowSpan{first, end});
        layout.content_height += height + grid_gap;
        first = end;
    }
    // Takes off the gap added after the last row; with no rows the result would be negative, hence
    // the floor of 0.
    layout.content_height = std::max(layout.content_height - grid_gap, 0.0F);
}

float gallery_row_width(float available_width) {
    const float width = available_width - gallery_scroll_bar_width;
    return width > 1 ? width : 1.0F;  // also for a NaN width
}

float target_row_height(float thumbnail_size) {
    if (!std::isfinite(thumbnail_size)) {
        thumbnail_size = default_thumbnail_size;
    }
    return thumbnail_size * row_height_per_thumbnail_size;
}

bool rebuild_layout_if_needed(GridLayout& layout, std::span<const Photo> photos,
                              std::span<const std::uint8_t> turns, float width, float target) {
    // Written as "not equal" so that a NaN on either side counts as a change.
    const bool same_width = width == layout.width;
    const bool same_target = target == layout.target_height;
    if (!layout.dirty && same_width && same_target) {
        return false;
    }
    layout.width = width;
    // A non-finite target would make every height comparison false or every row one photo.
    if (!std::isfinite(target)) {
        target = target_row_height(default_thumbnail_size);
    }
    layout.target_height = std::max(target, 1.0F);
    layout.dirty = false;
    justified_rows(layout, photos, turns);
    return true;
}

// Answers a half-open range of row indexes by two binary searches. The first cell stands for its
// row because all cells of a row share top and bottom. Rows that just touch `y0` or `y1` are
// included. For rows at 0 to 100 and 110 to 210, asking for 105 alone gives {1, 1}: an empty range
// whose start names the next row.
std::pair<std::uint64_t, std::uint64_t> rows_in_range(const GridLayout& layout, float y0,
                                                      float y1) {
    const auto& rows = layout.rows;
    const auto& cells = layout.cells;
    const auto start = std::partition_point(
        rows.begin(), rows.end(), [&](const RowSpan& row) { return cells[row.first].max_y < y0; });
    const auto end = std::partition_point(
        rows.begin(), rows.end(), [&](const RowSpan& row) { return cells[row.first].min_y <= y1; });
    // With `y1` above `y0` the end could fall before the start; this makes the range empty instead
    // of reversed.
    return {static_cast<std::uint64_t>(start - rows.begin()),
            static_cast<std::uint64_t>(std::max(end, start) - rows.begin())};
}

std::uint64_t row_neighbour(const GridLayout& layout, std::uint64_t index, bool down) {
    // A dirty layout may no longer match the photos, so the selection stays where it is.
    if (index >= layout.cells.size() || layout.dirty) {
        return index;
    }
    const auto& rows = layout.rows;
    // The index's row is the first one that ends after it.
    const auto row = static_cast<std::uint64_t>(
        std::partition_point(rows.begin(), rows.end(),
                             [&](const RowSpan& span) { return span.end <= index; }) -
        rows.begin());
    std::uint64_t target_row = 0;
    if (down) {
        if (row + 1 >= rows.size()) {
            return index;
        }
        target_row = row + 1;
    } else {
        // Going up from the top row searches that same row, where the nearest centre is normally
        // the cell's own, so the index stays.
        target_row = row == 0 ? 0 : row - 1;
    }
    const RowSpan span = rows[target_row];
    if (span.end <= span.first) {
        return index;
    }
    if (span.end - span.first == 1) {
        return span.first;
    }
    const auto centre = [&](std::uint64_t i) {
        return (layout.cells[i].min_x + layout.cells[i].max_x) / 2;
    };
    const float from = centre(index);
    std::uint64_t best = span.first;
    for (std::uint64_t i = span.first + 1; i < span.end; ++i) {
        // The strict comparison gives a tie to the cell further left.
        if (std::abs(centre(i) - from) < std::abs(centre(best) - from)) {
            best = i;
        }
    }
    return best;
}

std::optional<ScrollAnchor> anchor_of_offset(const GridLayout& layout,
                                             std::span<const Photo> photos, float y) {
    // An offset in the gap between rows picks the row below it, and the clamp then makes its
    // fraction 0. An offset past the last row gives no anchor.
    const std::uint64_t row = rows_in_range(layout, y, y).first;
    if (row >= layout.rows.size()) {
        return std::nullopt;
    }
    const std::uint64_t cell = layout.rows[row].first;
    if (cell >= layout.cells.size() || cell >= photos.size()) {
        return std::nullopt;
    }
    const CellRect& rect = layout.cells[cell];
    float fraction = (y - rect.min_y) / rect.height();
    // A zero-height row gives 0 / 0: the view's top is then at the row itself.
    fraction = std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 1.0F);
    return ScrollAnchor{photos[cell].id, fraction};
}

std::optional<float> choose_scroll_offset(const ScrollRuleInput& input, ScrollRuleState state) {
    // Both requests are taken out of the state at entry, so each counts for one call even when
    // another rule wins or its photo is not found.
    const std::optional<ScrollAnchor> refresh_anchor = std::exchange(state.refresh_anchor, {});
    const std::optional<Resume> resume_target = std::exchange(state.resume_target, {});
    const auto& cells = input.layout.cells;
    std::optional<float> offset;
    const auto resume_at = [&](const Resume& resume) -> std::optional<std::uint64_t> {
        if (!input.folder) {
            return std::nullopt;
        }
        const auto [applies, index] = find_resume_index(resume, *input.folder, input.photos);
        return applies ? std::optional<std::uint64_t>(index) : std::nullopt;
    };
    if (!resume_target) {
        // Waits until the work is done, then runs once: the flag is cleared even if the saved
        // position does not apply, and the view starts at the top.
        if (state.resume_pending && !input.busy) {
            offset = 0.0F;
            if (input.saved_resume) {
                if (const auto index = resume_at(*input.saved_resume)) {
                    state.current_index = *index;
                    if (*index < cells.size()) {
                        offset = offset_in_cell(cells[*index], input.saved_resume->fraction);
                    }
                }
            }
            state.resume_pending = false;
        } else if (refresh_anchor) {
            // Searched by id because the photo's index may have changed; if it is gone, this rule
            // sets no offset.
            const auto found = std::find_if(
                input.photos.begin(), input.photos.end(),
                [&](const Photo& photo) { return photo.id == refresh_anchor->photo_id; });
            const auto index = static_cast<std::uint64_t>(found - input.photos.begin());
            if (found != input.photos.end() && index < cells.size()) {
                offset = offset_in_cell(cells[index], refresh_anchor->fraction);
            }
        }
    } else if (const auto index = resume_at(*resume_target); index && *index < cells.size()) {
        state.current_index = *index;
        offset = offset_in_cell(cells[*index], resume_target->fraction);
    }
    // Comes after the resume rules because they may just have set `current_index`; it replaces
    // their offset, and the benchmark target replaces every other.
    if (input.scroll_to_current) {
        offset = state.current_index < cells.size() ? cells[state.current_index].min_y : 0.0F;
    }
    if (input.benchmark_target) {
        offset = *input.benchmark_target;
    }
    return offset;
}

bool update_restores_resume(bool update_complete, bool shown_complete, bool same_folder,
                            bool navigated_since_open) {
    return update_complete && !shown_complete && same_folder && !navigated_since_open;
}

std::optional<Resume> tracked_resume(const GridLayout& layout, std::span<const Photo> photos,
                                     const std::filesystem::path& folder,
                                     const std::optional<Resume>& stored, float view_top) {
    const std::uint64_t row = rows_in_range(layout, view_top, view_top).first;
    if (row >= layout.rows.size()) {
        return std::nullopt;
    }
    const std::uint64_t cell = layout.rows[row].first;
    if (cell >= photos.size() || cell >= layout.cells.size()) {
        return std::nullopt;
    }
    const CellRect& rect = layout.cells[cell];
    float fraction = (view_top - rect.min_y) / rect.height();
    fraction = std::isnan(fraction) ? 0.0F : std::clamp(fraction, 0.0F, 1.0F);
    const auto& file = display_file(*photos[cell].files, false);
    // An unchanged position also answers nothing, so the caller gets a value only when there is
    // something new to store. Exact float comparison works because the same view and layout
    // compute the same fraction.
    if (stored && stored->index == cell && stored->fraction == fraction &&
        is_same_path(stored->folder, folder) && is_same_path(stored->photo, file)) {
        return std::nullopt;
    }
    return Resume{folder, file, cell, fraction};
}

}  // namespace kestrane::ui
