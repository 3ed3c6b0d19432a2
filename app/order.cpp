/*
 * Computes display orders as lists of positions, leaving the photos themselves untouched. The
 * input already stands in base order, so Oldest and Newest need no comparison, while the name and
 * size orders sort positions stably and let ties keep their base order. Names are compared in
 * lower case by compare_natural, which cuts digit runs out of both texts with take_digit_run and
 * ranks them as numbers.
 */
#include "app/order.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "app/file_kinds.hpp"
#include "app/translation.hpp"
#include "app/unicode.hpp"

namespace kestrane {
namespace {

// A plain range test, free of the locale; bytes of multi-byte characters fail it whether char is
// signed or not.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Compares numbers as text, so a run of any length works without overflow. Once leading zeros are
// gone the longer run is the larger number: "007" against "12" becomes "7" against "12" and is
// less. Runs of equal length compare digit by digit.
std::strong_ordering compare_runs(std::string_view a, std::string_view b) {
    // In a run of zeros only, the search finds nothing and returns npos, which substr would reject
    // with an exception; the minimum turns it into an empty number, which ranks below every other.
    const std::string_view a_number = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view b_number = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (a_number.size() != b_number.size()) {
        return a_number.size() <=> b_number.size();
    }
    if (const int numbers = a_number.compare(b_number); numbers != 0) {
        return numbers <=> 0;
    }
    return a.size() <=> b.size();  // fewer leading zeros first
}

std::vector<std::size_t> base_positions(std::size_t count) {
    std::vector<std::size_t> positions(count);
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    return positions;
}

template <class Less>
std::vector<std::size_t> sorted_positions(std::size_t count, Less less) {
    std::vector<std::size_t> positions = base_positions(count);
    if (count > 1) {
        std::stable_sort(positions.begin(), positions.end(), less);
    }
    return positions;
}

}  // namespace

// Returns an empty view and leaves the cursor alone when it does not stand on a digit. The view
// points into `text`, so it must not outlive it; the cursor must not lie beyond the end.
std::string_view take_digit_run(std::string_view text, std::size_t& cursor) {
    const std::size_t start = cursor;
    while (cursor < text.size() && is_digit(text[cursor])) {
        ++cursor;
    }
    return text.substr(start, cursor - start);
}

// The walk goes byte by byte: in valid UTF-8 the byte order is the code point order, and no
// byte of a multi-byte character is an ASCII digit, so digit runs start on the same bytes.
std::strong_ordering compare_natural(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        // Both ends are tested before any byte is read. A text that is the beginning of the other
        // comes first, as "img" before "img1".
        if (j == b.size()) {
            return i == a.size() ? std::strong_ordering::equal : std::strong_ordering::greater;
        }
        if (i == a.size()) {
            return std::strong_ordering::less;
        }
        if (!is_digit(a[i]) || !is_digit(b[j])) {
            // Compared as unsigned, so that bytes from 0x80 up rank after ASCII even where char is
            // signed.
            const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
            if (x != y) {
                return x <=> y;
            }
            ++i;
            ++j;
            continue;
        }
        // Both cursors move past their runs, so after equal runs the walk goes on with the text
        // behind them. For "a2b" and "a10b" the runs are "2" and "10", and the shorter number
        // decides for "a2b".
        const std::string_view a_run = take_digit_run(a, i);
        const std::string_view b_run = take_digit_run(b, j);
        if (const auto runs = compare_runs(a_run, b_run); runs != 0) {
            return runs;
        }
    }
}

std::vector<std::size_t> compute_display_order(const std::vector<Photo>& photos, Order order) {
    const std::size_t count = photos.size();
    switch (order) {
        case Order::Oldest:
            return base_positions(count);
        case Order::Name: {
            // Each key is built once and looked up by position, rather than lower-casing names at
            // every comparison.
            std::vector<std::string> keys;
            keys.reserve(count);
            for (const Photo& photo : photos) {
                keys.push_back(lower_case(file_name_of(photo.main_file().native())));
            }
            return sorted_positions(count, [&](std::size_t a, std::size_t b) {
                return compare_natural(keys[a], keys[b]) < 0;
            });
        }
        case Order::Largest:
            return sorted_positions(count, [&](std::size_t a, std::size_t b) {
                // The comparison must be strict: photos of equal size count as ties, which the
                // stable sort needs to keep them in base order.
                return photos[a].total_size > photos[b].total_size;
            });
        case Order::Smallest:
            return sorted_positions(count, [&](std::size_t a, std::size_t b) {
                return photos[a].total_size < photos[b].total_size;
            });
        case Order::Newest:
        default: {
            std::vector<std::size_t> positions = base_positions(count);
            // Reversing the whole list also reverses photos with equal sort times, which a
            // descending sort would not do.
            std::reverse(positions.begin(), positions.end());
            return positions;
        }
    }
}

std::string_view order_label(Order order) {
    std::string_view english = "Oldest first";
    switch (order) {
        case Order::Newest:
            english = "Newest first";
            break;
        case Order::Name:
            english = "By name";
            break;
        case Order::Largest:
            english = "Largest first";
            break;
        case Order::Smallest:
            english = "Smallest first";
            break;
        case Order::Oldest:
        default:
            break;
    }
    return translate(ui_is_french(), english);
}

}  // namespace kestrane
