// The photo-info pass: capture time, sort time and displayed aspect ratio of photos, read
// from headers and metadata only, spread over up to four scoped threads. Any thread may run
// it; it returns only when its scoped threads have ended. Best effort and silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "app/photo.hpp"

namespace kestrane {

inline constexpr unsigned max_info_threads = 4;

// The values of one photo from its files (main file first) and its `modified` time; none
// only for an empty file list.
[[nodiscard]] std::optional<PhotoInfo> photo_info(const std::vector<std::filesystem::path>& files,
                                                  std::int64_t modified);

// How many scoped threads measure `photo_count` photos on `processors` processors: none for
// fewer than two of either, else at most four.
[[nodiscard]] unsigned info_thread_count(unsigned processors, std::size_t photo_count);

// One result per photo that has files, in input order. The second form takes the processor
// count instead of asking the system.
[[nodiscard]] std::vector<PhotoInfo> compute_photo_infos(const std::vector<Photo>& photos);
[[nodiscard]] std::vector<PhotoInfo> compute_photo_infos(const std::vector<Photo>& photos,
                                                         unsigned processors);

// The body of one scoped thread: claims photos from the shared counter until none is left;
// answers (input index, result) pairs.
[[nodiscard]] std::vector<std::pair<std::size_t, PhotoInfo>> photo_info_worker(
    std::atomic<std::size_t>& next_photo, const std::vector<Photo>& photos);

}  // namespace kestrane
