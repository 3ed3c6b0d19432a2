/*
 * Decodes a picture into a packed PixelGrid, moves its pixels and encodes the result, all in
 * memory. For PNG, data runs from read_png through take_exif_orientation and turn_grid to
 * write_png, with one PngSession per direction carrying the buffers, read position and error text
 * that the libpng callbacks share. Metadata is copied out of libpng before its structures are
 * destroyed, and handed back before the new file's header is written. BMP takes the shorter way
 * through decode_bmp, turn_grid and encode_bmp. A step that fails ends the turn with its error
 * text.
 */
#include "app/pixel_turn.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "app/bmp.hpp"
#include "app/exif_orientation.hpp"

namespace kestrane {
namespace {

// [SECTION] PNG pictures and the chunks that survive a turn

struct PngText {
    int compression = PNG_TEXT_COMPRESSION_NONE;  // tEXt, zTXt or one of the iTXt forms
    std::string key;
    std::string text;
    std::string language;
    std::string translated_key;
};

struct PngPhysical {
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
};

// Owned copies, because libpng's own pointers die with the read structure while these are needed
// until writing. An empty optional means the chunk was absent, and put_metadata then sets none.
struct PngMetadata {
    // Also tells whether there is a profile at all: put_metadata looks at this, not at the size of
    // `profile`.
    std::optional<std::string> profile_name;
    Bytes profile;
    std::vector<PngText> texts;
    std::optional<png_fixed_point> gamma;
    std::optional<std::array<png_fixed_point, 8>> chromaticities;
    std::optional<int> srgb_intent;
    std::optional<PngPhysical> physical;
    std::optional<Bytes> exif;
};

struct PngPicture {
    PixelGrid grid;
    // Colour type and bit depth as they are after expansion, not as the input file states them;
    // write_png puts them into the new header.
    int colour_type = 0;
    int bit_depth = 8;
    PngMetadata metadata;
};

// libpng reports errors by a long jump back into the function that set it up. Everything that
// outlives such a jump lives here, outside the frames it skips.
struct PngSession {
    // Only a view: the caller's bytes must outlive the reading.
    std::span<const std::uint8_t> input;
    std::size_t position = 0;
    Bytes output;
    std::string error;
    // Pointers into the grid's samples, one per row; resizing the samples would leave them
    // dangling.
    std::vector<png_bytep> rows;
};

// Must not return, since libpng does not expect to go on after an error. It keeps the message in
// the session, then jumps to the setjmp of read_png or write_png, which now answers 1 and takes
// the cleanup branch.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
    session->error = message != nullptr ? message : "PNG error";
    png_longjmp(png, 1);
}

// Drops warnings; without a handler of ours libpng would print them to stderr.
void on_png_warning(png_structp, png_const_charp) {}

void read_from_session(png_structp png, png_bytep data, png_size_t length) {
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    // The subtraction cannot wrap, because the position grows only by lengths that passed this
    // check. With 100 bytes of input and the position at 96, a request for 8 exceeds the 4 left
    // and fails before anything is copied.
    if (length > session->input.size() - session->position) {
        png_error(png, "truncated PNG");
    }
    std::memcpy(data, session->input.data() + session->position, length);
    session->position += length;
}

void write_to_session(png_structp png, png_bytep data, png_size_t length) {
    auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
    session->output.insert(session->output.end(), data, data + length);
}

// The output is already in memory, so nothing needs flushing. The function must still exist: given
// a null one, libpng falls back to its default, which treats the I/O pointer as a FILE.
void flush_session(png_structp) {}

void collect_texts(png_structp png, png_infop info, PngMetadata& metadata) {
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < count; ++i) {
        const png_text& t = texts[i];
        // libpng keeps the length of iTXt text in a field of its own and leaves the other at zero,
        // so the compression kind decides which one counts.
        const std::size_t length =
            t.compression >= PNG_ITXT_COMPRESSION_NONE ? t.itxt_length : t.text_length;
        metadata.texts.push_back({t.compression, t.key != nullptr ? t.key : "",
                                  t.text != nullptr ? std::string(t.text, length) : std::string(),
                                  t.lang != nullptr ? t.lang : "",
                                  t.lang_key != nullptr ? t.lang_key : ""});
    }
}

void collect_exif(png_structp png, png_infop info, PngMetadata& metadata) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    // The first eXIf found wins: collect_metadata asks the chunks before the image data first,
    // then those after it.
    if (!metadata.exif && png_get_eXIf_1(png, info, &length, &exif) != 0 && exif != nullptr) {
        metadata.exif = Bytes(exif, exif + length);
    }
}

void collect_metadata(png_structp png, png_infop info, png_infop end, PngMetadata& metadata) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_length) != 0) {
        metadata.profile_name = name != nullptr ? name : "ICC profile";
        metadata.profile.assign(profile, profile + profile_length);
    }
    collect_texts(png, info, metadata);
    // Text may also stand after the image data; png_read_end stored that in `end`. Both groups
    // join one list, in file order.
    collect_texts(png, end, metadata);
    png_fixed_point gamma = 0;
    // The fixed-point forms hand over the integers as stored, so gamma and chromaticities make the
    // round trip without floating-point rounding.
    if (png_get_gAMA_fixed(png, info, &gamma) != 0) {
        metadata.gamma = gamma;
    }
    std::array<png_fixed_point, 8> c{};
    if (png_get_cHRM_fixed(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) !=
        0) {
        metadata.chromaticities = c;
    }
    int intent = 0;
    if (png_get_sRGB(png, info, &intent) != 0) {
        metadata.srgb_intent = intent;
    }
    PngPhysical physical;
    if (png_get_pHYs(png, info, &physical.x, &physical.y, &physical.unit) != 0) {
        metadata.physical = physical;
    }
    collect_exif(png, info, metadata);
    collect_exif(png, end, metadata);
}

// Expanded on the way in: palettes to RGB or RGBA, grey below 8 bits to 8 bits, tRNS to alpha;
// 16-bit samples stay 16-bit and big-endian; interlaced files come out de-interlaced.
bool read_png(PngSession& session, PngPicture& picture) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, on_png_error, on_png_warning);
    if (png == nullptr) {
        session.error = "not enough memory for the PNG reader";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    // Answers 0 when first called and 1 when on_png_error jumps back. It has to be set before any
    // later libpng call that may fail, and it is the single place where a failed read frees its
    // structures.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        return false;
    }
    // Checked only after the setjmp, so that this error also lands in the cleanup above;
    // destroying accepts null info pointers.
    if (info == nullptr || end == nullptr) {
        png_error(png, "not enough memory for the PNG reader");
    }
    png_set_read_fn(png, &session, read_from_session);
    // A turn must not lose what the file holds: no size or chunk limits short of libpng's own.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // For both chunk limits, zero means unlimited.
    png_set_chunk_cache_max(png, 0);
    png_set_chunk_malloc_max(png, 0);
    // Turns errors that libpng regards as harmless into warnings, which are dropped, so a slightly
    // malformed file can still be read.
    png_set_benign_errors(png, 1);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_interlace_handling(png);
    // Makes `info` describe the expanded pixels. The size, colour type, depth and row length below
    // must be asked after it.
    png_read_update_info(png, info);

    PixelGrid& grid = picture.grid;
    grid.width = png_get_image_width(png, info);
    grid.height = png_get_image_height(png, info);
    picture.colour_type = png_get_color_type(png, info);
    picture.bit_depth = png_get_bit_depth(png, info);
    // Whole bytes per pixel: 8-bit RGB gives 3 * 8 / 8 = 3, 16-bit RGBA gives 4 * 16 / 8 = 8.
    grid.pixel_size =
        png_get_channels(png, info) * static_cast<std::uint32_t>(picture.bit_depth) / 8;
    const std::uint64_t row_bytes = png_get_rowbytes(png, info);
    // turn_grid moves whole bytes and assumes rows without padding. A pixel smaller than a byte
    // would give size 0 here and is refused.
    if (grid.pixel_size == 0 || row_bytes != std::uint64_t{grid.width} * grid.pixel_size) {
        png_error(png, "unexpected PNG pixel layout");
    }
    // Keeps the product of row length and height, used as the allocation size below, from
    // overflowing.
    if (grid.height > 0 && row_bytes > SIZE_MAX / grid.height) {
        png_error(png, "PNG picture too large");
    }
    // No jump may leave a handler: the failure is noted there and reported after it.
    bool allocated = true;
    try {
        grid.samples.resize(row_bytes * grid.height);
        session.rows.resize(grid.height);
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) {
        png_error(png, "not enough memory for the PNG picture");
    }
    for (std::uint32_t y = 0; y < grid.height; ++y) {
        session.rows[y] = grid.samples.data() + row_bytes * y;
    }
    png_read_image(png, session.rows.data());
    // Reads the chunks behind the image into `end`; collect_metadata needs them, and needs both
    // info structures still alive.
    png_read_end(png, end);
    collect_metadata(png, info, end, picture.metadata);
    png_destroy_read_struct(&png, &info, &end);
    return true;
}

// Has to run before png_write_info, which writes what is set here. `texts` only borrows the
// strings of `metadata`, so both must stay unchanged while it is in use.
void put_metadata(png_structp png, png_infop info, const PngMetadata& metadata,
                  std::vector<png_text>& texts, std::time_t now) {
    if (metadata.profile_name) {
        png_set_iCCP(png, info, metadata.profile_name->c_str(), PNG_COMPRESSION_TYPE_BASE,
                     metadata.profile.data(), static_cast<png_uint_32>(metadata.profile.size()));
    }
    for (const PngText& t : metadata.texts) {
        png_text& out = texts.emplace_back();
        out.compression = t.compression;
        out.key = const_cast<png_charp>(t.key.c_str());
        out.text = const_cast<png_charp>(t.text.c_str());
        out.text_length = t.compression >= PNG_ITXT_COMPRESSION_NONE ? 0 : t.text.size();
        out.itxt_length = t.compression >= PNG_ITXT_COMPRESSION_NONE ? t.text.size() : 0;
        out.lang = const_cast<png_charp>(t.language.c_str());
        out.lang_key = const_cast<png_charp>(t.translated_key.c_str());
    }
    if (!texts.empty()) {
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
    }
    if (metadata.gamma) {
        png_set_gAMA_fixed(png, info, *metadata.gamma);
    }
    if (const auto& c = metadata.chromaticities) {
        png_set_cHRM_fixed(png, info, (*c)[0], (*c)[1], (*c)[2], (*c)[3], (*c)[4], (*c)[5], (*c)[6],
                           (*c)[7]);
    }
    if (metadata.srgb_intent) {
        png_set_sRGB(png, info, *metadata.srgb_intent);
    }
    // The turn swaps the picture's axes, and their pixel densities with them.
    if (const auto& p = metadata.physical) {
        png_set_pHYs(png, info, p->y, p->x, p->unit);
    }
    if (metadata.exif) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif->size()),
                       const_cast<png_bytep>(metadata.exif->data()));
    }
    // Set whether or not the input had a tIME, whose old value is not collected. The conversion
    // gives UTC, as the PNG standard asks.
    png_time time{};
    png_convert_from_time_t(&time, now);
    png_set_tIME(png, info, &time);
}

bool write_png(PngSession& session, const PngPicture& picture, std::vector<png_text>& texts,
               std::time_t now) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, on_png_error, on_png_warning);
    if (png == nullptr) {
        session.error = "not enough memory for the PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // The same scheme as in read_png: later errors jump here, and the output gathered so far stays
    // behind in the session, unused by turn_png.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (info == nullptr) {
        png_error(png, "not enough memory for the PNG writer");
    }
    const PixelGrid& grid = picture.grid;
    png_set_write_fn(png, &session, write_to_session, flush_session);
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, grid.width, grid.height, picture.bit_depth, picture.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level(png, 9);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    put_metadata(png, info, picture.metadata, texts, now);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < grid.height; ++y) {
        // The offset is computed in 64 bits: 20000 pixels of 8 bytes times row 30000 is 4.8
        // billion, beyond 32 bits.
        png_write_row(png, grid.samples.data() + std::uint64_t{grid.width} * grid.pixel_size * y);
    }
    // No info is passed, because the metadata, texts included, already went out ahead of the
    // pixels.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The orientation an eXIf chunk gives is applied to the pixels, and the chunk then says 1, so
// the picture shows as it did and its other EXIF fields (the capture date) survive.
std::expected<OrientationSteps, std::string> take_exif_orientation(PngMetadata& metadata) {
    if (!metadata.exif) {
        return OrientationSteps{};
    }
    const auto field = find_orientation(*metadata.exif);
    if (!field) {
        // Data no reader understands gives no orientation; it is carried over as it is.
        if (field.error() == unreadable_exif_text) {
            return OrientationSteps{};
        }
        // Any other reason stops the whole turn: turn_png passes this text on and writes nothing.
        return std::unexpected(field.error());
    }
    if (!*field || (*field)->value == 1) {
        return OrientationSteps{};
    }
    // Two bytes replace two bytes in place, so the block keeps its length and the offsets inside
    // it stay valid.
    const std::array<std::uint8_t, 2> one = (*field)->encode(1);
    std::copy(one.begin(), one.end(), metadata.exif->begin() + (*field)->offset);
    return orientation_steps((*field)->value);
}

}  // namespace

// Walks the source and computes each pixel's target. In a 3 by 2 picture turned once clockwise,
// pixel (2, 0) goes to (2 - 1 - 0, 2) = (1, 2), the last pixel of the 2 by 3 result.
PixelGrid turn_grid(const PixelGrid& grid, bool mirrored, int quarter_turns) {
    const std::uint64_t w = grid.width;
    const std::uint64_t h = grid.height;
    const std::uint64_t size = grid.pixel_size;
    // Brings any count into 0 to 3: 6 becomes 2, and -1 becomes 3, where a plain remainder would
    // stay negative.
    const int turns = ((quarter_turns % 4) + 4) % 4;
    const bool swapped = turns % 2 == 1;
    PixelGrid out{static_cast<std::uint32_t>(swapped ? h : w),
                  static_cast<std::uint32_t>(swapped ? w : h), grid.pixel_size,
                  Bytes(grid.samples.size())};
    const std::uint64_t out_width = out.width;
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint8_t* row = grid.samples.data() + y * w * size;
        for (std::uint64_t x = 0; x < w; ++x) {
            // The mirroring comes first, so the cases below work on the mirrored column; swapping
            // the two steps would give another picture for odd turns.
            const std::uint64_t mx = mirrored ? w - 1 - x : x;
            std::uint64_t tx = mx;
            std::uint64_t ty = y;
            switch (turns) {
                case 1:  // clockwise: (x, y) -> (H - 1 - y, x)
                    tx = h - 1 - y;
                    ty = mx;
                    break;
                case 2:
                    tx = w - 1 - mx;
                    ty = h - 1 - y;
                    break;
                case 3:  // counter-clockwise: (x, y) -> (y, W - 1 - x)
                    tx = y;
                    ty = w - 1 - mx;
                    break;
                default:
                    break;
            }
            // Copies the pixel as one block of bytes, so 16-bit samples keep their byte order.
            std::memcpy(out.samples.data() + (ty * out_width + tx) * size, row + x * size, size);
        }
    }
    return out;
}

// Searches the raw bytes without parsing chunks, so a chance match inside text or compressed data
// counts too. Empty input gives false.
bool holds_animation_control(std::span<const std::uint8_t> bytes) {
    constexpr std::array<std::uint8_t, 4> marker = {'a', 'c', 'T', 'L'};
    return std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()) != bytes.end();
}

std::expected<Bytes, std::string> turn_png(std::span<const std::uint8_t> file, bool right,
                                           std::time_t now) {
    if (holds_animation_control(file)) {
        return std::unexpected(animated_png_text);
    }
    PngSession reading;
    reading.input = file;
    PngPicture picture;
    if (!read_png(reading, picture)) {
        return std::unexpected(reading.error);
    }
    const auto baked = take_exif_orientation(picture.metadata);
    if (!baked) {
        return std::unexpected(baked.error());
    }
    // Three clockwise turns make one to the left. The sum may pass 3, such as 3 + 3 = 6, which
    // turn_grid reduces to 2, so the pixels are moved only once.
    picture.grid = turn_grid(picture.grid, baked->mirrored, baked->quarter_turns + (right ? 1 : 3));
    PngSession writing;
    // Lives here rather than in write_png because an error jump there would skip its destructor.
    std::vector<png_text> texts;
    if (!write_png(writing, picture, texts, now)) {
        return std::unexpected(writing.error);
    }
    // Without the move, returning a member would copy the whole file.
    return std::move(writing.output);
}

std::expected<Bytes, std::string> turn_bmp(std::span<const std::uint8_t> file, bool right) {
    auto image = decode_bmp(file);
    if (!image) {
        return std::unexpected(image.error());
    }
    // Braced values are evaluated from left to right, so the channel count is read before the
    // pixels are moved out. It serves as the pixel size, one byte per channel.
    PixelGrid grid{image->width, image->height, image->channels(), std::move(image->pixels)};
    grid = turn_grid(grid, false, right ? 1 : 3);
    return encode_bmp(BmpImage{grid.width, grid.height, image->has_alpha, std::move(grid.samples)});
}

}  // namespace kestrane
