// The five display orders of a photo list. Any thread.
#pragma once

#include <cstdint>

namespace kestrane {

// Oldest is the engine's base order; Newest its exact reverse.
enum class Order : std::uint8_t { Oldest = 0, Newest = 1, Name = 2, Largest = 3, Smallest = 4 };

}  // namespace kestrane
