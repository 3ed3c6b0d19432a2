// The application's four decoder threads over one thumbnail cache, for the tests and the
// benchmarks: requests go in through `ask`, results come out of `results.receiver`. Test
// thread only; the pool shuts its queue down and joins its threads when it goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/decoder_threads.hpp"
#include "platform/thread.hpp"

namespace kestrane::testing {

inline constexpr std::uint64_t pool_generation = 1;

class DecoderPool {
  public:
    explicit DecoderPool(const std::filesystem::path& cache_folder,
                         const RepaintCallback& repaint = RepaintCallback());
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;
    ~DecoderPool();

    // Queues `path` at `size` for a visible cell.
    void ask(const std::filesystem::path& path, std::uint32_t size);

    // Waits until every decoder thread has ended.
    void join();

    std::shared_ptr<DecodeQueue> queue = std::make_shared<DecodeQueue>();
    Channel<DecodeResult> results = decode_result_channel();

  private:
    std::vector<platform::ScopedThread> threads_;
};

}  // namespace kestrane::testing
