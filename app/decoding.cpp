/*
 * Picks a decoder by file kind and extension, then bounds the picture for the GPU. decode_image
 * runs dispatch and hands the picture it yields to fit_texture, so the texture limit holds
 * whichever decoder answered. RAW files and JPEG thumbnails have a further path to try when the
 * first one fails or falls short.
 */
#include "app/decoding.hpp"

#include <algorithm>
#include <atomic>

#include "app/decode_budget.hpp"
#include "app/embedded.hpp"
#include "app/embedded_preview.hpp"
#include "app/file_kinds.hpp"
#include "app/image_library.hpp"
#include "app/jxl_decoding.hpp"
#include "app/system_decoding.hpp"

namespace kestrane {
namespace {

using Decoded = std::expected<DecodedImage, std::string>;

// Pixels a preview may fall short of the box: for a box of 256, a longer side of 224 is accepted
// and 223 is not.
constexpr std::uint64_t preview_slack = 32;

// Relaxed access is enough because the number stands alone: no other data is published through it.
std::atomic<std::uint32_t> texture_side_limit{0};

std::uint64_t longer_side(const DecodedImage& image) {
    return std::max(image.width, image.height);
}

Decoded decode_raw(const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side) {
    const std::vector<EmbeddedJpeg> candidates = find_embedded_jpegs(path);
    // The empty test must come before back(), which needs at least one element.
    if (mode == DecodeMode::Thumbnail && !candidates.empty() &&
        candidates.back().longer_side() + preview_slack >= max_side) {
        auto preview = decode_embedded_preview(path, candidates, mode, max_side);
        // Checked again on the decoded pixels: a preview that comes out too small is dropped in
        // favour of the system codecs.
        if (preview && longer_side(*preview) + preview_slack >= max_side) {
            return preview;
        }
    }
    auto decoded = decode_with_system_codecs(path, mode, max_side);
    if (decoded) {
        return decoded;
    }
    auto preview = decode_embedded_preview(path, candidates, mode, max_side);
    if (preview) {
        return preview;
    }
    return decoded;
}

Decoded dispatch(const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side) {
    switch (file_kind(path)) {
        case FileKind::HeifFamily:
            return decode_with_system_codecs(path, mode, max_side);
        case FileKind::Raw:
            return decode_raw(path, mode, max_side);
        case FileKind::Other:
            break;
    }
    // A failure here is dropped; the decoder reached further down reports its own.
    if (mode == DecodeMode::Thumbnail && is_jpeg_extension(path)) {
        if (auto decoded = decode_with_system_codecs(path, mode, max_side)) {
            return decoded;
        }
    }
    if (is_jxl_extension(path)) {
        return decode_jxl_file(path, mode, max_side);
    }
    return decode_with_image_library(path, mode, max_side);
}

// A picture larger than a texture may be is reduced to the largest one; that is the
// machine's limit, not the file's, so `reduced` keeps its value.
Decoded fit_texture(DecodedImage image) {
    const std::uint32_t limit = texture_side_limit.load(std::memory_order_relaxed);
    if (limit == 0 || longer_side(image) <= limit) {
        return image;
    }
    // With a limit of 16384, 20000 x 10000 becomes 16384 x 8192. The longer side exceeds the limit
    // here, so the target is no larger than the source, as reduce_box requires.
    const PixelSize target = fitted_size({image.width, image.height}, limit);
    auto reservation = decode_budget().reserve(rgba_bytes(target.width, target.height));
    if (!reservation) {
        return std::unexpected(reservation.error());
    }
    DecodedImage fitted = reduce_box(image, target);
    fitted.reduced = image.reduced;
    return fitted;
}

}  // namespace

void set_max_texture_side(std::uint32_t side) {
    texture_side_limit.store(side, std::memory_order_relaxed);
}

std::uint32_t max_texture_side() {
    return texture_side_limit.load(std::memory_order_relaxed);
}

std::expected<DecodedImage, std::string> decode_image(const std::filesystem::path& path,
                                                      DecodeMode mode, std::uint32_t max_side) {
    auto decoded = dispatch(path, mode, max_side);
    if (!decoded) {
        return decoded;
    }
    return fit_texture(std::move(*decoded));
}

}  // namespace kestrane
