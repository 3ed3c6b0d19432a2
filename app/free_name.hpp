// The names a photo's files take in a sorting folder. Pure function; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestrane {

// The name of a file in the sorting folder for number n: the file name itself for 0, else its
// stem, "_", n and its extension ("IMG_1.CR2" with 3 gives "IMG_1_3.CR2"; "photo" gives
// "photo_3"; ".hidden" keeps its leading dot as part of the stem). Untranslated error texts for
// a name that cannot carry a number.
[[nodiscard]] std::expected<std::string, std::string> candidate_name(std::string_view file_name,
                                                                     std::uint32_t n);

}  // namespace kestrane
