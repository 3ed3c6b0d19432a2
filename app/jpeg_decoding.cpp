/*
 * Decodes JPEG streams to RGBA through TurboJPEG and finds where such a stream ends. decode_jpeg
 * goes from header to scale, size limits, memory reservation and the search for the end marker,
 * and only then allocates pixels and decompresses. The markers are walked separately from
 * TurboJPEG: frame_traits stops at the frame header or first scan, while JpegEndFinder crosses the
 * scans to the end of the image. Calls on one thread share its decompressor, which is discarded
 * after a failed or warned decode.
 */
#include "app/jpeg_decoding.hpp"

#include <turbojpeg.h>

#include <cstring>

namespace kestrane {
namespace {

// What the marker segments before the first scan tell beyond TurboJPEG's header.
struct FrameTraits {
    bool progressive = false;
    unsigned components = 3;
    bool adobe = false;  // an APP14 "Adobe" segment: CMYK samples are stored inverted
};

// Starts behind the two-byte start-of-image marker without checking it. A stream that stops before
// its frame header leaves the defaults: not progressive, three components.
FrameTraits frame_traits(std::span<const std::uint8_t> stream) {
    FrameTraits traits;
    std::size_t pos = 2;
    while (pos + 4 <= stream.size()) {
        if (stream[pos] != 0xFF) {
            break;
        }
        const std::uint8_t marker = stream[pos + 1];
        // A fill byte: one step on, so the second FF can itself introduce the marker.
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            break;
        }
        // Big-endian, counting its own two bytes but not the marker's: 00 10 is 16, which puts the
        // next marker at pos + 18.
        const std::size_t length = (std::size_t{stream[pos + 2]} << 8) | stream[pos + 3];
        const std::size_t body = pos + 4;
        // C4, C8 and CC lie in the frame range but are Huffman tables, a reserved code and
        // arithmetic conditioning.
        const bool is_frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (is_frame) {
            traits.progressive =
                marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            // The body holds one byte of precision and two each of height and width, so the
            // component count is at offset 5.
            if (body + 5 < stream.size()) {
                traits.components = stream[body + 5];
            }
            break;
        }
        if (marker == 0xEE && body + 5 <= stream.size() &&
            std::memcmp(stream.data() + body, "Adobe", 5) == 0) {
            traits.adobe = true;
        }
        pos += 2 + length;
    }
    return traits;
}

// One decompressor per thread, made on first use and destroyed when the thread ends. A
// decompressor that failed is replaced: a stream abandoned in the middle can leave state
// behind that the next stream would inherit.
class ThreadDecompressor {
  public:
    ~ThreadDecompressor() { discard(); }
    tjhandle get() {
        if (handle_ == nullptr) {
            handle_ = tjInitDecompress();
        }
        return handle_;
    }
    // Clearing the handle makes the next get() create a new decompressor and keeps the destructor
    // from freeing it twice.
    void discard() {
        if (handle_ != nullptr) {
            tjDestroy(handle_);
            handle_ = nullptr;
        }
    }

  private:
    tjhandle handle_ = nullptr;
};

thread_local ThreadDecompressor thread_decompressor;

// The decompressor's error text; the decompressor is then replaced.
std::string failure_of(tjhandle handle) {
    // The text is copied first because TurboJPEG keeps it inside the handle. The caller's handle
    // is dead after this, so anything else wanted from it must be read before.
    std::string text = tjGetErrorStr2(handle);
    thread_decompressor.discard();
    return text;
}

// CMYK to RGB in place. Adobe's files store the inks inverted (255 is no ink).
void convert_cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
        // From here on 255 means no ink in all four channels, whichever way the file stored them.
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // With inverted samples, each colour is the product of its ink's and black's absence.
        pixels[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        // Adding 127 rounds to the nearest value: 200 and 200 give 40127 / 255 = 157, where plain
        // division would give 156.
        pixels[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        pixels[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        pixels[i + 3] = 255;
    }
}

}  // namespace

std::optional<std::size_t> JpegEndFinder::advance(std::span<const std::uint8_t> stream) {
    std::size_t& pos = position_;
    while (!end_ && !malformed_) {
        if (in_scan_) {
            // Entropy-coded data: FF 00 is a data byte, FF D0 to D7 a restart, FF FF a fill.
            const void* marker = pos < stream.size()
                                     ? std::memchr(stream.data() + pos, 0xFF, stream.size() - pos)
                                     : nullptr;
            if (marker == nullptr) {
                pos = stream.size();
                return std::nullopt;
            }
            pos =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - stream.data());
            // The FF is the last byte so far. The position stays on it, so the next call can judge
            // it with the byte that follows.
            if (pos + 1 >= stream.size()) {
                return std::nullopt;
            }
            const std::uint8_t next = stream[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
            } else if (next == 0xFF) {
                pos += 1;
            } else {
                // The position is left on the marker for the segment branch below. A progressive
                // stream can thus go on to more tables and further scans.
                in_scan_ = false;
            }
            continue;
        }
        // A segment's length may have carried the position beyond the bytes present; it is kept
        // until the buffer has grown that far.
        if (pos + 2 > stream.size()) {
            return std::nullopt;
        }
        if (stream[pos] != 0xFF) {
            malformed_ = true;
            break;
        }
        const std::uint8_t marker = stream[pos + 1];
        if (marker == 0xFF) {
            pos += 1;
        } else if (marker == 0xD9) {
            // Counts both marker bytes: FF D9 at 1000 gives 1002.
            end_ = pos + 2;
        } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            // These markers stand alone; reading a length after them would skip real data.
            pos += 2;
        } else {
            if (pos + 4 > stream.size()) {
                return std::nullopt;
            }
            const std::size_t length = (std::size_t{stream[pos + 2]} << 8) | stream[pos + 3];
            pos += 2 + length;
            in_scan_ = marker == 0xDA;
        }
    }
    return end_;
}

std::optional<std::size_t> jpeg_stream_end(std::span<const std::uint8_t> stream) {
    // The finder begins at offset 2 and never looks at the start marker, so it is checked here.
    if (stream.size() < 2 || stream[0] != 0xFF || stream[1] != 0xD8) {
        return std::nullopt;
    }
    return JpegEndFinder().advance(stream);
}

unsigned jpeg_scale_eighths(PixelSize frame, std::uint32_t cover_side) {
    if (cover_side == 0) {
        return 8;
    }
    const std::uint64_t longer = std::max(frame.width, frame.height);
    // For 4000 x 3000, a side of 256 takes 1/8 (500 covers it), while 800 takes 2/8 (500 is too
    // small, 1000 covers it). The sum is 64-bit, and a frame too small for every reduced scale
    // falls through to 8/8.
    for (unsigned eighths : {1u, 2u, 4u}) {
        if ((longer * eighths + 7) / 8 >= cover_side) {
            return eighths;
        }
    }
    return 8;
}

std::expected<JpegDecoding, std::string> decode_jpeg(std::span<const std::uint8_t> stream,
                                                     DecodeMode mode, std::uint32_t max_side,
                                                     DctScaling scaling) {
    tjhandle handle = thread_decompressor.get();
    if (handle == nullptr) {
        return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, stream.data(), static_cast<unsigned long>(stream.size()),
                            &width, &height, &subsampling, &colorspace) != 0) {
        return std::unexpected(failure_of(handle));
    }
    const PixelSize frame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const bool scaled_down = mode == DecodeMode::Thumbnail && scaling == DctScaling::cover_box;
    // A `max_side` of 0 is raised to 1, since jpeg_scale_eighths reads 0 as full size.
    const unsigned eighths = scaled_down ? jpeg_scale_eighths(frame, std::max(max_side, 1u)) : 8;
    // Rounded up as TurboJPEG rounds its scaled sizes, so a width of 3001 at 1/8 becomes 376.
    const PixelSize scaled{(frame.width * eighths + 7) / 8, (frame.height * eighths + 7) / 8};
    if (auto refusal = refuse_frame(eighths == 8 ? frame : scaled, mode)) {
        return std::unexpected(*refusal);
    }
    // refuse_frame has seen only the output size; a strong reduction would otherwise hide a huge
    // source frame.
    if (std::uint64_t{frame.width} * frame.height > largest_frame_pixels) {
        return std::unexpected(budget_error_text());
    }

    const FrameTraits traits = frame_traits(stream);
    // A progressive stream keeps all its coefficients, two bytes each, at full resolution.
    const std::uint64_t coefficients =
        traits.progressive ? std::uint64_t{frame.width} * frame.height * traits.components * 2 : 0;
    const std::uint64_t output = rgba_bytes(scaled.width, scaled.height);
    // A progressive 4000 x 3000 frame with three components adds 72,000,000 bytes of coefficients
    // to the stream's size; a baseline frame adds none.
    auto reservation = reserve_for_decode(stream.size() + coefficients, scaled, mode, max_side);
    if (!reservation) {
        return std::unexpected(reservation.error());
    }

    if (!jpeg_stream_end(stream)) {
        // libjpeg would make up the missing rows, and not always say so.
        return std::unexpected(std::string("Premature end of JPEG file"));
    }
    // TurboJPEG delivers both colour spaces only as CMYK, four bytes a pixel like RGBA, so the
    // same buffer serves for the conversion.
    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    // The reservation moves in with the pixels and stays with them for whoever takes the result.
    HeldImage held{DecodedImage{}, std::move(*reservation)};
    held.image.width = scaled.width;
    held.image.height = scaled.height;
    held.image.rgba.resize(output);
    const int result = tjDecompress2(
        handle, stream.data(), static_cast<unsigned long>(stream.size()), held.image.rgba.data(),
        static_cast<int>(scaled.width), 0, static_cast<int>(scaled.height),
        cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS);
    if (result != 0) {
        // The code must be read before failure_of destroys the handle. A warning keeps the pixels,
        // yet the decompressor is replaced all the same.
        const bool warning = tjGetErrorCode(handle) == TJERR_WARNING;
        const std::string text = failure_of(handle);
        if (!warning) {
            return std::unexpected(text);
        }
    }
    if (cmyk) {
        // YCCK samples are taken as inverted even without an Adobe segment; plain CMYK only with
        // one.
        convert_cmyk_to_rgba(held.image.rgba, traits.adobe || colorspace == TJCS_YCCK);
    }
    return JpegDecoding{std::move(held), frame};
}

}  // namespace kestrane
