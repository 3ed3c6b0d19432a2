/*
 * Composes a GIF frame by frame onto a canvas the caller owns. Extensions read between frames fill
 * the control values in State; the next image record uses them, then hands its disposal and area
 * over as pending. The disposal is carried out at the start of the following call, so the canvas
 * shows the finished frame in between, and the caller must pass the same canvas each time with its
 * pixels unchanged. Rows that cannot reach the canvas are passed over as compressed data where
 * possible.
 */
#include "app/gif_reader.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace kestrane {
namespace {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// GifErrorString answers null for codes it does not know, and a std::string must not be built from
// null.
std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? std::string(text) : "GIF decoding failed";
}

// `UserData` is the address of the Input inside State. A negative request becomes an empty span,
// so the cast cannot turn it into a huge size.
int read_input(GifFileType* gif, GifByteType* out, int wanted) {
    auto& input = *static_cast<GifReader::Input*>(gif->UserData);
    return static_cast<int>(input(std::span(out, static_cast<std::size_t>(std::max(wanted, 0)))));
}

enum class Disposal : std::uint8_t { keep, background, previous };

// The field has three bits: 0, 1 and the values from 4 to 7 all leave the frame in place.
Disposal disposal_of(unsigned method) {
    switch (method) {
        case 2:
            return Disposal::background;
        case 3:
            return Disposal::previous;
        default:
            return Disposal::keep;
    }
}

// The part of a frame that lies on the canvas.
struct Area {
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// On a canvas 100 wide, a frame at left 80 with width 50 gives left 80 and width 20; one at left
// 120 gives left 100 and width 0. Clamping the corner first keeps the subtraction from wrapping
// below zero.
Area clipped_area(const GifImageDesc& frame, PixelSize canvas) {
    Area area;
    area.left = std::min<std::uint32_t>(static_cast<std::uint32_t>(frame.Left), canvas.width);
    area.top = std::min<std::uint32_t>(static_cast<std::uint32_t>(frame.Top), canvas.height);
    area.width =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(frame.Width), canvas.width - area.left);
    area.height =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(frame.Height), canvas.height - area.top);
    return area;
}

// Copies the rows of `area` between the canvas and a buffer of the area's own size.
void copy_area(DecodedImage& canvas, const Area& area, std::vector<std::uint8_t>& saved,
               bool to_canvas) {
    // The saved buffer is packed to the area's width, while canvas rows lie `canvas.width` pixels
    // apart, hence the copy row by row.
    const std::size_t row_bytes = std::size_t{area.width} * 4;
    // When restoring, the area is the one that was saved, so the size already matches and the
    // contents stay.
    saved.resize(row_bytes * area.height);
    for (std::uint32_t row = 0; row < area.height; ++row) {
        std::uint8_t* on_canvas =
            canvas.rgba.data() + ((std::size_t{area.top} + row) * canvas.width + area.left) * 4;
        std::uint8_t* in_saved = saved.data() + row * row_bytes;
        if (to_canvas) {
            std::memcpy(on_canvas, in_saved, row_bytes);
        } else {
            std::memcpy(in_saved, on_canvas, row_bytes);
        }
    }
}

void clear_area(DecodedImage& canvas, const Area& area) {
    for (std::uint32_t row = 0; row < area.height; ++row) {
        std::memset(
            canvas.rgba.data() + ((std::size_t{area.top} + row) * canvas.width + area.left) * 4, 0,
            std::size_t{area.width} * 4);
    }
}

// The stored rows of a frame in the order they arrive: for an interlaced frame every 8th from
// 0, every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<std::uint32_t> gif_row_order(std::uint32_t height, bool interlaced) {
    std::vector<std::uint32_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) {
            rows.push_back(y);
        }
        return rows;
    }
    constexpr std::uint32_t starts[] = {0, 4, 2, 1};
    constexpr std::uint32_t steps[] = {8, 8, 4, 2};
    // For a height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = starts[pass]; y < height; y += steps[pass]) {
            rows.push_back(y);
        }
    }
    return rows;
}

// The first byte is the length of the block; testing it for 11 first ensures that memcmp stays
// within the data. Both names are 11 characters long.
bool is_loop_extension(const GifByteType* block) {
    constexpr std::string_view netscape = "NETSCAPE2.0";
    constexpr std::string_view animexts = "ANIMEXTS1.0";
    return block != nullptr && block[0] == netscape.size() &&
           (std::memcmp(block + 1, netscape.data(), netscape.size()) == 0 ||
            std::memcmp(block + 1, animexts.data(), animexts.size()) == 0);
}

}  // namespace

// Lives on the heap so that moving a GifReader leaves the address of `input`, which giflib holds,
// unchanged.
struct GifReader::State {
    Input input;
    // Declared after `input` and therefore closed before it is destroyed.
    std::unique_ptr<GifFileType, GifCloser> gif;
    std::optional<std::uint16_t> loop_count;

    // The graphic control of the next frame.
    int transparent = -1;
    Disposal disposal = Disposal::keep;
    std::uint32_t delay_centiseconds = 0;

    // What the last frame's disposal asks for before the next frame is drawn.
    Disposal pending = Disposal::keep;
    // Has a meaning only while `pending` is not `keep`.
    Area pending_area;
    std::vector<std::uint8_t> saved_area;  // the canvas under the last frame, for `previous`

    // Here and in the other members that return an optional string, an empty result means success
    // and a string is the error text.
    std::optional<std::string> read_extension();
    std::expected<GifFrame, std::string> read_frame(DecodedImage& canvas);
    std::optional<std::string> compose(DecodedImage& canvas, const Area& area);
    std::optional<std::string> skip_frame_data();
    void undo_last_frame(DecodedImage& canvas);
};

std::optional<std::string> GifReader::State::read_extension() {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) {
        return gif_error(gif->Error);
    }
    // The packed byte holds the disposal in bits 2 to 4 and the transparency flag in bit 0: 9
    // gives disposal 2, background, and makes block[4] the transparent index. Without the flag, -1
    // matches no pixel.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        disposal = disposal_of((block[1] >> 2U) & 7U);
        transparent = (block[1] & 1U) != 0 ? block[4] : -1;
        // Little-endian: the bytes 44 and 1 give 300, which read_frame reports as 3000 ms.
        delay_centiseconds = block[2] | static_cast<std::uint32_t>(block[3]) << 8U;
    }
    // Decided before the loop, because `block` then moves on to the sub-blocks that carry the
    // count.
    const bool loop = code == APPLICATION_EXT_FUNC_CODE && is_loop_extension(block);
    // Reads on to the terminating null block, so that the file stands at the next record.
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) {
            return gif_error(gif->Error);
        }
        if (loop && block != nullptr && block[0] >= 3 && block[1] == 1) {
            loop_count = static_cast<std::uint16_t>(block[2] | block[3] << 8U);
        }
    }
    return std::nullopt;
}

// Passes over the rest of a frame's compressed data without decoding it.
std::optional<std::string> GifReader::State::skip_frame_data() {
    GifByteType* block = nullptr;
    do {
        if (DGifGetCodeNext(gif.get(), &block) != GIF_OK) {
            return gif_error(gif->Error);
        }
    } while (block != nullptr);
    return std::nullopt;
}

// Draws the current frame into `area`, which must be its clipped area on this canvas: pixels are
// written through raw pointers without further checks.
std::optional<std::string> GifReader::State::compose(DecodedImage& canvas, const Area& area) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    const std::vector<std::uint32_t> order =
        gif_row_order(static_cast<std::uint32_t>(frame.Height), frame.Interlace);
    // Rows are decoded up to the last one that reaches the canvas; the rest is skipped.
    std::size_t rows_needed = 0;
    // In an interlaced frame the needed rows are scattered. With 8 rows, of which 3 reach the
    // canvas, the order is 0, 4, 2, 6, 1, 3, 5, 7; row 1 comes last of the needed ones, so 5 rows
    // are decoded. An area of no width needs none.
    if (area.width > 0) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (order[i] < area.height) {
                rows_needed = i + 1;
            }
        }
    }
    // As wide as the frame, not the area: giflib decodes whole rows, and the part right of the
    // canvas is then ignored.
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (std::size_t i = 0; i < rows_needed; ++i) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) {
            return gif_error(gif->Error);
        }
        // Decoded only to reach a later row that is needed.
        if (order[i] >= area.height) {
            continue;
        }
        std::uint8_t* pixel = canvas.rgba.data() +
                              ((std::size_t{area.top} + order[i]) * canvas.width + area.left) * 4;
        for (std::uint32_t x = 0; x < area.width; ++x, pixel += 4) {
            const int index = line[x];
            if (index == transparent) {
                continue;
            }
            // An index beyond the colour map keeps the colour beneath but still becomes opaque, so
            // over an untouched pixel it shows black.
            if (index < colours->ColorCount) {
                const GifColorType& colour = colours->Colors[index];
                pixel[0] = colour.Red;
                pixel[1] = colour.Green;
                pixel[2] = colour.Blue;
            }
            pixel[3] = 255;
        }
    }
    // After the last row giflib has itself read to the end of the image data; only a frame left
    // early needs the rest skipped.
    if (rows_needed < order.size()) {
        return skip_frame_data();
    }
    return std::nullopt;
}

std::expected<GifFrame, std::string> GifReader::State::read_frame(DecodedImage& canvas) {
    if (DGifGetImageDesc(gif.get()) != GIF_OK) {
        return std::unexpected(gif_error(gif->Error));
    }
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr || frame.Width <= 0 || frame.Height <= 0) {
        return std::unexpected(std::string("GIF frame without colours or pixels"));
    }
    const Area area = clipped_area(frame, {canvas.width, canvas.height});
    // Must come before compose overwrites these pixels. Only the clipped area is kept, not the
    // whole canvas.
    if (disposal == Disposal::previous) {
        copy_area(canvas, area, saved_area, false);
    }
    if (auto failure = compose(canvas, area)) {
        return std::unexpected(*failure);
    }
    // The disposal is put off rather than done here, so that the caller receives the canvas with
    // this frame on it.
    pending = disposal;
    pending_area = area;
    const GifFrame result{delay_centiseconds * 10};
    // Back to the defaults, since a control extension applies to one frame only.
    transparent = -1;
    disposal = Disposal::keep;
    delay_centiseconds = 0;
    return result;
}

void GifReader::State::undo_last_frame(DecodedImage& canvas) {
    if (pending == Disposal::background) {
        // Shown as transparent, as browsers do, rather than in the background colour.
        clear_area(canvas, pending_area);
    } else if (pending == Disposal::previous) {
        copy_area(canvas, pending_area, saved_area, true);
    }
    // Cleared so that a further call cannot undo the same frame twice.
    pending = Disposal::keep;
}

std::expected<GifReader, std::string> GifReader::open(Input input) {
    auto state = std::make_unique<State>();
    state->input = std::move(input);
    int error = 0;
    // DGifOpen reads the header at once through the callback, so `input` has to be in its final
    // place by now.
    state->gif.reset(DGifOpen(&state->input, read_input, &error));
    if (state->gif == nullptr) {
        return std::unexpected(gif_error(error));
    }
    return GifReader(std::move(state));
}

GifReader::GifReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type; the unique_ptr could not destroy it from the
// header.
GifReader::GifReader(GifReader&&) noexcept = default;
GifReader& GifReader::operator=(GifReader&&) noexcept = default;
GifReader::~GifReader() = default;

PixelSize GifReader::canvas() const {
    return {static_cast<std::uint32_t>(std::max(state_->gif->SWidth, 0)),
            static_cast<std::uint32_t>(std::max(state_->gif->SHeight, 0))};
}

std::optional<std::uint16_t> GifReader::loop_count() const {
    return state_->loop_count;
}

std::expected<std::optional<GifFrame>, std::string> GifReader::next_frame(DecodedImage& canvas) {
    const PixelSize size = this->canvas();
    // Checked before anything is drawn or undone, because both write to the buffer by offsets
    // computed from these sides.
    if (canvas.width != size.width || canvas.height != size.height ||
        canvas.rgba.size() != rgba_bytes(size.width, size.height)) {
        return std::unexpected(std::string("GIF canvas of the wrong size"));
    }
    // Happens even when no frame follows, so the call that answers none may already have removed
    // the last frame from the canvas.
    state_->undo_last_frame(canvas);
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(state_->gif.get(), &record) != GIF_OK) {
            return std::unexpected(gif_error(state_->gif->Error));
        }
        if (record == TERMINATE_RECORD_TYPE) {
            return std::nullopt;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            if (auto failure = state_->read_extension()) {
                return std::unexpected(*failure);
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            auto frame = state_->read_frame(canvas);
            if (!frame) {
                return std::unexpected(frame.error());
            }
            return *frame;
        }
    }
}

}  // namespace kestrane
