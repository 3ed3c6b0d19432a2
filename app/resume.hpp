// Where the grid resumes in a reopened folder. Pure functions; the UI thread calls them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "app/photo.hpp"
#include "app/settings.hpp"

namespace kestrane {

// Whether two paths name the same path lexically, without asking the disk: components split
// at "/" (repeated and trailing ones do not count), "." left out except at the very start of
// a relative path, ".." an ordinary component, every component compared byte for byte.
[[nodiscard]] bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// (applies, index): the position of the photo holding the saved file, whichever of its files
// it is, else the saved index held to the list. Applies only for the saved folder and a
// non-empty list; otherwise the index is the number of photos.
[[nodiscard]] std::pair<bool, std::uint64_t> find_resume_index(
    const Resume& resume, const std::filesystem::path& open_folder,
    const std::vector<Photo>& photos);

}  // namespace kestrane
