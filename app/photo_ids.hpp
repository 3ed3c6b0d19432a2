// Stable photo ids, the per-id photo state, the merge of photo-info results into the engine's
// list and its base order. Engine thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/photo.hpp"

namespace kestrane {

// The engine's record per photo id; records are never removed.
struct PhotoState {
    std::uint64_t id = 0;
    std::uint8_t turns = 0;   // display-only quarter turns clockwise, 0 to 3
    std::uint8_t sorted = 0;  // 0 not sorted, 1 moved into keep, 2 moved into rejected
};

using PhotoStates = std::map<std::uint64_t, PhotoState>;

// Sort times of the base order by main-file path (paths compare component by component,
// each by its bytes: the code-point order of UTF-8 names).
using SortTimes = std::map<std::filesystem::path, std::int64_t>;

// Ids by main-file path, never reused within the process. Keyed by the path's bytes: the
// engine spells every path of a folder the same way (its resolved path joined with a name).
struct PhotoIds {
    std::unordered_map<std::string, std::uint64_t> path_ids;
    std::uint64_t next_photo_id = 0;
};

// The id of the photo whose main file is `main_file`: the one it had, unless that id's photo was
// sorted away, in which case the file is a newcomer and gets a fresh id.
[[nodiscard]] std::uint64_t photo_id_for_path(PhotoIds& ids, const std::filesystem::path& main_file,
                                              const PhotoStates& states);

// Folds results into `photos` by main-file path (the later of two results for one path wins)
// and records every result's sort time. Does not sort.
void merge_photo_infos(std::vector<Photo>& photos, SortTimes& sort_times,
                       std::vector<PhotoInfo> infos);

// Sorts `photos` into the base order, keeping the order of equal ones: sort time (0 for a main
// file without one), then main-file path.
void sort_in_base_order(std::vector<Photo>& photos, const SortTimes& sort_times);

}  // namespace kestrane
