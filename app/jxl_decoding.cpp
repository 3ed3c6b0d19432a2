/*
 * Decodes the first frame of a JPEG XL file by reading the whole file into memory and then driving
 * libjxl's event loop until a full image arrives. The basic-info event fixes what the later events
 * rely on: the frame size, the memory reservation, the channel count and the pixel buffer. The
 * finished image and its reservation travel together into finish_decode, and a failure at any step
 * comes back as a text instead.
 */
#include "app/jxl_decoding.hpp"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include "app/decode_budget.hpp"
#include "app/file_bytes.hpp"

namespace kestrane {
namespace {

// What libjxl holds while it renders one frame of `info`.
std::uint64_t jxl_working_bytes(const JxlBasicInfo& info) {
    // Widening the first operand makes the sum and the product 64-bit rather than 32-bit. A still
    // of 4000 x 3000 with 3 colour channels and 1 extra counts 4000 * 3000 * 4 * 4 = 192,000,000
    // bytes, an animation twice that.
    const std::uint64_t channels = std::uint64_t{info.num_color_channels} + info.num_extra_channels;
    const std::uint64_t frames = info.have_animation ? 2 : 1;
    return std::uint64_t{info.xsize} * info.ysize * channels * 4 * frames;
}

PixelSize oriented_size(const JxlBasicInfo& info) {
    // The orientations from TRANSPOSE upwards exchange the sides. libjxl turns the pixels itself
    // by default, so the output buffer must have the turned size, not the stored one.
    const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
    return swapped ? PixelSize{info.ysize, info.xsize} : PixelSize{info.xsize, info.ysize};
}

std::expected<HeldImage, std::string> render_first_frame(JxlDecoder* decoder,
                                                         const std::vector<std::uint8_t>& file,
                                                         DecodeMode mode, std::uint32_t max_side) {
    if (JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder, file.data(), file.size()) != JXL_DEC_SUCCESS) {
        return std::unexpected(std::string("JPEG XL decoder error"));
    }
    // Tells libjxl that no bytes will follow, which lets it tell a file that ends early from one
    // that is complete.
    JxlDecoderCloseInput(decoder);
    HeldImage held;
    // The channel count stays 0 until the basic info is known. The final 0 asks for rows without
    // padding, which the exact size check below depends on.
    JxlPixelFormat format{0, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        switch (JxlDecoderProcessInput(decoder)) {
            case JXL_DEC_BASIC_INFO: {
                JxlBasicInfo info{};
                if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
                    return std::unexpected(std::string("JPEG XL decoder error"));
                }
                const PixelSize frame = oriented_size(info);
                // Refusing comes before the reservation and the resize, so a header with an
                // unacceptable size never causes a pixel buffer to be allocated.
                if (auto refusal = refuse_frame(frame, mode)) {
                    return std::unexpected(*refusal);
                }
                // The estimate counts the compressed bytes as well, because they stay in memory
                // for as long as libjxl renders from them.
                auto reservation = reserve_for_decode(file.size() + jxl_working_bytes(info), frame,
                                                      mode, max_side);
                if (!reservation) {
                    return std::unexpected(reservation.error());
                }
                held.reservation = std::move(*reservation);
                held.image.width = frame.width;
                held.image.height = frame.height;
                // Grey gives 1 channel, grey with alpha 2, colour 3 and colour with alpha 4. Extra
                // channels other than alpha are not requested, though the working estimate counts
                // them.
                format.num_channels = info.num_color_channels + (info.alpha_bits > 0 ? 1 : 0);
                // Sized for the final RGBA from the start; libjxl may fill only the front part,
                // which expand_to_rgba widens later.
                held.image.rgba.resize(rgba_bytes(frame.width, frame.height));
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t needed = 0;
                const std::uint64_t room =
                    std::uint64_t{held.image.width} * held.image.height * format.num_channels;
                // libjxl must want exactly the packed size, or its rows would not lie where
                // expand_to_rgba looks for them. For 100 x 50 pixels in 3 channels that is 15,000
                // bytes.
                if (JxlDecoderImageOutBufferSize(decoder, &format, &needed) != JXL_DEC_SUCCESS ||
                    needed != room ||
                    JxlDecoderSetImageOutBuffer(decoder, &format, held.image.rgba.data(), needed) !=
                        JXL_DEC_SUCCESS) {
                    return std::unexpected(std::string("JPEG XL decoder error"));
                }
                break;
            }
            // Returning at the first full image leaves the later frames of an animation undecoded.
            case JXL_DEC_FULL_IMAGE:
                expand_to_rgba(held.image, format.num_channels);
                return held;
            case JXL_DEC_NEED_MORE_INPUT:
                return std::unexpected(std::string("Truncated JPEG XL file"));
            // The stream ended properly without a full-image event, since that event would have
            // returned above.
            case JXL_DEC_SUCCESS:
                return std::unexpected(std::string("JPEG XL file holds no image"));
            case JXL_DEC_ERROR:
            default:
                return std::unexpected(std::string("Invalid JPEG XL file"));
        }
    }
}

}  // namespace

std::expected<DecodedImage, std::string> decode_jxl_file(const std::filesystem::path& path,
                                                         DecodeMode mode, std::uint32_t max_side) {
    auto file = read_file_bytes(path, decoder_allocation_limit);
    if (!file) {
        return std::unexpected(file.error().text());
    }
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    if (decoder == nullptr) {
        return std::unexpected(std::string("JPEG XL decoder unavailable"));
    }
    auto held = render_first_frame(decoder.get(), *file, mode, max_side);
    if (!held) {
        return std::unexpected(held.error());
    }
    // Frees the decoder's memory first, so it is not held while finish_decode works on the pixels.
    decoder.reset();
    return finish_decode(std::move(*held), mode, max_side, 1);
}

}  // namespace kestrane
