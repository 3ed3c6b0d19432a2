/*
 * Turns a photo file into an RGBA picture with one of three codecs, chosen by the kind of the
 * file. The decoders share a path: read the file into memory, decode it, release what the codec
 * held, and let finish_decode do the fitting and turning. The HEIF and RAW decoders check the
 * frame and reserve memory between opening and decoding, and that reservation travels with the
 * pixels. Inner errors are bare texts; the entry point wraps them once with the file name.
 */
#include "app/system_decoding.hpp"

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "app/decode_budget.hpp"
#include "app/file_bytes.hpp"
#include "app/file_kinds.hpp"
#include "app/jpeg_decoding.hpp"
#include "app/metadata.hpp"
#include "app/translation.hpp"
#include "app/unicode.hpp"

namespace kestrane {
namespace {

using Decoded = std::expected<DecodedImage, std::string>;

// The largest file a system codec reads into memory.
constexpr std::uint64_t largest_codec_file = decoder_allocation_limit;

// --- JPEG ---

Decoded decode_jpeg_file(const std::filesystem::path& path, DecodeMode mode,
                         std::uint32_t max_side) {
    // Read failures and decode failures both leave as plain text, without the path.
    auto file = read_file_bytes(path, largest_codec_file);
    if (!file) {
        return std::unexpected(file.error().text());
    }
    auto decoding = decode_jpeg(*file, mode, max_side, DctScaling::cover_box);
    if (!decoding) {
        return std::unexpected(decoding.error());
    }
    // The compressed bytes are no longer needed, and clear() alone would keep their memory while
    // finish_decode works on the pixels.
    file->clear();
    file->shrink_to_fit();
    // Taken before the picture is moved away and possibly turned, which could swap its sides. A
    // 4000 x 3000 frame decoded to 1000 x 750 counts as scaled even if finish_decode then has
    // nothing left to shrink.
    const PixelSize decoded{decoding->held.image.width, decoding->held.image.height};
    const bool scaled_by_dct = decoded != decoding->frame;
    DecodedImage image =
        finish_decode(std::move(decoding->held), mode, max_side, exif_orientation_of_file(path));
    image.reduced = image.reduced || scaled_by_dct;
    return image;
}

// --- HEIF family ---

void initialise_libheif() {
    // Decoders may arrive here from several threads at once; call_once makes the later ones wait
    // until the first has finished the initialisation.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// These deleters give libheif's C objects to unique_ptr, so the early error returns below release
// whatever exists by then.
struct HeifContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// Copies the message, so the text does not depend on how long libheif keeps its own.
std::string heif_text(const heif_error& error) {
    return error.message != nullptr ? std::string(error.message) : "HEIF decoding failed";
}

// Opens the primary image, checks its frame, reserves memory, decodes to interleaved RGBA and
// copies the rows out.
Decoded decode_heif_file(const std::filesystem::path& path, DecodeMode mode,
                         std::uint32_t max_side) {
    initialise_libheif();
    auto file = read_file_bytes(path, largest_codec_file);
    if (!file) {
        return std::unexpected(file.error().text());
    }
    // The context reads straight from the file's bytes, so they must outlive it. Declaring the
    // context after the file ensures this on each return, since locals are destroyed in reverse
    // order.
    std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), file->data(),
                                                                  file->size(), nullptr);
    if (error.code != heif_error_Ok) {
        return std::unexpected(heif_text(error));
    }
    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    if (error.code != heif_error_Ok) {
        return std::unexpected(heif_text(error));
    }
    std::unique_ptr<heif_image_handle, HeifHandleRelease> handle(raw_handle);
    const PixelSize frame{static_cast<std::uint32_t>(heif_image_handle_get_width(handle.get())),
                          static_cast<std::uint32_t>(heif_image_handle_get_height(handle.get()))};
    // The handle already knows the size, so a frame that is too large is refused before any pixels
    // are decoded.
    if (auto refusal = refuse_frame(frame, mode)) {
        return std::unexpected(*refusal);
    }
    // libheif holds the coded planes (up to 16 bits, three of them) and its own RGBA picture.
    const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
    // Ten bytes a pixel plus the file: a 4000 x 3000 frame asks for 120,000,000 bytes on top of
    // its file size. The reservation must come before heif_decode_image, which makes the
    // allocations it accounts for.
    auto reservation = reserve_for_decode(file->size() + pixels * 6 + pixels * 4, frame, mode,
                                          max_side, decode_budget_bytes);
    if (!reservation) {
        return std::unexpected(reservation.error());
    }
    heif_image* raw_image = nullptr;
    error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGBA, nullptr);
    if (error.code != heif_error_Ok) {
        return std::unexpected(heif_text(error));
    }
    std::unique_ptr<heif_image, HeifImageRelease> image(raw_image);
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // The budget and the buffer below rest on the pixel count from the handle, so the decoded
    // picture must have the same count. The stride may be larger than a row but not smaller, or
    // the copy would read past the row.
    if (plane == nullptr || width <= 0 || height <= 0 ||
        std::uint64_t(width) * std::uint64_t(height) != pixels || stride < width * 4) {
        return std::unexpected(std::string("Invalid decoded HEIF picture"));
    }
    // The reservation moves in with the pixels and so stays claimed while finish_decode runs.
    HeldImage held{DecodedImage{}, std::move(*reservation)};
    held.image.width = static_cast<std::uint32_t>(width);
    held.image.height = static_cast<std::uint32_t>(height);
    held.image.rgba.resize(pixels * 4);
    // Copied row by row because libheif may pad its rows, while the held picture is tightly
    // packed.
    for (int y = 0; y < height; ++y) {
        std::memcpy(held.image.rgba.data() + static_cast<std::size_t>(y) * width * 4,
                    plane + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    }
    // The plane belongs to the image, so this has to follow the copy. It comes before
    // finish_decode so that libheif's memory is not held during the fitting.
    image.reset();
    handle.reset();
    context.reset();
    // libheif has already turned and mirrored the picture as the file says.
    return finish_decode(std::move(held), mode, max_side, 1);
}

// --- RAW ---

struct ProcessedImageFree {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

// Returns the object even when opening fails; the caller must look at the code first. The buffer
// is not copied, so the file's bytes must stay alive and unmoved as long as LibRaw reads from it.
std::unique_ptr<LibRaw> opened_raw(const std::vector<std::uint8_t>& file, int& code) {
    // LibRaw's state is several hundred kilobytes: never on a decoder's stack.
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    // Data errors become the error code; LibRaw would also print them to standard error.
    raw->set_dataerror_handler([](void*, const char*, int) {}, nullptr);
    code = raw->open_buffer(const_cast<std::uint8_t*>(file.data()), file.size());
    return raw;
}

Decoded decode_raw_file(const std::filesystem::path& path, DecodeMode mode,
                        std::uint32_t max_side) {
    // The file may be as large as the whole decode budget here, a different limit from that of the
    // other two decoders.
    auto file = read_file_bytes(path, decode_budget_bytes);
    if (!file) {
        return std::unexpected(file.error().text());
    }
    int code = LIBRAW_SUCCESS;
    std::unique_ptr<LibRaw> raw = opened_raw(*file, code);
    if (code != LIBRAW_SUCCESS) {
        return std::unexpected(std::string(libraw_strerror(code)));
    }
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    const PixelSize frame{sizes.width, sizes.height};
    // The sensor area can be larger than the visible frame because of its margins, so it is
    // checked separately from the frame. This also bounds the sum reserved below.
    const std::uint64_t raw_pixels = std::uint64_t{sizes.raw_width} * sizes.raw_height;
    if (raw_pixels > largest_frame_pixels) {
        return std::unexpected(budget_error_text());
    }
    if (auto refusal = refuse_frame(frame, mode)) {
        return std::unexpected(*refusal);
    }
    // Half size merges each 2 x 2 block of sensor sites: a quarter of the work, and still
    // large enough whenever the box wants at most half the frame.
    const bool half = mode == DecodeMode::Thumbnail &&
                      std::uint64_t{max_side} * 2 <= std::max(frame.width, frame.height);
    // LibRaw rounds the halved sides up.
    // Sensors without a colour filter array ignore half size: the budget assumes the whole frame.
    const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
    // The sensor data (up to four 16-bit samples a site), LibRaw's 16-bit RGBA working picture
    // and its 8-bit RGB output.
    auto reservation = reserve_for_decode(file->size() + raw_pixels * 8 + pixels * 8 + pixels * 3,
                                          frame, mode, max_side, decode_budget_bytes);
    if (!reservation) {
        return std::unexpected(reservation.error());
    }
    // These must be set before dcraw_process, which reads them. Eight bits a sample is also what
    // the size check on the result expects.
    libraw_output_params_t& params = raw->imgdata.params;
    params.user_flip = 0;  // the EXIF orientation turns the picture afterwards
    params.output_bps = 8;
    params.use_camera_wb = 1;
    // With a frame 6001 pixels wide, a box of 3000 takes half size and gets 3001 pixels, still
    // enough to cover it; a box of 3001 needs the full decode.
    params.half_size = half ? 1 : 0;
    // Processing works on the unpacked sensor data, so it runs only after unpack has succeeded.
    if ((code = raw->unpack()) != LIBRAW_SUCCESS ||
        (code = raw->dcraw_process()) != LIBRAW_SUCCESS) {
        return std::unexpected(std::string(libraw_strerror(code)));
    }
    std::unique_ptr<libraw_processed_image_t, ProcessedImageFree> processed(
        raw->dcraw_make_mem_image(&code));
    if (processed == nullptr || code != LIBRAW_SUCCESS) {
        return std::unexpected(std::string(libraw_strerror(code)));
    }
    // The processed picture is a separate allocation, so the sensor data and working picture can
    // go now. The references to sizes and params dangle from here on; frame and pixels are copies
    // and stay valid.
    raw.reset();
    const unsigned channels = processed->colors;
    // Accepts grey or RGB of eight bits whose data length matches its sides exactly. Fewer pixels
    // than the frame are expected at half size; more would exceed what was reserved.
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
        (channels != 1 && channels != 3) || processed->width == 0 || processed->height == 0 ||
        std::uint64_t{processed->width} * processed->height > pixels ||
        processed->data_size != std::uint64_t{processed->width} * processed->height * channels) {
        return std::unexpected(std::string("Invalid decoded RAW picture"));
    }
    // Kept for the comparison at the end, because finish_decode may change or swap the sides.
    const PixelSize held_size{processed->width, processed->height};
    HeldImage held{DecodedImage{}, std::move(*reservation)};
    held.image.width = processed->width;
    held.image.height = processed->height;
    // The buffer briefly holds one or three bytes a pixel. expand_to_rgba must run before
    // finish_decode, which takes RGBA: 6000 x 4000 in RGB grows from 72,000,000 to 96,000,000
    // bytes.
    held.image.rgba.assign(processed->data, processed->data + processed->data_size);
    processed.reset();
    expand_to_rgba(held.image, channels);
    DecodedImage image =
        finish_decode(std::move(held), mode, max_side, exif_orientation_of_file(path));
    // A half-size decode counts as reduced even when it needed no further shrinking.
    image.reduced = image.reduced || held_size != frame;
    return image;
}

}  // namespace

std::expected<DecodedImage, std::string> decode_with_system_codecs(
    const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side) {
    Decoded result;
    switch (file_kind(path)) {
        case FileKind::HeifFamily:
            result = decode_heif_file(path, mode, max_side);
            break;
        case FileKind::Raw:
            result = decode_raw_file(path, mode, max_side);
            break;
        case FileKind::Other:
            result = decode_jpeg_file(path, mode, max_side);
            break;
    }
    if (result) {
        return result;
    }
    // A path is raw bytes on this platform and need not be UTF-8, while the message is text to be
    // shown.
    const std::string file = to_valid_utf8(path.native());
    return std::unexpected(
        translate_with_args(CANNOT_DECODE_TEXT, {{"file", file}, {"error", result.error()}}));
}

}  // namespace kestrane
