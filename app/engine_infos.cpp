// Photo infos the engine measures itself (a Refresh, an Undo, a turn) while the catalog info
// thread may still be measuring the same files for an older batch: what the engine measured
// later describes the files as they are now, and the batch's answer must not overwrite it.
#include <vector>

#include "app/engine_state.hpp"
#include "app/photo_info.hpp"

namespace kestrane {

void measure_photo_infos(Engine& engine, std::vector<Photo>& photos) {
    merge_photo_infos(photos, engine.sort_times, compute_photo_infos(photos));
    if (engine.catalog_complete) {
        return;  // no batch is out whose answer could overwrite them
    }
    for (const Photo& photo : photos) {
        engine.measured_since_batch.insert(photo.main_file());
    }
}

void drop_superseded_infos(Engine& engine, std::vector<PhotoInfo>& infos) {
    std::erase_if(infos, [&](const PhotoInfo& info) {
        return engine.measured_since_batch.contains(info.main_file);
    });
    engine.measured_since_batch.clear();
}

}  // namespace kestrane
