/*
 * Checks how photos are identified by the path of their main file, and how results read later are
 * merged into them. The id table and the states by id work as a pair: a sorted state retires an
 * id. Merging fills the sort times, which the base order then needs.
 */
#include "app/photo_ids.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

namespace fs = std::filesystem;

Photo photo_of(const fs::path& main_file) {
    Photo photo;
    photo.files = std::make_shared<const std::vector<fs::path>>(std::vector<fs::path>{main_file});
    return photo;
}

TEST(PhotoIds, AMainFileKeepsItsIdUntilItsPhotoIsSorted) {
    PhotoIds ids;
    PhotoStates states;
    EXPECT_EQ(photo_id_for_path(ids, "/f/a.jpg", states), 0U);
    EXPECT_EQ(photo_id_for_path(ids, "/f/b.jpg", states), 1U);
    EXPECT_EQ(photo_id_for_path(ids, "/f/a.jpg", states), 0U);
    states[0] = PhotoState{0, 1, 2};  // a.jpg was moved into rejected
    // Ids 0 and 1 are taken, so the path gets 2, while id 0 keeps its sorted state.
    EXPECT_EQ(photo_id_for_path(ids, "/f/a.jpg", states), 2U);
    EXPECT_EQ(photo_id_for_path(ids, "/f/a.jpg", states), 2U);
    EXPECT_EQ(states.at(0).sorted, 2U);
}

TEST(PhotoIds, MergeGoesByMainFileAndTheBaseOrderByTimeThenPath) {
    std::vector<Photo> photos = {photo_of("/f/a.jpg"), photo_of("/f/B.jpg"), photo_of("/f/old.jpg"),
                                 photo_of("/f/none.jpg")};
    photos[0].capture_time = 5;
    SortTimes sort_times;
    merge_photo_infos(
        photos, sort_times,
        {PhotoInfo{std::nullopt, "/f/a.jpg", 100, 0.5F}, PhotoInfo{7, "/f/B.jpg", 50, 2.0F},
         PhotoInfo{8, "/f/B.jpg", 100, 0.75F}, PhotoInfo{9, "/f/old.jpg", -20, 1.0F},
         PhotoInfo{1, "/f/gone.jpg", 3, 1.0F}});
    EXPECT_FALSE(photos[0].capture_time);  // a result without a date clears it
    EXPECT_EQ(photos[0].aspect_ratio, 0.5F);
    EXPECT_EQ(photos[1].capture_time, 8);  // the later of two results counts
    EXPECT_EQ(photos[3].aspect_ratio, default_aspect_ratio);
    EXPECT_EQ(sort_times.at("/f/gone.jpg"), 3);

    // The times are -20 for old.jpg, none for none.jpg and 100 for both a.jpg and B.jpg, whose
    // second result replaced 50, so only the path separates those two.
    sort_in_base_order(photos, sort_times);
    std::vector<fs::path> order;
    for (const Photo& photo : photos) {
        order.push_back(photo.main_file());
    }
    // Before 1970, then no time (0), then equal times by path, capitals first.
    EXPECT_EQ(order, (std::vector<fs::path>{"/f/old.jpg", "/f/none.jpg", "/f/B.jpg", "/f/a.jpg"}));
}

}  // namespace
}  // namespace kestrane
