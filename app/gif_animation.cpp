/*
 * Turns a GIF file into full pictures of equal size, ready to be played. Records are read one
 * after another: an extension sets the control values or the loop count, and an image record is
 * drawn onto one lasting canvas by Composer, copied at the size FrameList holds and checked
 * against the budget. Disposal is carried out only after that copy, so each copy shows the canvas
 * as a viewer should see it. A record that cannot be read ends the whole decode with no result,
 * even when earlier frames were good.
 */
#include "app/gif_animation.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/decoded_image.hpp"
#include "app/format_decoders.hpp"
#include "platform/file_reader.hpp"

namespace kestrane {
namespace {

// The file read through the platform layer, as a stream for giflib.
struct GifStream {
    platform::FileReader reader;
    // Offset of the next read; it grows by the bytes actually delivered, so a short read leaves it
    // exactly behind the last byte given to giflib.
    std::uint64_t position = 0;
};

// giflib's input callback. A failed read is answered as 0 bytes, which giflib takes as a short
// read and turns into its own error.
int read_stream(GifFileType* gif, GifByteType* out, int wanted) {
    auto* stream = static_cast<GifStream*>(gif->UserData);
    if (wanted <= 0) {
        return 0;
    }
    auto count = stream->reader.read_at(
        stream->position, std::span<std::uint8_t>(out, static_cast<std::size_t>(wanted)));
    if (!count) {
        return 0;
    }
    stream->position += *count;
    return static_cast<int>(*count);
}

// DGifCloseFile insists on reporting an error code; at this point there is nobody left to act on
// it.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// The canvas and what the file says about its frames.
struct Composer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // RGBA rows without padding, kept at the file's full size from frame to frame, because a frame
    // may draw only part of the picture and rely on what lies beneath.
    std::vector<std::uint8_t> canvas;
    // Holds for the next frame only. Without a control extension the transparent index is
    // NO_TRANSPARENT_COLOR, which no pixel index equals.
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::optional<std::uint32_t> loop_count;  // none: the file names none, which loops for ever

    // Draws the frame whose descriptor giflib has just read; false when it cannot be read.
    bool draw_frame(GifFileType* gif) {
        const GifImageDesc& frame = gif->Image;
        // A frame's own colour map takes precedence over the file's global one.
        const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
        if (colours == nullptr || frame.Width <= 0 || frame.Height <= 0) {
            return false;
        }
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
        for (int row : gif_row_order(frame.Height, frame.Interlace)) {
            if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) {
                return false;
            }
            // A row outside the canvas has still been decoded, since the compressed data can only
            // be read in sequence and the next row follows it.
            const long y = long(frame.Top) + row;
            if (y < 0 || y >= long(height)) {
                continue;
            }
            for (int column = 0; column < frame.Width; ++column) {
                const long x = long(frame.Left) + column;
                const int index = line[static_cast<std::size_t>(column)];
                // Transparent pixels, and indexes beyond the colour map, leave the canvas as it
                // was.
                if (x < 0 || x >= long(width) || index == control.TransparentColor ||
                    index >= colours->ColorCount) {
                    continue;
                }
                const GifColorType& colour = colours->Colors[index];
                std::uint8_t* pixel = &canvas[(std::size_t(y) * width + std::size_t(x)) * 4];
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
                pixel[3] = 255;
            }
        }
        return true;
    }

    // Zeroes the frame's rectangle, which makes it transparent. The loop bounds clip it to the
    // canvas, so a frame reaching over the edge writes nothing outside.
    void clear_rect(const GifImageDesc& frame) {
        for (long y = std::max(0L, long(frame.Top));
             y < std::min(long(height), long(frame.Top) + frame.Height); ++y) {
            for (long x = std::max(0L, long(frame.Left));
                 x < std::min(long(width), long(frame.Left) + frame.Width); ++x) {
                std::memset(&canvas[(std::size_t(y) * width + std::size_t(x)) * 4], 0, 4);
            }
        }
    }

    // The first byte of a block is its length and the data follow. All sub-blocks must be read up
    // to the null block, or the next record type would be read from the middle of the extension.
    void read_extension(GifFileType* gif, int code, GifByteType* block) {
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            DGifExtensionToGCB(block[0], block + 1, &control);
        }
        const bool netscape = code == APPLICATION_EXT_FUNC_CODE && block != nullptr &&
                              block[0] == 11 && std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0;
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                return;
            }
            // The loop sub-block holds the id 1 and a little-endian count: 3, 1, 5, 0 gives 5.
            if (netscape && block != nullptr && block[0] >= 3 && block[1] == 1) {
                loop_count = std::uint32_t(block[2]) | (std::uint32_t(block[3]) << 8);
            }
        }
    }
};

// Frames kept so far at (width, height), and the halving that keeps them within the budget.
struct FrameList {
    std::vector<std::vector<std::uint8_t>> frames;
    PixelSize size;

    // Halves all kept frames until they fit together. With a budget of 16,777,216, four frames of
    // 1000 x 1000 take 16,000,000 bytes and stay; a fifth makes 20,000,000, so all five become 500
    // x 500 and take 5,000,000.
    bool fit_budget(std::uint64_t budget) {
        while (rgba_bytes(size.width, size.height) * frames.size() > budget) {
            const PixelSize half{size.width / 2, size.height / 2};
            // A longer side of 128 may still become 64, but 127 would become 63 and the animation
            // is given up.
            if (half.width == 0 || half.height == 0 || std::max(half.width, half.height) <= 63) {
                return false;
            }
            for (auto& frame : frames) {
                if (frame.size() < rgba_bytes(size.width, size.height)) {
                    return false;
                }
                frame =
                    reduce_box(DecodedImage{std::move(frame), size.width, size.height, false}, half)
                        .rgba;
            }
            // Changed only after the whole loop, which still needs the old sides to describe each
            // buffer.
            size = half;
        }
        return true;
    }
};

// Hundredths of a second become milliseconds. Delays of 0 and 1 (0 and 10 ms) are played at 100
// ms; 2 gives 20 ms.
std::uint32_t frame_delay_ms(const GraphicsControlBlock& control) {
    const std::uint32_t delay = static_cast<std::uint32_t>(std::max(control.DelayTime, 0)) * 10;
    return delay < 11 ? 100 : delay;
}

}  // namespace

std::optional<AnimationFrames> decode_gif_animation(const std::filesystem::path& path,
                                                    std::uint32_t max_side, std::uint64_t budget) {
    auto reader = platform::FileReader::open(path);
    if (!reader) {
        return std::nullopt;
    }
    // giflib keeps a pointer to this stream, so it is declared before `gif` and destroyed after
    // it.
    GifStream stream{std::move(*reader), 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&stream, read_stream, &error));
    if (gif == nullptr || gif->SWidth <= 0 || gif->SHeight <= 0) {
        return std::nullopt;
    }
    Composer composer;
    composer.width = static_cast<std::uint32_t>(gif->SWidth);
    composer.height = static_cast<std::uint32_t>(gif->SHeight);
    // Checked before the canvas is allocated, because the sides come straight from the file.
    if (rgba_bytes(composer.width, composer.height) > max_gif_canvas_bytes) {
        return std::nullopt;
    }
    composer.canvas.assign(rgba_bytes(composer.width, composer.height), 0);
    const PixelSize canvas_size{composer.width, composer.height};
    FrameList kept{{},
                   max_side >= composer.width && max_side >= composer.height
                       ? canvas_size
                       : fitted_size(canvas_size, max_side)};
    std::vector<std::uint32_t> delays;

    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) {
            return std::nullopt;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) {
                return std::nullopt;
            }
            composer.read_extension(gif.get(), code, block);
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK) {
                return std::nullopt;
            }
            const GifImageDesc frame = gif->Image;
            std::vector<std::uint8_t> before;
            // The copy has to be taken before drawing; afterwards the pixels under the frame are
            // gone.
            if (composer.control.DisposalMode == DISPOSE_PREVIOUS) {
                before = composer.canvas;
            }
            if (!composer.draw_frame(gif.get())) {
                return std::nullopt;
            }
            delays.push_back(frame_delay_ms(composer.control));
            std::vector<std::uint8_t> shown = composer.canvas;
            // `kept.size` may have been halved by earlier frames, so a later frame is reduced
            // straight to the size the others have now.
            if (kept.size != canvas_size) {
                shown = reduce_box(
                            DecodedImage{std::move(shown), composer.width, composer.height, false},
                            kept.size)
                            .rgba;
            }
            kept.frames.push_back(std::move(shown));
            // Checked after each frame instead of at the end, so a long file cannot pile up all
            // its frames first.
            if (!kept.fit_budget(budget)) {
                return std::nullopt;
            }
            if (composer.control.DisposalMode == DISPOSE_BACKGROUND) {
                composer.clear_rect(frame);
            } else if (composer.control.DisposalMode == DISPOSE_PREVIOUS) {
                composer.canvas = std::move(before);
            }
            // A control extension covers a single frame; without this reset its delay,
            // transparency and disposal would leak into the next one.
            composer.control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        }
    } while (record != TERMINATE_RECORD_TYPE);

    if (kept.frames.size() < 2) {
        return std::nullopt;
    }
    Repeat repeat;
    // The count names the repeats after the first pass, so 3 means 4 plays. Zero or no count
    // leaves the default Repeat.
    if (composer.loop_count && *composer.loop_count != 0) {
        repeat = Repeat{Repeat::Kind::Finite, *composer.loop_count + 1};
    }
    AnimationFrames animation;
    animation.timeline = animation_timeline(delays, repeat);
    animation.width = kept.size.width;
    animation.height = kept.size.height;
    // Counted before the frames are moved out, while the list still knows how many there are.
    animation.bytes = rgba_bytes(kept.size.width, kept.size.height) * kept.frames.size();
    animation.frames = std::move(kept.frames);
    return animation;
}

}  // namespace kestrane
