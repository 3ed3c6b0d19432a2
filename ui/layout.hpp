// Justified rows of the displayed photos, the rows that meet a vertical range, moving between
// rows, and the rule that chooses the gallery's scroll offset across snapshots. Pure functions
// and plain records, used on the UI thread; no toolkit call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/photo.hpp"
#include "app/settings.hpp"

namespace kestrane::ui {

// Space between the cells of a row and between rows, in points.
inline constexpr float grid_gap = 6;
// The scroll bar of the gallery takes 6 + 8 + 0 points beside the rows.
inline constexpr float gallery_scroll_bar_width = 14;
// The target row height as a share of the thumbnail size.
inline constexpr float row_height_per_thumbnail_size = 0.6666667F;
inline constexpr float default_thumbnail_size = 190;

// A cell in content coordinates: origin at the top-left corner of the scrolled content.
struct CellRect {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;

    [[nodiscard]] float width() const { return max_x - min_x; }
    [[nodiscard]] float height() const { return max_y - min_y; }
    bool operator==(const CellRect&) const = default;
};

// Cell indices [first, end) of one row.
struct RowSpan {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool operator==(const RowSpan&) const = default;
};

struct GridLayout {
    std::vector<CellRect> cells;  // one per displayed photo, display order
    std::vector<RowSpan> rows;    // top to bottom, each with at least one cell
    float content_height = 0;     // all rows and the gaps between them
    float width = 0;              // the width the rows were justified to
    float target_height = 1;      // target row height of the last build, at least 1
    bool dirty = false;           // the displayed list changed since the last build
};

// The photo at the top of the view and how far the view's top lies inside its row (0 to 1).
struct ScrollAnchor {
    std::uint64_t photo_id = 0;
    float fraction = 0;
    bool operator==(const ScrollAnchor&) const = default;
};

// Rebuilds the cells, rows and content height for `width` and the layout's `target_height`.
void justified_rows(GridLayout& layout, std::span<const Photo> photos,
                    std::span<const std::uint8_t> turns);

// The width the rows are justified to inside a gallery `available_width` wide.
[[nodiscard]] float gallery_row_width(float available_width);
// The target row height for a thumbnail size (the default size's for a non-finite one).
[[nodiscard]] float target_row_height(float thumbnail_size);

// Rebuilds the layout when it is dirty or its width or target changed (NaN counts as changed).
// Whether it was rebuilt.
bool rebuild_layout_if_needed(GridLayout& layout, std::span<const Photo> photos,
                              std::span<const std::uint8_t> turns, float width, float target);

// The half-open range of rows whose vertical extent meets [y0, y1]; (0, 0) without rows.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> rows_in_range(const GridLayout& layout,
                                                                    float y0, float y1);

// The cell of the next (down) or previous row nearest below or above `index`; `index` itself
// at the first or last row, outside the cells, or while the layout is dirty.
[[nodiscard]] std::uint64_t row_neighbour(const GridLayout& layout, std::uint64_t index, bool down);

// The anchor of the scroll offset `y`: the first photo of the row at the top of the view.
[[nodiscard]] std::optional<ScrollAnchor> anchor_of_offset(const GridLayout& layout,
                                                           std::span<const Photo> photos, float y);

// What the scroll offset rule reads and the state it consumes, for one gallery frame.
struct ScrollRuleInput {
    const GridLayout& layout;
    const std::vector<Photo>& photos;
    const std::optional<std::filesystem::path>& folder;
    const std::optional<Resume>& saved_resume;  // the settings' resume point
    bool busy = false;
    bool scroll_to_current = false;
    std::optional<float> benchmark_target;
};

// The App state that the rule takes or changes.
struct ScrollRuleState {
    std::uint64_t& current_index;
    bool& resume_pending;
    std::optional<ScrollAnchor>& refresh_anchor;  // taken (left empty)
    std::optional<Resume>& resume_target;         // taken (left empty)
};

// The offset the gallery's scroll area is set to in this frame, if any rule chose one.
[[nodiscard]] std::optional<float> choose_scroll_offset(const ScrollRuleInput& input,
                                                        ScrollRuleState state);

// Whether an update brings the saved resume point back: it completes the list of the open
// folder for the first time, and the user has not moved through the photos (navigated, opened
// the viewer, scrolled) since the folder was opened, which a jump back would undo.
[[nodiscard]] bool update_restores_resume(bool update_complete, bool shown_complete,
                                          bool same_folder, bool navigated_since_open);

// The resume point for the view's top `view_top` while a complete list is shown, or none when
// nothing is to be written: no row at the top, no folder, or the stored point is the same.
[[nodiscard]] std::optional<Resume> tracked_resume(const GridLayout& layout,
                                                   std::span<const Photo> photos,
                                                   const std::filesystem::path& folder,
                                                   const std::optional<Resume>& stored,
                                                   float view_top);

}  // namespace kestrane::ui
