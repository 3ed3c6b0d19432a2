// Grouping a folder's listed files into photos, the file-name order of a photo's files and the
// choice of the file a photo is shown by. Pure functions: they open nothing on disk, keep no
// state between calls and may run on any thread.
#pragma once

#include <compare>
#include <filesystem>
#include <string>
#include <vector>

#include "app/photo.hpp"

namespace kestrane {

// The key that gathers the files of one photo: the file name without its last extension (a
// leading dot is no extension), lower-cased with the full Unicode mapping.
[[nodiscard]] std::string stem_key(const std::filesystem::path& path);

// Orders two paths by their file names' bytes, the shorter first on a common beginning; case
// matters and digits compare one by one.
[[nodiscard]] std::strong_ordering compare_file_names(const std::filesystem::path& a,
                                                      const std::filesystem::path& b);

// The photos of one folder's entries, in file-name order of their main files, ids 0, 1, ...
// A RAW file gathers the RAW and JPEG files of its stem into one photo; every other file is a
// photo of its own. The result does not depend on the order of the entries.
[[nodiscard]] std::vector<Photo> group_into_photos(const std::vector<FolderEntry>& entries);

// The file a photo is shown by: with `prefer_raw` its first RAW file, else its first JPEG file,
// else its main file. REQUIRES: `files` is not empty.
[[nodiscard]] const std::filesystem::path& display_file(
    const std::vector<std::filesystem::path>& files, bool prefer_raw);

}  // namespace kestrane
