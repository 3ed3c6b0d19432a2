// The decoder threads: they take the most urgent request of the decode queue, decode it (grid
// thumbnails through the desktop's thumbnails and the thumbnail cache, GIF files as animations,
// everything else through the thumbnail cache and the dispatcher) and send the UI thread a
// `DecodeResult` over the bounded `decode_result_channel`, asking for a repaint after each.
//
// Each decoder thread owns its sender and its shares of the queue and the cache; the records
// are plain values handed from a decoder thread to the UI thread, which owns the receiver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "app/animation.hpp"
#include "app/channel.hpp"
#include "app/decode_queue.hpp"
#include "app/decoded_image.hpp"
#include "app/repaint.hpp"
#include "app/thumbnail_cache.hpp"
#include "platform/error.hpp"

namespace kestrane {

inline constexpr std::size_t decoder_thread_count = 4;
inline constexpr std::size_t decode_result_capacity = 8;

// One still picture ready for upload: `image` holds straight (not premultiplied) RGBA and
// says whether it has fewer pixels than the file offers; `bytes` (width x height x 4) is what
// the texture budgets count.
struct TextureImage {
    DecodedImage image;
    std::uint64_t bytes = 0;
};

// The error text of a decode, translated where it is one of the interface's own texts.
struct DecodeFailure {
    std::string text;
};

using DecodeOutcome = std::variant<TextureImage, AnimationFrames, DecodeFailure>;

struct DecodeResult {
    std::filesystem::path path;  // the request's
    std::uint32_t size = 0;      // the request's: 0 native, 256 grid thumbnail, else largest side
    DecodeOutcome outcome;
    std::uint64_t image_request_generation = 0;  // the request's; older folders' are dropped
};

// The channel from the decoder threads to the UI: a decoder waits while eight results are
// undelivered, and ends once the receiver is gone.
[[nodiscard]] Channel<DecodeResult> decode_result_channel();

// A still picture as the UI takes it; "Image too large to show" (translated) when its RGBA
// data exceeds 256 MiB.
[[nodiscard]] DecodeOutcome still_image_texture(DecodedImage decoded);

// Decodes `path` at `size` as a decoder thread does (no queue, no channel).
[[nodiscard]] DecodeOutcome decode_outcome(ThumbnailCache& cache, const std::filesystem::path& path,
                                           std::uint32_t size);

// The body of a decoder thread. Returns once the queue is shut down and empty, or when a
// result cannot be sent because the receiver is gone (a decoder waiting on a full channel is
// woken by that and ends too). Every request taken is answered by exactly one result before.
void decode_worker(Sender<DecodeResult> sender, std::shared_ptr<DecodeQueue> queue,
                   std::shared_ptr<ThumbnailCache> cache, RepaintCallback repaint);

// Starts the application's `decoder_thread_count` decoder threads, detached, each with its
// own copy of `sender`. A thread that cannot be started is reported; those started run on.
platform::SysResult<void> start_decoder_threads(const Sender<DecodeResult>& sender,
                                                const std::shared_ptr<DecodeQueue>& queue,
                                                const std::shared_ptr<ThumbnailCache>& cache,
                                                const RepaintCallback& repaint);

}  // namespace kestrane
