/*
 * Builds PNG files in memory and reads them back through libpng for the tests. write_png encodes a
 * PngSource, while read_png and read_png_expanded share read, which fills a PngContent. Both
 * directions hand an Io to their callbacks through libpng's io pointer, so no disk file is
 * involved. A libpng error is recorded as a test failure and jumps back to the setjmp of the
 * running function, which frees the libpng structs and returns an empty result.
 */
#include "tests/rotation/png_files.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrane::testing {
namespace {

// State behind the callbacks. input is borrowed and has to outlive the read, and position stays
// within its size because read_bytes checks before it advances.
struct Io {
    const Bytes* input = nullptr;
    std::size_t position = 0;
    Bytes output;
};

// libpng requires that an error handler does not return, hence the jump. Since the failure is
// noted first, a test that reads a broken file fails even if it expects an empty result.
void on_error(png_structp png, png_const_charp message) {
    ADD_FAILURE() << "libpng: " << message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    // Comparing with the bytes that remain avoids a sum that could overflow. png_error does not
    // return, so the copy is not reached after it.
    if (length > io->input->size() - io->position) {
        png_error(png, "read past the end");
    }
    std::memcpy(data, io->input->data() + io->position, length);
    io->position += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    io->output.insert(io->output.end(), data, data + length);
}

void no_flush(png_structp) {}

// Runs for the chunks ahead of the image data and again for those behind it, because text, eXIf
// and tIME may stand in either place. A later find replaces an earlier one, also for texts with
// the same keyword.
void collect(png_structp png, png_infop info, PngContent& content) {
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        // Compression values from PNG_ITXT_COMPRESSION_NONE upwards mean iTXt, whose length libpng
        // reports in itxt_length instead of text_length.
        const std::size_t length = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE
                                       ? texts[i].itxt_length
                                       : texts[i].text_length;
        content.texts[texts[i].key] = {texts[i].compression, std::string(texts[i].text, length)};
    }
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &length, &exif) != 0) {
        // The bytes belong to info and go away with png_destroy_read_struct, so they are copied.
        content.exif = Bytes(exif, exif + length);
    }
    png_timep time = nullptr;
    if (png_get_tIME(png, info, &time) != 0) {
        content.time = *time;
    }
}

std::optional<PngContent> read(const Bytes& file, bool expand) {
    Io io;
    io.input = &file;
    PngContent content;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        return std::nullopt;
    }
    png_set_read_fn(png, &io, read_bytes);
    png_read_info(png, info);
    if (expand) {
        // Expansion turns palettes into RGB, grey below 8 bits into 8 bits and tRNS into alpha. It
        // has to be requested before png_read_update_info, which makes the getters below report
        // the new layout: a 2-bit palette row of 5 pixels with tRNS grows from 2 bytes to 20.
        png_set_expand(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
    }
    content.width = png_get_image_width(png, info);
    content.height = png_get_image_height(png, info);
    content.colour_type = png_get_color_type(png, info);
    content.bit_depth = png_get_bit_depth(png, info);
    content.interlace = png_get_interlace_type(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    // The buffer gets its full size before the row pointers are taken; resizing it later would
    // leave them dangling.
    content.rows.resize(row_bytes * content.height);
    for (std::uint32_t y = 0; y < content.height; ++y) {
        rows.push_back(content.rows.data() + row_bytes * y);
    }
    png_read_image(png, rows.data());
    png_read_end(png, end);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_length) != 0) {
        content.profile = Bytes(profile, profile + profile_length);
    }
    png_fixed_point gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_gAMA) != 0 &&
        png_get_gAMA_fixed(png, info, &gamma) != 0) {
        content.gamma = gamma;
    }
    std::vector<png_fixed_point> c(8);
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) !=
        0) {
        content.chromaticities = c;
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0) {
        content.srgb_intent = intent;
    }
    std::vector<png_uint_32> physical(3);
    int unit = 0;
    if (png_get_pHYs(png, info, &physical[0], &physical[1], &unit) != 0) {
        physical[2] = static_cast<png_uint_32>(unit);
        content.physical = physical;
    }
    content.has_background = png_get_valid(png, info, PNG_INFO_bKGD) != 0;
    collect(png, info, content);
    collect(png, end, content);
    png_destroy_read_struct(&png, &info, &end);
    return content;
}

}  // namespace

Bytes write_png(const PngSource& source) {
    Io io;
    std::vector<png_bytep> rows;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &io, write_bytes, no_flush);
    png_set_IHDR(png, info, source.width, source.height, source.bit_depth, source.colour_type,
                 source.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!source.palette.empty()) {
        png_set_PLTE(png, info, source.palette.data(), static_cast<int>(source.palette.size()));
    }
    if (!source.transparency.empty()) {
        png_set_tRNS(png, info, source.transparency.data(),
                     static_cast<int>(source.transparency.size()), nullptr);
    }
    // Runs after the header and palette are set and before anything is written, so what it stores
    // in info goes out with the file.
    if (source.chunks) {
        source.chunks(png, info);
    }
    // The rows have to be packed and equally long, and height must not be zero. Six bytes for 3
    // rows give 2 a row, whatever the bit depth.
    const std::size_t row_bytes = source.rows.size() / source.height;
    for (std::uint32_t y = 0; y < source.height; ++y) {
        rows.push_back(const_cast<png_bytep>(source.rows.data()) + row_bytes * y);
    }
    png_set_rows(png, info, rows.data());
    // Writes the header, chunks, image and end in one call, and splits the full rows into passes
    // when the image is interlaced.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return io.output;
}

std::optional<PngContent> read_png(const Bytes& file) {
    return read(file, false);
}

std::optional<PngContent> read_png_expanded(const Bytes& file) {
    return read(file, true);
}

}  // namespace kestrane::testing
