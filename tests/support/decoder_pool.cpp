/*
 * Runs a fixed number of decoder threads over one queue and one thumbnail cache: `ask` queues
 * work, and the destructor stops the queue before it waits for the threads.
 */
#include "tests/support/decoder_pool.hpp"

#include <gtest/gtest.h>

namespace kestrane::testing {

DecoderPool::DecoderPool(const std::filesystem::path& cache_folder,
                         const RepaintCallback& repaint) {
    auto cache = std::make_shared<ThumbnailCache>(cache_folder);
    for (std::size_t i = 0; i < decoder_thread_count; ++i) {
        // Each thread gets its own sender and shares ownership of the queue and the cache, so both
        // outlive the last worker.
        auto thread =
            platform::ScopedThread::start([sender = results.sender, queue = queue, cache, repaint] {
                decode_worker(sender, queue, cache, repaint);
            });
        if (!thread) {
            ADD_FAILURE() << "cannot start a decoder thread: " << thread.error().text();
            continue;
        }
        threads_.push_back(std::move(*thread));
    }
    results.sender.close();  // the threads hold the only senders
}

DecoderPool::~DecoderPool() {
    // Must come before the join, which would otherwise wait for workers still serving the queue.
    queue->shutdown();
    join();
}

void DecoderPool::ask(const std::filesystem::path& path, std::uint32_t size) {
    queue->push(pool_generation, {path, size}, decode_priority::visible_cell);
}

void DecoderPool::join() {
    for (auto& thread : threads_) {
        thread.join();
    }
}

}  // namespace kestrane::testing
