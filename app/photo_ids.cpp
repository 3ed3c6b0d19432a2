/*
 * Gives photos ids by main-file path, folds measured values into the photo list and sorts it.
 * merge_photo_infos fills the sort times that sort_in_base_order reads, so a merge has to come
 * first for its times to count. All state belongs to the caller.
 */
#include "app/photo_ids.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace kestrane {

std::uint64_t photo_id_for_path(PhotoIds& ids, const std::filesystem::path& main_file,
                                const PhotoStates& states) {
    auto known = ids.path_ids.find(main_file.native());
    if (known != ids.path_ids.end()) {
        auto state = states.find(known->second);
        // An id without a state record counts as unsorted and is kept. For a sorted one the path
        // is mapped to a new id: with id 3 sorted and the counter at 8, the file becomes 8 and the
        // counter 9, while the record of 3 stays.
        if (state == states.end() || state->second.sorted == 0) {
            return known->second;
        }
    }
    const std::uint64_t id = ids.next_photo_id++;
    ids.path_ids.insert_or_assign(main_file.native(), id);
    return id;
}

void merge_photo_infos(std::vector<Photo>& photos, SortTimes& sort_times,
                       std::vector<PhotoInfo> infos) {
    struct Measured {
        std::optional<std::int64_t> capture_time;
        float aspect_ratio;
    };
    std::map<std::filesystem::path, Measured> by_main_file;
    for (PhotoInfo& info : infos) {
        // Must come before the next statement, which moves the path out of `info`.
        sort_times.insert_or_assign(info.main_file, info.sort_time);
        by_main_file.insert_or_assign(std::move(info.main_file),
                                      Measured{info.capture_time, info.aspect_ratio});
    }
    for (Photo& photo : photos) {
        auto found = by_main_file.find(photo.main_file());
        if (found == by_main_file.end()) {
            continue;
        }
        photo.capture_time = found->second.capture_time;
        photo.aspect_ratio = found->second.aspect_ratio;
        // Each result serves one photo at most; a second photo with the same main file would stay
        // unchanged.
        by_main_file.erase(found);
    }
}

void sort_in_base_order(std::vector<Photo>& photos, const SortTimes& sort_times) {
    // Each photo's sort time is looked up once, not at every comparison.
    struct Keyed {
        std::int64_t sort_time;
        Photo photo;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(photos.size());
    for (Photo& photo : photos) {
        auto found = sort_times.find(photo.main_file());
        // The sort time is looked up before the photo is moved away, since the lookup needs its
        // path. Until the last loop, `photos` holds only moved-from entries.
        keyed.push_back({found == sort_times.end() ? 0 : found->second, std::move(photo)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.sort_time != b.sort_time) {
            return a.sort_time < b.sort_time;
        }
        return a.photo.main_file() < b.photo.main_file();
    });
    for (std::size_t i = 0; i < photos.size(); ++i) {
        photos[i] = std::move(keyed[i].photo);
    }
}

}  // namespace kestrane
