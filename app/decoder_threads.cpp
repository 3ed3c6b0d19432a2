/*
 * Takes decode requests off the queue and answers each with one result for the UI thread.
 * decode_request chooses the path by requested size first and by file extension second. Still
 * pictures from each path pass through still_image_texture, which applies the byte limit;
 * animations skip it and go by the budget given to decode_animation. Failures travel as ordinary
 * outcomes, so a file that cannot be decoded does not end the worker.
 */
#include "app/decoder_threads.hpp"

#include <utility>

#include "app/file_kinds.hpp"
#include "app/shell_thumbnail.hpp"
#include "app/translation.hpp"

namespace kestrane {
namespace {

bool is_gif_file(const std::filesystem::path& path) {
    return extension_key(path.native()) == "gif";
}

DecodeFailure failure(std::string_view text) {
    return DecodeFailure{std::string(translate(ui_is_french(), text))};
}

DecodeOutcome still_or_failure(std::expected<DecodedImage, std::string> picture) {
    if (!picture) {
        return failure(picture.error());
    }
    return still_image_texture(std::move(*picture));
}

// Grid thumbnails are never animated, so a GIF file shows its first frame in the grid.
DecodeOutcome decode_grid_thumbnail(ThumbnailCache& cache, const std::filesystem::path& path) {
    // No desktop thumbnail is no error: the request goes on to the cache.
    if (std::optional<DecodedImage> desktop = system_thumbnail(path)) {
        return still_image_texture(std::move(*desktop));
    }
    return still_or_failure(load_or_make_thumbnail(cache, path, grid_thumbnail_size));
}

}  // namespace

Channel<DecodeResult> decode_result_channel() {
    return bounded_channel<DecodeResult>(decode_result_capacity);
}

DecodeOutcome still_image_texture(DecodedImage decoded) {
    const std::uint64_t bytes = decoded.rgba.size();
    // Exactly 256 MiB still passes, for example 8192 x 8192 x 4 bytes; one row more is refused.
    if (bytes > max_still_image_bytes) {
        return failure(too_large_to_show_text());
    }
    return TextureImage{std::move(decoded.rgba), decoded.width, decoded.height, bytes,
                        decoded.reduced};
}

DecodeOutcome decode_request(const DecodeRequest& request, ThumbnailCache& cache) {
    const std::filesystem::path& path = request.path;
    const std::uint32_t size = request.size;
    if (size == grid_thumbnail_size) {
        return decode_grid_thumbnail(cache, path);
    }
    if (is_gif_file(path)) {
        // Size 0 means native, so it becomes a box side that no 32-bit picture side can exceed.
        const std::uint32_t max_side = size == 0 ? UINT32_MAX : size;
        // A file that cannot be animated is shown still; why it could not is not reported.
        if (auto animation = decode_animation(path, max_side, animation_budget(size))) {
            return std::move(*animation);
        }
    }
    return still_or_failure(load_or_make_thumbnail(cache, path, size));
}

void decode_worker(Sender<DecodeResult> sender, std::shared_ptr<DecodeQueue> queue,
                   std::shared_ptr<ThumbnailCache> cache, RepaintCallback repaint) {
    while (std::optional<DecodeRequest> request = queue->take_next()) {
        // The path is copied, not moved, since decode_request reads the same request later in this
        // list.
        DecodeResult result{request->path, request->size, decode_request(*request, *cache),
                            request->image_request_generation, request->sequence};
        if (!sender.send(std::move(result))) {
            return;  // the UI is gone: nobody will ever take another result
        }
        // Asked for after the send, so that the UI finds the result already delivered.
        repaint();
    }
}

}  // namespace kestrane
