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

FrameTraits frame_traits(std::span<const std::uint8_t> stream) {
    FrameTraits traits;
    std::size_t pos = 2;
    while (pos + 4 <= stream.size()) {
        if (stream[pos] != 0xFF) {
            break;
        }
        const std::uint8_t marker = stream[pos + 1];
        if (marker == 0xFF) {
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            break;
        }
        const std::size_t length = (std::size_t{stream[pos + 2]} << 8) | stream[pos + 3];
        const std::size_t body = pos + 4;
        const bool is_frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (is_frame) {
            traits.progressive =
                marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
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

// One decompressor per thread, made on first use and destroyed when the thread ends.
tjhandle thread_decompressor() {
    struct Holder {
        tjhandle handle = tjInitDecompress();
        ~Holder() {
            if (handle != nullptr) {
                tjDestroy(handle);
            }
        }
    };
    thread_local Holder holder;
    return holder.handle;
}

std::string turbojpeg_error(tjhandle handle) {
    return tjGetErrorStr2(handle);
}

// CMYK to RGB in place. Adobe's files store the inks inverted (255 is no ink).
void convert_cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        unsigned c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // With inverted samples, each colour is the product of its ink's and black's absence.
        pixels[i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        pixels[i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        pixels[i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        pixels[i + 3] = 255;
    }
}

bool is_premature_end(const std::string& warning) {
    return warning.find("Premature end") != std::string::npos;
}

}  // namespace

unsigned jpeg_scale_eighths(PixelSize frame, std::uint32_t cover_side) {
    if (cover_side == 0) {
        return 8;
    }
    const std::uint64_t longer = std::max(frame.width, frame.height);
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
    tjhandle handle = thread_decompressor();
    if (handle == nullptr) {
        return std::unexpected(std::string(tjGetErrorStr2(nullptr)));
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, stream.data(), static_cast<unsigned long>(stream.size()),
                            &width, &height, &subsampling, &colorspace) != 0) {
        return std::unexpected(turbojpeg_error(handle));
    }
    const PixelSize frame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const bool scaled_down = mode == DecodeMode::Thumbnail && scaling == DctScaling::cover_box;
    const unsigned eighths = scaled_down ? jpeg_scale_eighths(frame, std::max(max_side, 1u)) : 8;
    const PixelSize scaled{(frame.width * eighths + 7) / 8, (frame.height * eighths + 7) / 8};
    if (auto refusal = refuse_frame(eighths == 8 ? frame : scaled, mode)) {
        return std::unexpected(*refusal);
    }
    if (std::uint64_t{frame.width} * frame.height > largest_frame_pixels) {
        return std::unexpected(budget_error_text());
    }

    const FrameTraits traits = frame_traits(stream);
    // A progressive stream keeps all its coefficients, two bytes each, at full resolution.
    const std::uint64_t coefficients =
        traits.progressive ? std::uint64_t{frame.width} * frame.height * traits.components * 2 : 0;
    const std::uint64_t output = rgba_bytes(scaled.width, scaled.height);
    auto reservation = reserve_for_decode(stream.size() + coefficients, scaled, mode, max_side);
    if (!reservation) {
        return std::unexpected(reservation.error());
    }

    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    HeldImage held{DecodedImage{}, std::move(*reservation)};
    held.image.width = scaled.width;
    held.image.height = scaled.height;
    held.image.rgba.resize(output);
    const int result = tjDecompress2(
        handle, stream.data(), static_cast<unsigned long>(stream.size()), held.image.rgba.data(),
        static_cast<int>(scaled.width), 0, static_cast<int>(scaled.height),
        cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS);
    if (result != 0) {
        const std::string text = turbojpeg_error(handle);
        if (tjGetErrorCode(handle) != TJERR_WARNING || is_premature_end(text)) {
            return std::unexpected(text);
        }
    }
    if (cmyk) {
        convert_cmyk_to_rgba(held.image.rgba, traits.adobe || colorspace == TJCS_YCCK);
    }
    return JpegDecoding{std::move(held), frame};
}

}  // namespace kestrane
