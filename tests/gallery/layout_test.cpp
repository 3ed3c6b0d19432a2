// Justified rows, the visible-row search, row moves and the scroll offset rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/layout.hpp"

namespace kestrane::ui {
namespace {

// Both are fed in as unusable aspects and sizes, to check that they do not spread into the cells.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Without a path the photo gets one under /photos made from its id; the resume tracking test
// relies on that name.
Photo photo(std::uint64_t id, float aspect, std::string file = {}) {
    if (file.empty()) {
        file = "/photos/" + std::to_string(id) + ".jpg";
    }
    Photo result;
    result.id = id;
    result.aspect_ratio = aspect;
    result.files = std::make_shared<const std::vector<std::filesystem::path>>(
        std::vector<std::filesystem::path>{file});
    return result;
}

// Ids count up from first_id, so with the default of 0 the id of a photo is also its index in the
// list and in the layout's cells.
std::vector<Photo> photos_of(std::vector<float> aspects, std::uint64_t first_id = 0) {
    std::vector<Photo> photos;
    for (const float aspect : aspects) {
        photos.push_back(photo(first_id++, aspect));
    }
    return photos;
}

// Missing turns are filled up with 0 and surplus ones cut off, so each photo has a turn here. A
// test of a short turn list, or of when a rebuild is skipped, has to call rebuild_layout_if_needed
// itself, because this starts from a new layout each time.
GridLayout build(const std::vector<Photo>& photos, float width, float target,
                 std::vector<std::uint8_t> turns = {}) {
    turns.resize(photos.size(), 0);
    GridLayout layout;
    rebuild_layout_if_needed(layout, photos, turns, width, target);
    return layout;
}

// Each pair is the index of a row's first photo and the index one past its last, so neighbouring
// rows share a number.
std::vector<RowSpan> spans(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> list) {
    std::vector<RowSpan> rows;
    for (const auto& [first, end] : list) {
        rows.push_back(RowSpan{first, end});
    }
    return rows;
}

// A full row is as high as it must be to fill the width: the width less 6 points for each gap,
// divided by the sum of the aspects. Three photos of 1.5 in 1000 points give (1000 - 12) / 4.5 =
// 219.6. A photo joins the row when that brings the height nearer to the target, or equally near.
TEST(JustifiedRows, BreaksRowsNearestToTheTarget) {
    struct Case {
        const char* what;
        std::vector<float> aspects;
        float width;
        float target;
        std::vector<RowSpan> rows;
    };
    // The panorama alone is 1000 / 10 = 100 points high, and with the next photo (1000 - 6) / 11.5
    // = 86.4, further from 200, so the row ends. In the narrow case a second photo would give (5 -
    // 6) / 2 = -0.5, which is nearer to the target of 1 than the 5 points of one photo. Distance
    // alone would therefore join them, but a row without room for its gaps has to break.
    const Case cases[] = {
        // 3 photos give 219.6 points, 4 give 163.7: 3 are nearer to 200.
        {"equal photos",
         {1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5},
         1000,
         200,
         spans({{0, 3}, {3, 6}, {6, 7}})},
        {"panorama starts its own row", {10, 1.5, 1.5}, 1000, 200, spans({{0, 1}, {1, 3}})},
        // Without the second photo 106 points, with it 50: both 28 from 78, so it joins.
        {"tie joins the row", {1, 1, 1}, 106, 78, spans({{0, 2}, {2, 3}})},
        {"nearer with the photo", {1, 1, 1}, 106, 77.9F, spans({{0, 2}, {2, 3}})},
        {"nearer without the photo", {1, 1, 1}, 106, 78.1F, spans({{0, 1}, {1, 2}, {2, 3}})},
        {"gaps fill a narrow width", {1, 1, 1}, 5, 1, spans({{0, 1}, {1, 2}, {2, 3}})},
        {"empty list", {}, 1000, 200, {}},
    };
    for (const auto& c : cases) {
        const GridLayout layout = build(photos_of(c.aspects), c.width, c.target);
        EXPECT_EQ(layout.rows, c.rows) << c.what;
        // ASSERT ends the test here when cells are missing, because the loops below index the
        // cells by the row spans.
        ASSERT_EQ(layout.cells.size(), c.aspects.size()) << c.what;
        for (const auto& row : layout.rows) {
            const CellRect& first = layout.cells[row.first];
            EXPECT_EQ(first.min_x, 0) << c.what;
            for (auto i = row.first + 1; i < row.end; ++i) {
                EXPECT_FLOAT_EQ(layout.cells[i].min_x, layout.cells[i - 1].max_x + grid_gap)
                    << c.what;
                EXPECT_EQ(layout.cells[i].min_y, first.min_y) << c.what;
                EXPECT_EQ(layout.cells[i].max_y, first.max_y) << c.what;
            }
        }
    }
}

TEST(JustifiedRows, FullRowsFillTheWidthAndTheLastRowKeepsTheTarget) {
    const GridLayout layout = build(photos_of({1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}), 1000, 200);
    // Rounding adds up over the cells of a row, hence the tolerance at its right edge.
    EXPECT_NEAR(layout.cells[2].max_x, 1000, 1e-3);
    EXPECT_NEAR(layout.cells[5].max_x, 1000, 1e-3);
    // The last row is not stretched: filling the width with one photo would make it 1000 / 1.5 =
    // 667 points high, so it keeps the target of 200 and is 1.5 * 200 = 300 wide.
    EXPECT_FLOAT_EQ(layout.cells[6].height(), 200);
    EXPECT_FLOAT_EQ(layout.cells[6].width(), 300);
    EXPECT_FLOAT_EQ(layout.cells[3].min_y, layout.cells[0].max_y + grid_gap);
    // The content ends at the last row's bottom, with no gap after it.
    EXPECT_FLOAT_EQ(layout.content_height, layout.cells[6].max_y);

    const GridLayout single = build(photos_of({1.5}), 1000, 200);
    EXPECT_FLOAT_EQ(single.cells[0].height(), 200);
    EXPECT_FLOAT_EQ(single.content_height, 200);

    const GridLayout panorama = build(photos_of({10, 1.5, 1.5}), 1000, 200);
    // Other rows follow this one, so it fills the width even with a single photo and gets 1000 /
    // 10 = 100 points instead of the target.
    EXPECT_FLOAT_EQ(panorama.cells[0].width(), 1000);
    EXPECT_FLOAT_EQ(panorama.cells[0].height(), 100);
}

TEST(JustifiedRows, SanitisesAspectsAndTurns) {
    // Every unusable ratio is laid out as 1.5; an odd turn lays a photo on its side.
    const GridLayout layout =
        build(photos_of({0, -2, nan, inf, 1.5, 1.5}), 10000, 100, {0, 0, 0, 0, 1, 3});
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(layout.cells[i].width() / layout.cells[i].height(), 1.5F) << i;
    }
    // Turns 1 and 3 swap width and height, so 1.5 becomes 1 / 1.5 = 2 / 3.
    EXPECT_NEAR(layout.cells[4].width() / layout.cells[4].height(), 2.0F / 3, 1e-5);
    EXPECT_NEAR(layout.cells[5].width() / layout.cells[5].height(), 2.0F / 3, 1e-5);
    // Fewer turn bytes than photos lays out only the photos that have one.
    GridLayout short_turns;
    const auto photos = photos_of({1.5, 1.5, 1.5});
    // Passed on directly, since build() would add the missing third turn.
    const std::vector<std::uint8_t> turns{0, 0};
    rebuild_layout_if_needed(short_turns, photos, turns, 1000, 200);
    EXPECT_EQ(short_turns.cells.size(), 2U);
}

TEST(JustifiedRows, NonFiniteSizesGiveFiniteCells) {
    const auto photos = photos_of({1.5, 1.5, 1.5, 1.5});
    for (const float target : {nan, inf, -inf, 0.0F}) {
        for (const float available : {nan, 1000.0F}) {
            // The available width goes through gallery_row_width first, so a NaN there is tested
            // together with each bad target.
            const GridLayout layout = build(photos, gallery_row_width(available), target);
            for (const auto& cell : layout.cells) {
                EXPECT_TRUE(std::isfinite(cell.min_y) && std::isfinite(cell.max_y) &&
                            std::isfinite(cell.max_x))
                    << target << " " << available;
            }
            EXPECT_TRUE(std::isfinite(layout.content_height));
            // The stored target is at least 1 whatever came in. A NaN would fail this check too,
            // as comparisons with NaN are false.
            EXPECT_GE(layout.target_height, 1);
        }
    }
    // A target width that is not a number is replaced by one that gives the same height as 190.
    EXPECT_FLOAT_EQ(target_row_height(nan), target_row_height(190));
}

// The return value tells whether the layout was built again. The second call has the same input
// and does nothing; after that a new width, a new target and the dirty flag each cause a rebuild.
TEST(JustifiedRows, RebuildsOnlyWhenSomethingChanged) {
    const auto photos = photos_of({1.5, 1.5});
    const std::vector<std::uint8_t> turns{0, 0};
    GridLayout layout;
    EXPECT_TRUE(rebuild_layout_if_needed(layout, photos, turns, 800, 120));
    EXPECT_FALSE(rebuild_layout_if_needed(layout, photos, turns, 800, 120));
    EXPECT_TRUE(rebuild_layout_if_needed(layout, photos, turns, 801, 120));
    EXPECT_TRUE(rebuild_layout_if_needed(layout, photos, turns, 801, 130));
    layout.dirty = true;
    EXPECT_TRUE(rebuild_layout_if_needed(layout, photos, turns, 801, 130));
    // The rebuild clears the flag; if it stayed set, each later call would build the layout again.
    EXPECT_FALSE(layout.dirty);
    EXPECT_FLOAT_EQ(target_row_height(300), 200);
    // 14 points are taken off, 1014 - 14 = 1000. For 3 points that would be negative, so the width
    // is held at 1.
    EXPECT_FLOAT_EQ(gallery_row_width(1014), 1000);
    EXPECT_FLOAT_EQ(gallery_row_width(3), 1);
}

TEST(RowsInRange, FindsTheRowsMeetingARange) {
    // Rows of three photos, 198.7 points high, then the last photo alone.
    const GridLayout layout = build(photos_of({1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5}), 906, 200);
    ASSERT_EQ(layout.rows.size(), 3U);
    const float second_top = layout.cells[3].min_y;
    const float first_bottom = layout.cells[0].max_y;
    using Range = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(rows_in_range(layout, 0, 10), (Range{0, 1}));
    // Both ends of the range count: one that only touches the bottom edge of row 0 still finds
    // that row.
    EXPECT_EQ(rows_in_range(layout, first_bottom, first_bottom), (Range{0, 1}));
    // One point below row 0 lies inside the 6-point gap, so the range meets nothing until it
    // touches the top of row 1.
    EXPECT_EQ(rows_in_range(layout, first_bottom + 1, second_top), (Range{1, 2}));
    EXPECT_EQ(rows_in_range(layout, 0, 10000), (Range{0, 3}));
    // Below the last row the result is an empty range at the end, {3, 3}, so a loop from first to
    // end does nothing.
    EXPECT_EQ(rows_in_range(layout, 10000, 20000), (Range{3, 3}));
    EXPECT_EQ(rows_in_range(GridLayout{}, 0, 100), (Range{0, 0}));
}

TEST(RowNeighbour, MovesToTheNearestCentreOfTheNextRow) {
    // Row 0: one wide photo; row 1: three photos; row 2: two photos.
    const GridLayout layout = build(photos_of({6, 1, 1, 1, 1, 1}), 606, 200);
    // Row 0 has its centre at 303. Row 1 has cells 198 wide with centres 99, 303 and 507, and row
    // 2, which keeps the target, has cells 200 wide with centres 100 and 306. So photo 3 at 507
    // goes down to photo 5, and photo 5 at 306 goes up to photo 2 at 303. An index outside the
    // layout, such as 99, comes back unchanged.
    ASSERT_EQ(layout.rows, spans({{0, 1}, {1, 4}, {4, 6}}));
    struct Case {
        std::uint64_t from;
        bool down;
        std::uint64_t to;
    };
    const Case cases[] = {
        {0, true, 2},   // the middle photo of row 1 is under the wide photo's centre
        {0, false, 0},  // up from the first row stays
        {1, false, 0}, {3, true, 5},   {1, true, 4}, {4, true, 4},  // down from the last row
        {5, false, 2}, {99, true, 99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row_neighbour(layout, c.from, c.down), c.to) << c.from << " " << c.down;
    }
    GridLayout dirty = layout;
    dirty.dirty = true;
    // The cells of a dirty layout may no longer match the photos, so the move stays where it is.
    EXPECT_EQ(row_neighbour(dirty, 0, true), 0U);
    // On a tie the leftmost wins: one wide photo centred above two equal ones.
    const GridLayout wide_over_two = build(photos_of({2, 1, 1}), 206, 100);
    ASSERT_EQ(wide_over_two.rows, spans({{0, 1}, {1, 3}}));
    // The wide photo's centre is 103 and those below are 50 and 156, so both are 53 points away.
    EXPECT_EQ(row_neighbour(wide_over_two, 0, true), 1U);
}

TEST(ScrollAnchor, KeepsTheViewOnTheSamePhotoAcrossSnapshots) {
    const auto before = photos_of({1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5});
    const GridLayout old_layout = build(before, 906, 200);
    // A quarter of the way down the second row, whose first photo is photo 3. The anchor stores
    // that photo's id and the fraction of its height, not the offset, so that it still means
    // something when rows have moved.
    const float offset = old_layout.cells[3].min_y + old_layout.cells[3].height() / 4;
    const auto anchor = anchor_of_offset(old_layout, before, offset);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->photo_id, 3U);
    EXPECT_FLOAT_EQ(anchor->fraction, 0.25F);

    // The refresh took photos 0 and 1 away: photo 3 now starts the first row.
    std::vector<Photo> after(before.begin() + 2, before.end());
    const GridLayout new_layout = build(after, 906, 200);
    // The call changes these four through the second argument, so they have to be variables that
    // can be read again afterwards.
    std::uint64_t current = 0;
    bool resume_pending = false;
    std::optional<ScrollAnchor> refresh_anchor = anchor;
    std::optional<Resume> resume_target;
    const std::optional<std::filesystem::path> folder = "/photos";
    const std::optional<Resume> saved;
    const auto chosen =
        choose_scroll_offset({new_layout, after, folder, saved, false, false, std::nullopt},
                             {current, resume_pending, refresh_anchor, resume_target});
    ASSERT_TRUE(chosen);
    // Photo 3 has index 1 now, between photos 2 and 4, and its row is at the top, so the offset is
    // 198.7 / 4 = 49.7 points.
    EXPECT_FLOAT_EQ(*chosen, new_layout.cells[1].min_y + new_layout.cells[1].height() / 4);
    // The anchor is used up, or the next call would pull the view back to it.
    EXPECT_FALSE(refresh_anchor);

    EXPECT_FALSE(anchor_of_offset(GridLayout{}, {}, 10));
    // A zero-height row anchors at its top instead of a NaN fraction.
    GridLayout flat;
    // Made by hand, because the fraction here would be 0 / 0.
    flat.cells = {CellRect{0, 0, 10, 0}};
    flat.rows = {RowSpan{0, 1}};
    const auto flat_anchor = anchor_of_offset(flat, after, 0);
    ASSERT_TRUE(flat_anchor);
    EXPECT_EQ(flat_anchor->fraction, 0);
}

TEST(ScrollRule, RestoresTheResumePointOnceTheUiIsFree) {
    auto photos = photos_of({1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5});
    photos[5] = photo(5, 1.5, "/photos/IMG_5.NEF");
    photos[5].files = std::make_shared<const std::vector<std::filesystem::path>>(
        std::vector<std::filesystem::path>{"/photos/IMG_5.NEF", "/photos/IMG_5.JPG"});
    const GridLayout layout = build(photos, 906, 200);
    const std::optional<std::filesystem::path> folder = "/photos";
    // The folder has extra slashes and still has to match. The path is the second file of photo 5,
    // and the index 1 disagrees with it, so the case below shows that the file decides over the
    // index.
    const std::optional<Resume> saved = Resume{"/photos//", "/photos/IMG_5.JPG", 1, 0.5F};

    struct Case {
        const char* what;
        bool busy;
        bool pending;
        std::optional<Resume> target;
        bool scroll_to_current;
        std::optional<float> offset;
        std::uint64_t current;
        bool still_pending;
    };
    const float row1 = layout.cells[3].min_y;
    const float half_row = layout.cells[3].height() / 2;
    // Photo 5 is in the second row, so the saved fraction 0.5 gives its top plus half its height.
    // The target with a missing file falls back to its index, with 99 clamped to 6 and the
    // fraction 2 to 1, and it is applied although the UI is busy. In the last case the resume
    // point still makes photo 5 current, but the offset is the plain top of its row.
    const Case cases[] = {
        {"pending restores the saved file's row",
         false,
         true,
         {},
         false,
         row1 + half_row,
         5,
         false},
        {"busy waits", true, true, {}, false, std::nullopt, 0, true},
        {"a target of the complete list", true, false,
         Resume{"/photos", "/photos/missing.jpg", 99, 2}, false,
         layout.cells[6].min_y + layout.cells[6].height(), 6, false},
        {"another folder's target is ignored", false, false,
         Resume{"/elsewhere", "/photos/IMG_5.JPG", 1, 0}, false, std::nullopt, 0, false},
        {"scrolling to the current photo wins", false, true, {}, true, row1, 5, false},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, since the call writes to them.
        std::uint64_t current = 0;
        bool pending = c.pending;
        std::optional<ScrollAnchor> anchor;
        std::optional<Resume> target = c.target;
        ScrollRuleInput input{layout, photos, folder, saved, false, false, std::nullopt};
        input.busy = c.busy;
        input.scroll_to_current = c.scroll_to_current;
        const auto offset = choose_scroll_offset(input, {current, pending, anchor, target});
        EXPECT_EQ(offset.has_value(), c.offset.has_value()) << c.what;
        if (offset && c.offset) {
            EXPECT_FLOAT_EQ(*offset, *c.offset) << c.what;
        }
        EXPECT_EQ(current, c.current) << c.what;
        EXPECT_EQ(pending, c.still_pending) << c.what;
        // The target is dropped in each case, even where it names another folder and moves
        // nothing.
        EXPECT_FALSE(target) << c.what;
    }
}

TEST(ScrollRule, OnlyTheFirstCompleteListBeforeAnyMoveRestoresTheSavedPoint) {
    struct Case {
        bool update_complete, shown_complete, same_folder, navigated, restores;
    };
    // Each row after the first changes one flag of the restoring row, so each flag is shown to
    // prevent the restore by itself.
    const Case cases[] = {
        {true, false, true, false, true},    // the catalog of the open folder is complete
        {true, false, true, true, false},    // the user moved since the folder was opened
        {true, true, true, false, false},    // it was complete already
        {false, false, true, false, false},  // still incomplete
        {true, false, false, false, false},  // the answer for a newly opened folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            update_restores_resume(c.update_complete, c.shown_complete, c.same_folder, c.navigated),
            c.restores);
    }
}

TEST(ResumeTracking, FollowsTheRowAtTheTopOfTheView) {
    const auto photos = photos_of({1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5});
    const GridLayout layout = build(photos, 906, 200);
    const float top = layout.cells[3].min_y + layout.cells[3].height() / 2;
    // With no earlier resume point to compare with, the result is filled in from the first photo
    // of the row at the top, here index 3.
    const auto resume = tracked_resume(layout, photos, "/photos", std::nullopt, top);
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->folder, "/photos");
    EXPECT_EQ(resume->photo, "/photos/3.jpg");
    EXPECT_EQ(resume->index, 3U);
    EXPECT_FLOAT_EQ(resume->fraction, 0.5F);
    // An unchanged position returns nothing, so a caller can tell when there is something new to
    // keep; one point further down is already a change.
    EXPECT_FALSE(tracked_resume(layout, photos, "/photos", resume, top));
    EXPECT_TRUE(tracked_resume(layout, photos, "/photos", resume, top + 1));
    // Without rows there is no photo to name, so nothing is returned even though no point was
    // known before.
    EXPECT_FALSE(tracked_resume(GridLayout{}, {}, "/photos", std::nullopt, 0));
}

}  // namespace
}  // namespace kestrane::ui
