// The catalog info thread: runs the photo-info pass in the background for the engine. Its
// only state is its two channel ends; it owns what it holds of a batch until it answers.
// Catalog info thread only.
#pragma once

#include "app/channel.hpp"
#include "app/photo.hpp"

namespace kestrane {

// Answers, for each measuring run, the newest batch queued when the run began; batches it
// replaced are dropped unanswered. Ends when the request channel is closed and empty, or
// when an answer cannot be sent because the engine's receiver is gone.
void catalog_info_worker(Receiver<PhotoInfoBatch> requests, Sender<PhotoInfoResults> results);

}  // namespace kestrane
