// The five display orders of a photo list. Pure functions: `compare_natural` and
// `compute_display_order` run on any thread; `order_label` reads the interface language.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/photo.hpp"

namespace kestrane {

// Oldest is the engine's base order; Newest its exact reverse.
enum class Order : std::uint8_t { Oldest = 0, Newest = 1, Name = 2, Largest = 3, Smallest = 4 };

// The positions of `photos` (given in the engine's base order) in display order. Every sort
// is stable; a value outside the enumeration orders as Newest.
[[nodiscard]] std::vector<std::size_t> compute_display_order(const std::vector<Photo>& photos,
                                                             Order order);

// Natural order of two UTF-8 texts: code point by code point, except that runs of ASCII
// digits compare as numbers (of any length), the run with fewer leading zeros first among
// equal numbers. No case folding.
[[nodiscard]] std::strong_ordering compare_natural(std::string_view a, std::string_view b);

// The maximal run of ASCII digits of `text` from `cursor`; leaves `cursor` after it.
[[nodiscard]] std::string_view take_digit_run(std::string_view text, std::size_t& cursor);

// The order's translated label for the menu and the top bar.
[[nodiscard]] std::string_view order_label(Order order);

}  // namespace kestrane
