// A minimal DNG that LibRaw decodes, for the decoding tests and benchmarks. Test thread only.
#pragma once

#include <cstdint>
#include <string>

namespace kestrane::testing {

// Linear RGB sensor data of `width` x `height`, 16 bits a sample, flat grey, with `preview`
// (a JPEG) as IFD1's thumbnail when not empty.
[[nodiscard]] std::string linear_dng(std::uint32_t width, std::uint32_t height,
                                     const std::string& preview = {});

}  // namespace kestrane::testing
