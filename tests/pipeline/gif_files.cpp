/*
 * Builds an animated GIF in memory with giflib's encoder. animated_gif opens an encoder whose
 * output callback appends to a string, then writes the screen descriptor, the optional loop
 * extension and the frames in file order. Failed giflib calls that pass through check become
 * exceptions, so a test does not go on with a broken file.
 */
#include "tests/pipeline/gif_files.hpp"

#include <gif_lib.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace kestrane::testing {
namespace {

int append_to_string(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    // giflib compares this with the length it asked for and treats a smaller number as a write
    // error.
    return length;
}

void check(int status, const char* what) {
    if (status != GIF_OK) {
        throw std::runtime_error(std::string("GIF encoder: ") + what);
    }
}

void put_loop_extension(GifFileType* gif, std::uint16_t loop_count) {
    check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "loop leader");
    check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), "loop name");
    // Sub-block number 1, then the count with its low byte first: 300 is 0x012C and becomes 1,
    // 0x2C, 0x01.
    const std::array<GifByteType, 3> count{1, static_cast<GifByteType>(loop_count & 0xFF),
                                           static_cast<GifByteType>(loop_count >> 8)};
    check(EGifPutExtensionBlock(gif, 3, count.data()), "loop count");
    check(EGifPutExtensionTrailer(gif), "loop trailer");
}

// Every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1 when interlaced.
std::vector<int> stored_row_order(int height, bool interlaced) {
    std::vector<int> rows;
    const int starts[] = {0, 4, 2, 1};
    const int steps[] = {8, 8, 4, 2};
    // Without interlacing a single pass from row 0 in steps of 1 gives the plain order. Interlaced
    // with height 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
        for (int y = starts[pass]; y < height; y += interlaced ? steps[pass] : 1) {
            rows.push_back(y);
        }
    }
    return rows;
}

void put_frame(GifFileType* gif, const GifFrameSpec& frame) {
    // The disposal method sits above the two lowest bits of the first byte, so disposal 2 is
    // stored as 8. The lowest bit stays 0: no transparent colour, and the last byte is unused.
    const std::array<GifByteType, 4> control{
        static_cast<GifByteType>(frame.disposal << 2),
        static_cast<GifByteType>(frame.delay_centiseconds & 0xFF),
        static_cast<GifByteType>(frame.delay_centiseconds >> 8), 0};
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control.data()), "control");
    check(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                           nullptr),
          "frame");
    std::vector<GifPixelType> line(frame.width, frame.colour);
    std::vector<GifPixelType> odd_line(frame.width, frame.interlaced ? gif_white : frame.colour);
    // giflib stores lines in the order they are handed over and does not interlace them itself, so
    // the rows must come in stored order here.
    for (int y : stored_row_order(frame.height, frame.interlaced)) {
        check(EGifPutLine(gif, (y % 2 == 0 ? line : odd_line).data(), frame.width), "line");
    }
}

}  // namespace

std::string animated_gif(std::uint16_t width, std::uint16_t height,
                         const std::vector<GifFrameSpec>& frames,
                         std::optional<std::uint16_t> loop_count) {
    std::string file;
    int error = 0;
    // The encoder keeps the address of file and writes through it until it is closed.
    GifFileType* gif = EGifOpen(&file, append_to_string, &error);
    if (gif == nullptr) {
        throw std::runtime_error("GIF encoder: open");
    }
    std::array<GifColorType, 4> colours{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    ColorMapObject* map = GifMakeMapObject(4, colours.data());
    EGifSetGifVersion(gif, true);
    check(EGifPutScreenDesc(gif, width, height, 2, 0, map), "screen");
    if (loop_count) {
        put_loop_extension(gif, *loop_count);
    }
    for (const GifFrameSpec& frame : frames) {
        put_frame(gif, frame);
    }
    // Closing appends the trailer byte and frees gif, so the string is complete only after this.
    check(EGifCloseFile(gif, &error), "close");
    GifFreeMapObject(map);
    return file;
}

}  // namespace kestrane::testing
