// The display orders, hiding unconfirmed sorts, and keeping the current photo by id.
#include <gtest/gtest.h>

#include "app/order.hpp"
#include "ui/displayed_photos.hpp"

namespace kestrane::ui {
namespace {

Photo photo(std::uint64_t id, std::string name, std::uint64_t size = 0) {
    Photo result;
    result.id = id;
    result.total_size = size;
    result.files = std::make_shared<const std::vector<std::filesystem::path>>(
        std::vector<std::filesystem::path>{"/f/" + name});
    return result;
}

std::vector<std::uint64_t> ids(const std::vector<Photo>& photos) {
    std::vector<std::uint64_t> result;
    for (const auto& p : photos) {
        result.push_back(p.id);
    }
    return result;
}

// Ids equal the index in the base lists and each turn is id % 4, so a test can tell from an id
// alone which turn belongs to it. The displayed lists are filled from the base lists by
// apply_order, so that call has to come last.
DisplayedPhotos numbered(std::uint64_t n) {
    DisplayedPhotos list;
    for (std::uint64_t i = 0; i < n; ++i) {
        list.base_photos.push_back(photo(i, "p" + std::to_string(i) + ".jpg"));
        list.base_turns.push_back(static_cast<std::uint8_t>(i % 4));
    }
    apply_order(list, Order::Oldest, {});
    return list;
}

TEST(DisplayOrder, FiveOrdersAreStableAndCarryTheTurns) {
    DisplayedPhotos list;
    // Sizes 5, 9 and 5 leave photos 0 and 2 tied, which shows that both size orders keep the base
    // order among equals.
    list.base_photos = {photo(0, "IMG10.jpg", 5), photo(1, "img9.JPG", 9),
                        photo(2, "Img010.jpg", 5)};
    list.base_turns = {1, 2, 3};
    struct Case {
        Order order;
        std::vector<std::uint64_t> ids;
        std::vector<std::uint8_t> turns;
    };
    // Newest is the base order reversed, and a value outside the named orders, here 9, gives the
    // same result as Newest.
    const Case cases[] = {
        {Order::Oldest, {0, 1, 2}, {1, 2, 3}},         {Order::Newest, {2, 1, 0}, {3, 2, 1}},
        {Order::Name, {1, 0, 2}, {2, 1, 3}},  // 9 < 10 < 010, without regard to case
        {Order::Largest, {1, 0, 2}, {2, 1, 3}},        {Order::Smallest, {0, 2, 1}, {1, 3, 2}},
        {static_cast<Order>(9), {2, 1, 0}, {3, 2, 1}},
    };
    for (const auto& c : cases) {
        apply_order(list, c.order, {});
        EXPECT_EQ(ids(list.photos), c.ids) << static_cast<int>(c.order);
        EXPECT_EQ(list.turns, c.turns) << static_cast<int>(c.order);
    }
}

TEST(PendingSorts, HideTheirPhotosAndKeepTheCurrentOneById) {
    struct Case {
        const char* what;
        std::uint64_t length;
        std::uint64_t current;
        std::set<std::uint64_t> hidden;
        std::uint64_t new_current;
        std::uint64_t current_id;
    };
    // When the current photo is hidden, the index stays and is clamped to the last photo. With 0,
    // 1 and 2 hidden from five photos, index 2 is beyond the two left, so it becomes 1 and the
    // current id is 4, not 3. When an earlier photo goes, the index drops instead, here from 3 to
    // 2, and still means id 3.
    const Case cases[] = {
        {"the next photo follows a rejected current one", 10, 3, {3}, 3, 4},
        {"a photo before the current one", 10, 3, {1}, 2, 3},
        {"the first three of five with the third current", 5, 2, {0, 1, 2}, 1, 4},
        {"the last photo while current", 4, 3, {3}, 2, 2},
    };
    for (const auto& c : cases) {
        DisplayedPhotos list = numbered(c.length);
        list.current_index = c.current;
        EXPECT_TRUE(apply_pending_sorts(list, c.hidden)) << c.what;
        EXPECT_EQ(list.current_index, c.new_current) << c.what;
        EXPECT_EQ(list.current_id(), c.current_id) << c.what;
        EXPECT_EQ(list.photos.size(), c.length - c.hidden.size()) << c.what;
        for (std::size_t i = 0; i < list.photos.size(); ++i) {
            EXPECT_EQ(list.turns[i], list.photos[i].id % 4) << c.what;
        }
    }
    DisplayedPhotos all = numbered(2);
    apply_pending_sorts(all, {0, 1});
    EXPECT_TRUE(all.photos.empty());
    EXPECT_EQ(all.current_index, 0U);
    // With nothing to hide, the return value reports no change.
    EXPECT_FALSE(apply_pending_sorts(all, {}));
}

TEST(PendingSorts, ASnapshotStillHoldingThePhotoKeepsItHidden) {
    DisplayedPhotos list = numbered(4);
    list.current_index = 2;
    const auto current = list.current_id();
    // Newest without photo 1 is 3, 2, 0, so id 2 moves from index 2 to index 1.
    apply_order(list, Order::Newest, {1});
    select_photo(list, current);
    EXPECT_EQ(ids(list.photos), (std::vector<std::uint64_t>{3, 2, 0}));
    EXPECT_EQ(list.current_index, 1U);
    // The caller re-selects by id after a new order; an id no longer shown keeps the index,
    // clamped.
    const auto kept = list.current_id();
    apply_order(list, Order::Oldest, {0, 1});
    select_photo(list, kept);
    EXPECT_EQ(ids(list.photos), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(list.current_id(), 2U);
    list.current_index = 5;
    // Id 77 is not shown, so index 5 is only clamped, to 1, the last of two photos.
    select_photo(list, 77);
    EXPECT_EQ(list.current_index, 1U);
}

TEST(NewPhotos, AreThoseWhoseIdsWereNotShown) {
    const DisplayedPhotos list = numbered(5);
    // Index and id are the same number in this list. An empty set of earlier ids gives no new
    // photos instead of five.
    EXPECT_EQ(new_photo_indices(list.photos, {0, 2, 3}), (std::vector<std::uint64_t>{1, 4}));
    EXPECT_TRUE(new_photo_indices(list.photos, {}).empty());
    EXPECT_EQ(ids_up_to(list.photos, 2), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(ids_up_to(list.photos, 99).size(), 5U);
}

}  // namespace
}  // namespace kestrane::ui
