/*
 * Decodes PNG, GIF, WebP, TIFF and BMP files held in memory to RGBA pixels, giving failures back
 * as text. Each decoder first reads only the header, then has prepare check the frame size,
 * reserve memory and allocate the output, and only then decodes pixels. The reservation stays with
 * the image in the returned HeldImage. Animated files give their first frame only. libtiff reads
 * through callbacks that share one TiffSource, which also collects its error message.
 */
#include "app/format_decoders.hpp"

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/bmp.hpp"
#include "app/gif_reader.hpp"

namespace kestrane {
namespace {

// Checks a header's frame and takes its budget: `decoder_bytes` besides the RGBA output.
std::expected<HeldImage, std::string> prepare(PixelSize frame, DecodeMode mode,
                                              std::uint32_t max_side, std::uint64_t decoder_bytes) {
    // The order matters: a frame that is refused or does not fit the budget must fail before the
    // resize below allocates anything for it.
    if (auto refusal = refuse_frame(frame, mode)) {
        return std::unexpected(*refusal);
    }
    auto reservation = reserve_for_decode(decoder_bytes, frame, mode, max_side);
    if (!reservation) {
        return std::unexpected(reservation.error());
    }
    HeldImage held{DecodedImage{}, std::move(*reservation)};
    held.image.width = frame.width;
    held.image.height = frame.height;
    held.image.rgba.resize(rgba_bytes(frame.width, frame.height));
    return held;
}

// Turns colour multiplied by alpha back into straight colour, rounding to nearest: 64 at alpha 128
// becomes (64 * 255 + 64) / 128 = 128. Alpha 0 is skipped because it would divide by zero, 255
// because nothing would change. Colour greater than its alpha is malformed and is capped at 255.
void unpremultiply(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        if (alpha == 0 || alpha == 255) {
            continue;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            rgba[i + c] =
                static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255 + alpha / 2) / alpha));
        }
    }
}

// --- TIFF over memory ---

struct TiffSource {
    Bytes bytes;
    // May lie past the end of the bytes, since tiff_seek does not limit it; tiff_read then returns
    // 0.
    std::uint64_t position = 0;
    std::string first_error;
};

// Gives a short count near the end: with 10 bytes left, a request for 16 copies 10.
tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    if (size <= 0 || source->position >= source->bytes.size()) {
        return 0;
    }
    const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                               source->bytes.size() - source->position);
    if (count == 0) {
        return 0;  // at the end of the data, which may be empty and hold no pointer
    }
    std::memcpy(out, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) {
    return -1;
}

// The offset is unsigned, so a backward move arrives as a wrapped value and the wrapping sum
// undoes it: from 100, an offset of 2^64 - 10 leads to 90. SEEK_SET keeps base 0.
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = source->position;
    } else if (whence == SEEK_END) {
        base = source->bytes.size();
    }
    source->position = base + offset;
    return source->position;
}

// Nothing to release: the source only views bytes that the caller of decode_tiff holds.
int tiff_close(thandle_t) {
    return 0;
}

toff_t tiff_size(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->bytes.size();
}

int tiff_map(thandle_t handle, void** base, toff_t* size) {
    auto* source = static_cast<TiffSource*>(handle);
    *base = const_cast<std::uint8_t*>(source->bytes.data());
    *size = source->bytes.size();
    return 1;
}

void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps only the first message, so that errors following from it do not replace the original
// cause. Text beyond the buffer is cut off by vsnprintf.
int keep_tiff_error(TIFF*, void* user_data, const char* module, const char* format,
                    va_list arguments) {
    auto* source = static_cast<TiffSource*>(user_data);
    if (source->first_error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        source->first_error = module != nullptr ? std::string(module) + ": " + text : text;
    }
    return 1;  // handled: nothing reaches standard error
}

int ignore_tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::string tiff_error(const TiffSource& source, const char* fallback) {
    return source.first_error.empty() ? std::string(fallback) : source.first_error;
}

}  // namespace

HeldResult decode_png(Bytes file, DecodeMode mode, std::uint32_t max_side) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, file.data(), file.size()) == 0) {
        return std::unexpected(std::string(png.message));
    }
    // Frees the read state on every early return; finish_read frees it itself.
    std::unique_ptr<png_image, decltype(&png_image_free)> guard(&png, png_image_free);
    // Must be read before png.format is overwritten below: until then it describes the file, and
    // the linear flag marks 16-bit samples. Such files are budgeted 8 more bytes a pixel, four
    // 2-byte channels, so 1000 x 1000 adds 8,000,000 bytes.
    const bool wide = (png.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    const std::uint64_t work = wide ? std::uint64_t{png.width} * png.height * 8 : 0;
    auto held = prepare({png.width, png.height}, mode, max_side, file.size() + work);
    if (!held) {
        return held;
    }
    png.format = PNG_FORMAT_RGBA;
    // Without this flag libpng takes 16-bit samples that carry no gamma information as linear,
    // which would change their brightness.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    // A row stride of 0 means tightly packed rows, which is how the buffer is sized. No background
    // colour is needed because the output keeps its alpha.
    if (png_image_finish_read(&png, nullptr, held->image.rgba.data(), 0, nullptr) == 0) {
        return std::unexpected(std::string(png.message));
    }
    return held;
}

HeldResult decode_gif_first_frame(Bytes file, DecodeMode mode, std::uint32_t max_side) {
    // The lambda captures its own copy of the span and shortens that copy as it reads, so
    // file.size() further down is still the full length.
    auto gif = GifReader::open([file](std::span<std::uint8_t> out) mutable {
        const std::size_t count = std::min(out.size(), file.size());
        if (count == 0) {
            return count;  // at the end of the data, which may be empty and hold no pointer
        }
        std::memcpy(out.data(), file.data(), count);
        file = file.subspan(count);
        return count;
    });
    if (!gif) {
        return std::unexpected(gif.error());
    }
    auto held = prepare(gif->canvas(), mode, max_side, file.size());
    if (!held) {
        return held;
    }
    auto frame = gif->next_frame(held->image);
    if (!frame) {
        return std::unexpected(frame.error());
    }
    // A file that ends without a frame is reported as a success holding nothing, so it needs a
    // test apart from the error above.
    if (!*frame) {
        return std::unexpected(std::string("GIF file holds no image"));
    }
    return held;
}

HeldResult decode_webp(Bytes file, DecodeMode mode, std::uint32_t max_side) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) {
        return std::unexpected(std::string("Invalid WebP header"));
    }
    const PixelSize frame{static_cast<std::uint32_t>(features.width),
                          static_cast<std::uint32_t>(features.height)};
    // The animation decoder keeps two canvases of its own; a still decode works in place.
    const std::uint64_t canvases = features.has_animation ? 2 : 0;
    auto held = prepare(frame, mode, max_side,
                        file.size() + canvases * rgba_bytes(frame.width, frame.height));
    if (!held) {
        return held;
    }
    DecodedImage& image = held->image;
    // A still picture is written straight into the reserved buffer, with rows of 4 bytes a pixel.
    if (!features.has_animation) {
        if (WebPDecodeRGBAInto(file.data(), file.size(), image.rgba.data(), image.rgba.size(),
                               static_cast<int>(image.width * 4)) == nullptr) {
            return std::unexpected(std::string("Invalid WebP data"));
        }
        return held;
    }
    WebPAnimDecoderOptions options;
    if (WebPAnimDecoderOptionsInit(&options) == 0) {
        return std::unexpected(std::string("WebP animation decoder unavailable"));
    }
    // MODE_RGBA gives straight alpha, so these pixels need no unpremultiply.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    WebPAnimInfo info{};
    // The canvas size must equal the header's: the copy below takes as many bytes as the output
    // holds and would otherwise run past the decoder's canvas.
    if (decoder == nullptr || WebPAnimDecoderGetInfo(decoder.get(), &info) == 0 ||
        info.canvas_width != image.width || info.canvas_height != image.height) {
        return std::unexpected(std::string("Invalid WebP animation"));
    }
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) == 0 || canvas == nullptr) {
        return std::unexpected(std::string("Invalid WebP animation frame"));
    }
    // The canvas belongs to the decoder and goes away with it on return, hence the copy.
    std::memcpy(image.rgba.data(), canvas, image.rgba.size());
    return held;
}

HeldResult decode_tiff(Bytes file, DecodeMode mode, std::uint32_t max_side) {
    TiffSource source{file, 0, {}};
    std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
    // Caps each single allocation inside libtiff, so a damaged tag cannot demand a huge block
    // before prepare has checked the frame.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                        static_cast<tmsize_t>(decoder_allocation_limit));
    // The handlers are set for this one TIFF, not globally, so decodes running on other threads
    // keep their messages apart.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_tiff_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_tiff_warning, &source);
    // "r" opens for reading and "m" turns off memory mapping, so the data comes through tiff_read
    // and tiff_seek. source and options are declared earlier and so outlive the handle.
    std::unique_ptr<TIFF, TiffCloser> tiff(
        TIFFClientOpenExt("TIFF", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close,
                          tiff_size, tiff_map, tiff_unmap, options.get()));
    if (tiff == nullptr) {
        return std::unexpected(tiff_error(source, "Cannot read the TIFF header"));
    }
    // libtiff expects room for 1024 characters here.
    char message[1024] = {};
    TIFFRGBAImage reader{};
    // Begin runs only if the layout can be converted at all. Its 0 argument lets libtiff carry on
    // past damaged data, so a partly readable picture can still come out.
    if (TIFFRGBAImageOK(tiff.get(), message) == 0 ||
        TIFFRGBAImageBegin(&reader, tiff.get(), 0, message) == 0) {
        return std::unexpected(std::string(message));
    }
    std::unique_ptr<TIFFRGBAImage, decltype(&TIFFRGBAImageEnd)> reading(&reader, TIFFRGBAImageEnd);
    // A whole uncompressed picture in one strip is the most libtiff reads at once.
    const std::uint64_t stored = std::uint64_t{reader.width} * reader.height *
                                 reader.samplesperpixel *
                                 std::max<std::uint16_t>(reader.bitspersample, 8) / 8;
    // Samples under 8 bits are counted as a whole byte. 1000 x 800 with three 16-bit samples gives
    // 800,000 * 3 * 16 / 8 = 4,800,000 bytes on top of the file.
    auto held = prepare({reader.width, reader.height}, mode, max_side, file.size() + stored);
    if (!held) {
        return held;
    }
    // Rows stay in the order they are stored; the EXIF orientation turns them afterwards.
    reader.req_orientation = reader.orientation;
    // libtiff packs a pixel with red in the lowest byte and alpha in the highest, which on a
    // little-endian machine is R, G, B, A in memory.
    auto* raster = reinterpret_cast<std::uint32_t*>(held->image.rgba.data());
    if (TIFFRGBAImageGet(&reader, raster, reader.width, reader.height) == 0) {
        return std::unexpected(tiff_error(source, "Cannot decode the TIFF pixels"));
    }
    if (reader.alpha != 0) {
        // libtiff hands back associated alpha, whichever kind the file stores.
        unpremultiply(held->image.rgba);
    }
    return held;
}

HeldResult decode_bmp_file(Bytes file, DecodeMode mode, std::uint32_t max_side) {
    auto info = read_bmp_info(file);
    if (!info) {
        return std::unexpected(info.error());
    }
    const std::uint64_t stored =
        std::uint64_t{info->width} * info->height * (info->has_alpha ? 4 : 3);
    // The decoded pixels exist beside the file and the output, so they are budgeted too: 100 x 50
    // without alpha adds 15,000 bytes.
    auto held = prepare({info->width, info->height}, mode, max_side, file.size() + stored);
    if (!held) {
        return held;
    }
    auto bmp = decode_bmp(file, stored);
    if (!bmp) {
        return std::unexpected(bmp.error());
    }
    DecodedImage& image = held->image;
    // The decoded pixels, still with their own channel count, replace the buffer prepare made.
    // expand_to_rgba must follow to bring them to four channels; width and height are already set.
    image.rgba = std::move(bmp->pixels);
    expand_to_rgba(image, bmp->channels());
    return held;
}

}  // namespace kestrane
