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
#include <vector>

#include "app/animation.hpp"
#include "app/channel.hpp"
#include "app/decode_budget.hpp"
#include "app/decode_queue.hpp"
#include "app/decoded_image.hpp"
#include "app/repaint.hpp"
#include "app/thumbnail_cache.hpp"

namespace kestrane {

inline constexpr std::size_t decoder_thread_count = 4;
inline constexpr std::size_t decode_result_capacity = 8;
// The size of the grid's thumbnails, which are never animated.
inline constexpr std::uint32_t grid_thumbnail_size = 256;
// The largest still picture handed to the UI: 256 MiB of RGBA.
inline constexpr std::uint64_t max_still_image_bytes = largest_texture_bytes;

// One still picture ready for upload: straight (not premultiplied) 8-bit RGBA rows from the
// top; `bytes` (width x height x 4) is what the texture budgets count.
struct TextureImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;
    bool reduced = false;  // fewer pixels than the file offers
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
    std::uint64_t sequence = 0;  // the request's: a result of an older request is told apart
};

// The channel from the decoder threads to the UI: a decoder waits while eight results are
// undelivered, and ends once the receiver is gone.
[[nodiscard]] Channel<DecodeResult> decode_result_channel();

// A still picture as the UI takes it; "Image too large to show" (translated) when its RGBA
// data exceeds 256 MiB.
[[nodiscard]] DecodeOutcome still_image_texture(DecodedImage decoded);

// Decodes one request as a decoder thread does (no queue, no channel): grid thumbnails from
// the desktop's thumbnails, else through the thumbnail cache; a GIF file at any other size as
// an animation when it can be one; everything else through the cache (which the native size
// bypasses).
[[nodiscard]] DecodeOutcome decode_request(const DecodeRequest& request, ThumbnailCache& cache);

// The body of a decoder thread. Returns once the queue is shut down and empty, or when a
// result cannot be sent because the receiver is gone (a decoder waiting on a full channel is
// woken by that and ends too). Every request taken is answered by exactly one result before.
void decode_worker(Sender<DecodeResult> sender, std::shared_ptr<DecodeQueue> queue,
                   std::shared_ptr<ThumbnailCache> cache, RepaintCallback repaint);

}  // namespace kestrane
