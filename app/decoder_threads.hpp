// The decoder threads: each takes the most urgent live request from the shared `DecodeQueue`,
// decodes it and sends the result to the UI thread over the bounded result channel.
//
// `decode_worker` is the body of one decoder thread; it owns its sender and its shares of the
// queue and the thumbnail cache. Results are plain values: RGBA buffers, never GL objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/channel.hpp"
#include "app/decode_queue.hpp"
#include "app/decoded_image.hpp"
#include "app/repaint.hpp"
#include "app/thumbnail_cache.hpp"

namespace kestrane {

// The size of the grid's thumbnails.
inline constexpr std::uint32_t grid_thumbnail_size = 256;
// The largest still picture handed to the UI: 256 MiB of RGBA.
inline constexpr std::uint64_t max_still_image_bytes = 268'435'456;
inline constexpr std::size_t decode_result_capacity = 8;

// One still picture: 8-bit RGBA rows from the top, not premultiplied.
struct TextureImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;  // width x height x 4
    bool reduced = false;     // fewer pixels than the file offers
};

struct Repeat {
    enum class Kind : std::uint32_t { Infinite = 0, Finite = 1 };
    Kind kind = Kind::Infinite;
    std::uint32_t count = 0;  // passes, for Finite
};

struct AnimationTimeline {
    std::vector<std::uint64_t> frame_ends_ms;  // strictly increasing
    Repeat repeat;
};

struct AnimationFrames {
    std::vector<std::vector<std::uint8_t>> frames;  // RGBA, all of width x height
    AnimationTimeline timeline;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;  // of all frames together
};

struct DecodeFailure {
    std::string text;
};

using DecodeOutcome = std::variant<TextureImage, AnimationFrames, DecodeFailure>;

struct DecodeResult {
    std::filesystem::path path;
    std::uint32_t size = 0;
    DecodeOutcome outcome;
    std::uint64_t image_request_generation = 0;
    std::uint64_t sequence = 0;  // the request's: a result of an older request is told apart
};

// The frame ends of an animation: each delay counts at least 1 ms.
[[nodiscard]] AnimationTimeline animation_timeline(const std::vector<std::uint32_t>& delays_ms,
                                                   Repeat repeat);

// A decoded picture as a still result, or the translated "Image too large to show".
[[nodiscard]] DecodeOutcome still_image_texture(DecodedImage decoded);

// Decodes one request: grid thumbnails from the desktop's thumbnails, else through the
// thumbnail cache; other sizes through the cache (which the native size bypasses).
[[nodiscard]] DecodeOutcome decode_request(const DecodeRequest& request, ThumbnailCache& cache);

// The body of a decoder thread: ends when the queue is shut down or the UI's receiver is gone.
void decode_worker(Sender<DecodeResult> results, std::shared_ptr<DecodeQueue> queue,
                   std::shared_ptr<ThumbnailCache> cache, RepaintCallback repaint);

}  // namespace kestrane
