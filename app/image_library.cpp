/*
 * Reads the whole file into memory, settles on one ImageFormat and hands the bytes to that
 * format's decoder, then gives the held pixels to finish_decode together with the EXIF
 * orientation. Each stage that can fail passes its text on through std::unexpected, so the first
 * failure ends the decode. The functions share no state: the file's bytes belong to
 * decode_with_image_library, which drops them once the decoder has returned.
 */
#include "app/image_library.hpp"

#include <cstring>

#include "app/decode_budget.hpp"
#include "app/file_bytes.hpp"
#include "app/file_kinds.hpp"
#include "app/format_decoders.hpp"
#include "app/jpeg_decoding.hpp"
#include "app/metadata.hpp"

namespace kestrane {
namespace {

// The size test comes first and keeps memcmp inside `head`: "WEBP" at 8 needs at least 12 bytes.
bool starts_with(std::span<const std::uint8_t> head, std::string_view prefix, std::size_t at = 0) {
    return head.size() >= at + prefix.size() &&
           std::memcmp(head.data() + at, prefix.data(), prefix.size()) == 0;
}

HeldResult decode_jpeg_picture(Bytes file, DecodeMode mode, std::uint32_t max_side) {
    // Without DCT scaling even a Thumbnail decode comes back at the frame's full size.
    auto decoding = decode_jpeg(file, mode, max_side, DctScaling::none);
    if (!decoding) {
        return std::unexpected(decoding.error());
    }
    return std::move(decoding->held);
}

HeldResult decode_format(ImageFormat format, Bytes file, DecodeMode mode, std::uint32_t max_side) {
    switch (format) {
        case ImageFormat::Jpeg:
            return decode_jpeg_picture(file, mode, max_side);
        case ImageFormat::Png:
            return decode_png(file, mode, max_side);
        case ImageFormat::Gif:
            return decode_gif_first_frame(file, mode, max_side);
        case ImageFormat::WebP:
            return decode_webp(file, mode, max_side);
        case ImageFormat::Tiff:
            return decode_tiff(file, mode, max_side);
        case ImageFormat::Bmp:
            return decode_bmp_file(file, mode, max_side);
        // Listed instead of a default label, so a compiler that checks enum switches can point out
        // a format added without a decoder.
        case ImageFormat::Unknown:
            break;
    }
    return std::unexpected(std::string("The image format could not be determined"));
}

}  // namespace

ImageFormat format_from_signature(std::span<const std::uint8_t> head) {
    if (starts_with(head, "\xFF\xD8\xFF")) {
        return ImageFormat::Jpeg;
    }
    if (starts_with(head, "\x89PNG\r\n\x1A\n")) {
        return ImageFormat::Png;
    }
    if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) {
        return ImageFormat::Gif;
    }
    // RIFF is a container for other content too; bytes 4 to 7 hold a size that varies, so they are
    // skipped.
    if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) {
        return ImageFormat::WebP;
    }
    // The explicit length keeps the NUL bytes: taken as a plain C string, "MM\0*" would shrink to
    // "MM".
    if (starts_with(head, std::string_view("II*\0", 4)) ||
        starts_with(head, std::string_view("MM\0*", 4))) {
        return ImageFormat::Tiff;
    }
    if (starts_with(head, "BM")) {
        return ImageFormat::Bmp;
    }
    return ImageFormat::Unknown;
}

ImageFormat format_from_extension(const std::filesystem::path& path) {
    if (is_jpeg_extension(path)) {
        return ImageFormat::Jpeg;
    }
    const std::string extension = extension_key(path.native());
    if (extension == "png") {
        return ImageFormat::Png;
    }
    if (extension == "gif") {
        return ImageFormat::Gif;
    }
    if (extension == "webp") {
        return ImageFormat::WebP;
    }
    if (extension == "tif" || extension == "tiff") {
        return ImageFormat::Tiff;
    }
    if (extension == "bmp") {
        return ImageFormat::Bmp;
    }
    return ImageFormat::Unknown;
}

std::expected<DecodedImage, std::string> decode_with_image_library(
    const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side) {
    auto file = read_file_bytes(path, decoder_allocation_limit);
    if (!file) {
        return std::unexpected(file.error().text());
    }
    ImageFormat format = format_from_signature(*file);
    if (format == ImageFormat::Unknown) {
        format = format_from_extension(path);
    }
    auto held = decode_format(format, *file, mode, max_side);
    if (!held) {
        return std::unexpected(held.error());
    }
    // clear() alone keeps the capacity; shrink_to_fit() asks for the memory back before
    // finish_decode starts. The orientation is looked up by path, so it does not need these bytes.
    file->clear();
    file->shrink_to_fit();
    return finish_decode(std::move(*held), mode, max_side, exif_orientation_of_file(path));
}

}  // namespace kestrane
