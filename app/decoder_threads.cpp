#include "app/decoder_threads.hpp"

#include <algorithm>

#include "app/decoding.hpp"
#include "app/shell_thumbnail.hpp"
#include "app/translation.hpp"

namespace kestrane {
namespace {

DecodedImage from_pixels(ThumbnailPixels pixels) {
    return DecodedImage{std::move(pixels.rgba), pixels.width, pixels.height, pixels.reduced};
}

DecodeOutcome through_cache(const DecodeRequest& request, ThumbnailCache& cache) {
    const DecodeMode mode = request.size == 0 ? DecodeMode::Full : DecodeMode::Thumbnail;
    auto made = cache.load_or_make(
        request.path, request.size, [&]() -> std::expected<ThumbnailPixels, std::string> {
            auto decoded = decode_image(request.path, mode, request.size);
            if (!decoded) {
                return std::unexpected(decoded.error());
            }
            return ThumbnailPixels{std::move(decoded->rgba), decoded->width, decoded->height,
                                   decoded->reduced};
        });
    if (!made) {
        return DecodeFailure{made.error()};
    }
    return still_image_texture(from_pixels(std::move(*made)));
}

}  // namespace

AnimationTimeline animation_timeline(const std::vector<std::uint32_t>& delays_ms, Repeat repeat) {
    AnimationTimeline timeline{{}, repeat};
    std::uint64_t end = 0;
    for (std::uint32_t delay : delays_ms) {
        end += std::max<std::uint32_t>(delay, 1);
        timeline.frame_ends_ms.push_back(end);
    }
    return timeline;
}

DecodeOutcome still_image_texture(DecodedImage decoded) {
    if (decoded.rgba.size() > max_still_image_bytes) {
        return DecodeFailure{std::string(translate(ui_is_french(), "Image too large to show"))};
    }
    const std::uint64_t bytes = decoded.rgba.size();
    return TextureImage{std::move(decoded.rgba), decoded.width, decoded.height, bytes,
                        decoded.reduced};
}

DecodeOutcome decode_request(const DecodeRequest& request, ThumbnailCache& cache) {
    if (request.size == grid_thumbnail_size) {
        if (auto desktop = system_thumbnail(request.path)) {
            return still_image_texture(std::move(*desktop));
        }
    }
    return through_cache(request, cache);
}

void decode_worker(Sender<DecodeResult> results, std::shared_ptr<DecodeQueue> queue,
                   std::shared_ptr<ThumbnailCache> cache, RepaintCallback repaint) {
    while (auto request = queue->take_next()) {
        DecodeResult result{request->path, request->size, decode_request(*request, *cache),
                            request->image_request_generation, request->sequence};
        if (!results.send(std::move(result))) {
            return;
        }
        repaint();
    }
}

}  // namespace kestrane
