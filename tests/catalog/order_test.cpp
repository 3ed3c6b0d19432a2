/*
 * Pins down the natural comparison of names, the five display orders built on a list of photos,
 * and the labels of those orders in two languages. The photos are records in memory whose paths
 * need not exist. The label test switches the interface language, which outlives a single call,
 * and sets it back to English at the end.
 */
#include "app/order.hpp"

#include <gtest/gtest.h>

#include "app/translation.hpp"

namespace kestrane {
namespace {

TEST(NaturalOrder, Pairs) {
    // Thirty digits do not fit in 64 bits, so two such runs that differ in the last digit can be
    // told apart only by comparing digits, not converted integers.
    const std::string thirty = "123456789012345678901234567890";
    // Equal numbers are ordered by their zeros, fewer first. Only ASCII digits form runs; other
    // digits compare by code point. The Arabic-Indic literals are split because a hex escape would
    // take the following 0 or 1 as part of itself.
    const struct {
        std::string less, greater;
    } cases[] = {
        {"img2", "img10"},
        {"x99", "x100"},
        {"img10", "img010"},
        {"0", "00"},
        {"a", "a1"},
        {"a.jpg", "a1.jpg"},
        {"photo 2", "photo2"},
        {"z", "\xC3\xA9"},  // é
        {thirty.substr(0, 29) + "1", thirty.substr(0, 29) + "2"},
        {"a1b", "a1c"},
        {"a1z", "a01a"},                   // leading zeros decide at once, before what follows
        {"\xEF\xBC\x92", "\xEF\xBC\x93"},  // fullwidth digits: code points
        {"\xD9\xA3"
         "0",
         "\xD9\xA3"
         "1"},                  // Arabic-Indic three
        {"9", "\xEF\xBC\x91"},  // '9' before fullwidth one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.less + " < " + c.greater);
        EXPECT_EQ(compare_natural(c.less, c.greater), std::strong_ordering::less);
        EXPECT_EQ(compare_natural(c.greater, c.less), std::strong_ordering::greater);
    }
    EXPECT_EQ(compare_natural("img007.jpg", "img007.jpg"), std::strong_ordering::equal);
    EXPECT_EQ(compare_natural("", ""), std::strong_ordering::equal);
    // The run starts at index 3 and ends before the dot at index 7, where the cursor is left; its
    // leading zeros are kept.
    std::size_t cursor = 3;
    EXPECT_EQ(take_digit_run("img0042.jpg", cursor), "0042");
    EXPECT_EQ(cursor, 7U);
}

Photo photo(const char* main_file, std::uint64_t size) {
    Photo p;
    p.files = std::make_shared<std::vector<std::filesystem::path>>(
        std::vector<std::filesystem::path>{std::filesystem::path("/in") / main_file});
    p.total_size = size;
    return p;
}

TEST(DisplayOrder, FiveOrders) {
    const std::vector<Photo> photos = {photo("IMG_10.JPG", 300), photo("img_2.jpg", 100),
                                       photo("b.png", 300), photo("B.png", 200),
                                       photo("a.jpg", 100)};
    using Positions = std::vector<std::size_t>;
    // The photos carry no dates: the input itself counts as oldest first, and Newest is its exact
    // reverse.
    EXPECT_EQ(compute_display_order(photos, Order::Oldest), (Positions{0, 1, 2, 3, 4}));
    EXPECT_EQ(compute_display_order(photos, Order::Newest), (Positions{4, 3, 2, 1, 0}));
    // Keys a.jpg, b.png, b.png (equal: base order), img_2.jpg, img_10.jpg.
    EXPECT_EQ(compute_display_order(photos, Order::Name), (Positions{4, 2, 3, 1, 0}));
    EXPECT_EQ(compute_display_order(photos, Order::Largest), (Positions{0, 2, 3, 1, 4}));
    // Ties keep the input order in both size orders, so Smallest is not Largest reversed: the two
    // photos of 100 stay 1, 4 and the two of 300 stay 0, 2.
    EXPECT_EQ(compute_display_order(photos, Order::Smallest), (Positions{1, 4, 3, 0, 2}));
    // A value outside the enum is ordered like Newest, although order_label names such a value
    // "Oldest first".
    EXPECT_EQ(compute_display_order(photos, static_cast<Order>(9)), (Positions{4, 3, 2, 1, 0}));
    for (const Order order :
         {Order::Oldest, Order::Newest, Order::Name, Order::Largest, Order::Smallest}) {
        EXPECT_TRUE(compute_display_order({}, order).empty());
        EXPECT_EQ(compute_display_order({photos[0]}, order), Positions{0});
    }
}

TEST(DisplayOrder, Labels) {
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(order_label(Order::Oldest), "Oldest first");
    EXPECT_EQ(order_label(Order::Smallest), "Smallest first");
    EXPECT_EQ(order_label(static_cast<Order>(7)), "Oldest first");
    set_ui_language(UiLanguage::French);
    // The literal is split because c and e are hex digits and would extend the escape before them.
    EXPECT_EQ(order_label(Order::Newest),
              "R\xC3\xA9"
              "centes d'abord");
    EXPECT_EQ(order_label(Order::Name), "Par nom");
    EXPECT_EQ(order_label(Order::Largest), "Plus lourdes d'abord");
    EXPECT_EQ(order_label(Order::Smallest), "Plus l\xC3\xA9g\xC3\xA8res d'abord");
    set_ui_language(UiLanguage::English);
}

}  // namespace
}  // namespace kestrane
