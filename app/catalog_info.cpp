#include "app/catalog_info.hpp"

#include "app/photo_info.hpp"

namespace kestrane {

void catalog_info_worker(Receiver<PhotoInfoBatch> requests, Sender<PhotoInfoResults> results) {
    while (std::optional<PhotoInfoBatch> batch = requests.receive()) {
        // Only the newest request counts; a closed channel still lets the held batch run.
        while (auto newer = requests.try_receive()) {
            *batch = std::move(*newer);
        }
        PhotoInfoResults answer{compute_photo_infos(batch->photos), batch->request_id};
        batch.reset();  // releases this thread's share of the photos' file lists
        if (!results.send(std::move(answer))) {
            return;
        }
    }
}

}  // namespace kestrane
