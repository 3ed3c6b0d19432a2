/*
 * Turns BMP bytes into 8-bit samples and back. Both readers start in read_layout, which fills a
 * Layout step by step: size and depth, channel masks, palette, then the extent of the pixel data,
 * each step relying on what the earlier ones accepted. decode_bmp then zero-fills the picture and
 * lets decode_rows or decode_rle send pixels to a PixelSink, which resolves colours and row order.
 * decode_rows makes no bounds checks and depends on those of read_layout; decode_rle checks as it
 * goes, since only the stream tells how long its runs are. encode_bmp goes the other way with one
 * fixed layout for RGB and one for RGBA.
 */
#include "app/bmp.hpp"

#include <array>
#include <bit>
#include <new>
#include <optional>

namespace kestrane {
namespace {

// [SECTION] byte access; every caller has checked the bounds first

constexpr std::uint64_t file_header_size = 14;

std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Joins the bytes little-endian whatever the host's byte order, and `at` needs no alignment. Each
// byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up by 24 as a
// plain int would reach the sign bit.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Written without `at + length`, which could wrap around; the first test keeps the subtraction
// from going below zero. With 100 bytes, a length of 4 at 96 fits and a length of 5 does not.
bool fits(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t length) {
    return at <= bytes.size() && length <= bytes.size() - at;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The low half goes first, so 0x0001002C is written as 2C 00 01 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// [SECTION] headers

enum Compression : std::uint32_t {
    // These are the values as stored in the header. A number not listed here ends in the default
    // branch of read_pixel_format and is refused.
    bi_rgb = 0,
    bi_rle8 = 1,
    bi_rle4 = 2,
    bi_bitfields = 3,
    bi_alphabitfields = 6,
};

constexpr std::uint32_t core_header_size = 12;
constexpr std::uint32_t info_header_size = 40;
constexpr std::uint32_t os2_header_size = 64;
constexpr std::uint32_t v4_header_size = 108;
constexpr std::uint32_t lcs_srgb = 0x73524742;  // 'sRGB'

// One channel of a packed pixel: a contiguous run of bits, scaled to 8 bits when read.
struct ChannelMask {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t maximum = 0;  // the largest value the run holds

    [[nodiscard]] std::uint8_t extract(std::uint32_t pixel, std::uint8_t absent) const {
        // A channel without a mask takes the caller's value: put_packed passes 0 for a missing
        // colour and 255 for a missing alpha, which means opaque.
        if (mask == 0) {
            return absent;
        }
        const std::uint32_t value = (pixel & mask) >> shift;
        if (maximum == 255) {
            return static_cast<std::uint8_t>(value);
        }
        // Scales with rounding to the nearest value, so a full run always gives 255. In a 5-bit
        // channel 31 becomes 255 and 16 becomes (16 * 255 + 15) / 31 = 132. The product is taken
        // in 64 bits because a run may be up to 32 bits wide.
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(value) * 255 + maximum / 2) /
                                         maximum);
    }
};

// A mask of 0 is valid and means that the channel is absent. It has to be caught first: its count
// of trailing zeros is 32, and shifting a 32-bit value by that much is undefined.
std::optional<ChannelMask> channel_mask(std::uint32_t mask) {
    if (mask == 0) {
        return ChannelMask{};
    }
    const int shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> shift;
    // A run of ones from bit 0 shares no bit with its successor. 0x03E0 shifts down to 0x1F, and
    // 0x1F & 0x20 is 0, so it passes; 0x05 & 0x06 leaves 4, so a mask with a gap is refused. A
    // full 32-bit run wraps to 0 and passes too.
    if ((run & (run + 1)) != 0) {
        return std::nullopt;  // not contiguous
    }
    return ChannelMask{mask, shift, run};
}

using Rgb = std::array<std::uint8_t, 3>;

// Everything the pixel decoder needs, read and checked from the headers.
struct Layout {
    BmpInfo info;
    bool top_down = false;
    // Keeps this default for the 12-byte header, which has no compression field.
    std::uint32_t compression = bi_rgb;
    std::uint64_t pixel_offset = 0;
    std::uint64_t pixel_end = 0;       // end of the pixel data within the file
    std::array<ChannelMask, 4> masks;  // red, green, blue, alpha
    // Filled for depths up to 8 bits and empty otherwise. It may be shorter than the depth allows,
    // so look-ups go through PixelSink::put_index.
    std::vector<Rgb> palette;
};

// Fills the masks in the order red, green, blue, alpha. With a count of 3 the alpha mask stays 0,
// and read_layout then reports a picture without alpha.
std::expected<void, std::string> read_masks(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                            int count, Layout& layout) {
    if (!fits(bytes, at, 4ULL * count)) {
        return std::unexpected("truncated BMP");
    }
    for (int i = 0; i < count; ++i) {
        const std::optional<ChannelMask> mask = channel_mask(u32_at(bytes, at + 4ULL * i));
        if (!mask) {
            return std::unexpected("unreadable BMP colour masks");
        }
        layout.masks[i] = *mask;
    }
    return {};
}

// Settles which depths go with which compression and fills the masks that put_packed will use. The
// depth, compression and row direction must already be in `layout`. After success a depth of 8 or
// less can only be 1, 4 or 8, which read_palette and decode_rows rely on.
std::expected<void, std::string> read_pixel_format(std::span<const std::uint8_t> bytes,
                                                   std::uint32_t header_size, Layout& layout) {
    const std::uint16_t bits = layout.info.bits_per_pixel;
    // Offset 54 serves both cases: right after a 40-byte header, or 40 bytes into a longer one.
    const std::uint64_t masks_at = file_header_size + info_header_size;
    switch (layout.compression) {
        case bi_rgb:
            if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
                return std::unexpected("unsupported BMP bit depth");
            }
            // Without masks in the file, 16 bits are read as 5-5-5 and 32 bits as 8-8-8. The spare
            // bits get an empty alpha mask, so whatever they hold is ignored.
            if (bits == 16) {
                layout.masks = {channel_mask(0x7C00).value(), channel_mask(0x03E0).value(),
                                channel_mask(0x001F).value(), ChannelMask{}};
            } else if (bits == 32) {
                layout.masks = {channel_mask(0x00FF0000).value(), channel_mask(0x0000FF00).value(),
                                channel_mask(0x000000FF).value(), ChannelMask{}};
            }
            return {};
        case bi_rle8:
        case bi_rle4:
            // The depth must match the run-length variant. Top-down rows are refused here, so
            // decode_rle deals with bottom-up pictures only.
            if (bits != (layout.compression == bi_rle8 ? 8 : 4) || layout.top_down) {
                return std::unexpected("unreadable BMP compression");
            }
            return {};
        case bi_bitfields:
        case bi_alphabitfields: {
            if ((bits != 16 && bits != 32) || header_size == os2_header_size) {
                return std::unexpected("unsupported BMP bit depth");
            }
            // A 40-byte header is followed by the masks; the longer headers hold them.
            const int stored = layout.compression == bi_alphabitfields ? 4 : 3;
            // The header size decides before the compression does: 52 bytes hold three masks and
            // 56 or more hold four, whatever `stored` says. A 108-byte header with bi_bitfields
            // can therefore carry alpha, while a 40-byte one with the same compression cannot.
            const int in_header = header_size >= 56 ? 4 : header_size >= 52 ? 3 : 0;
            return read_masks(bytes, masks_at, in_header > 0 ? in_header : stored, layout);
        }
        default:
            return std::unexpected("unsupported BMP compression");
    }
}

std::expected<void, std::string> read_palette(std::span<const std::uint8_t> bytes,
                                              std::uint32_t header_size, std::uint32_t used,
                                              Layout& layout) {
    const std::uint32_t possible = 1U << layout.info.bits_per_pixel;
    // Zero means a full palette, and a count beyond what the depth can address is cut down to it.
    // At 4 bits, 0 and 300 both give 16 entries and 5 gives 5. This also bounds the allocation to
    // 256 entries.
    const std::uint32_t count = used == 0 || used > possible ? possible : used;
    const std::uint64_t entry_size = header_size == core_header_size ? 3 : 4;
    const std::uint64_t at = file_header_size + header_size;
    if (!fits(bytes, at, entry_size * count)) {
        return std::unexpected("truncated BMP");
    }
    layout.palette.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = at + entry_size * i;
        // Entries are stored blue, green, red; the fourth byte of the longer form is skipped.
        layout.palette[i] = {bytes[entry + 2], bytes[entry + 1], bytes[entry]};
    }
    return {};
}

// Rounds the row up to whole 32-bit words. Three pixels of 24 bits are 72 bits: (72 + 31) / 32 = 3
// words, or 12 bytes for 9 bytes of colour.
std::uint64_t row_stride(const BmpInfo& info) {
    return (static_cast<std::uint64_t>(info.width) * info.bits_per_pixel + 31) / 32 * 4;
}

std::expected<void, std::string> check_pixel_data(std::span<const std::uint8_t> bytes,
                                                  std::uint32_t image_size, Layout& layout) {
    if (layout.pixel_offset > bytes.size()) {
        return std::unexpected("truncated BMP");
    }
    if (layout.compression == bi_rle8 || layout.compression == bi_rle4) {
        const std::uint64_t available = bytes.size() - layout.pixel_offset;
        // The size of run-length data cannot be derived from the picture's size, so the header's
        // figure is used when it is set and smaller than what the file has left; otherwise the
        // data runs to the end of the file.
        layout.pixel_end = layout.pixel_offset +
                           (image_size != 0 && image_size < available ? image_size : available);
        return {};
    }
    // The last row's padding may be missing; its pixels may not.
    const BmpInfo& info = layout.info;
    const std::uint64_t last_row =
        (static_cast<std::uint64_t>(info.width) * info.bits_per_pixel + 7) / 8;
    const std::uint64_t stride = row_stride(info);
    // Checked by division first: the product of two header fields may pass 64 bits.
    if (info.height - 1ULL > bytes.size() / stride) {
        return std::unexpected("truncated BMP");
    }
    // Full strides for the rows before the last, then just the bytes its pixels occupy. A 3 x 2
    // picture at 24 bits needs 12 + 9 = 21 bytes, not 24.
    const std::uint64_t needed = stride * (info.height - 1ULL) + last_row;
    if (!fits(bytes, layout.pixel_offset, needed)) {
        return std::unexpected("truncated BMP");
    }
    layout.pixel_end = layout.pixel_offset + needed;
    return {};
}

std::expected<Layout, std::string> read_layout(std::span<const std::uint8_t> bytes) {
    // The 4 bytes beyond the file header are the size field of the next header, which is read
    // before that header's own length can be checked.
    if (bytes.size() < file_header_size + 4 || bytes[0] != 'B' || bytes[1] != 'M') {
        return std::unexpected("not a BMP file");
    }
    Layout layout;
    layout.pixel_offset = u32_at(bytes, 10);
    const std::uint32_t header_size = u32_at(bytes, 14);
    if (!fits(bytes, file_header_size, header_size)) {
        return std::unexpected("truncated BMP");
    }
    const std::uint64_t h = file_header_size;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t colours_used = 0;
    std::uint32_t image_size = 0;
    if (header_size == core_header_size) {
        width = u16_at(bytes, h + 4);
        height = u16_at(bytes, h + 6);
        layout.info.bits_per_pixel = u16_at(bytes, h + 10);
    } else if (header_size == info_header_size || header_size == 52 || header_size == 56 ||
               header_size == os2_header_size || header_size == v4_header_size ||
               header_size == 124) {
        // Read as signed 32-bit values but kept in 64 bits, so that negating the lowest possible
        // height below does not overflow.
        width = static_cast<std::int32_t>(u32_at(bytes, h + 4));
        height = static_cast<std::int32_t>(u32_at(bytes, h + 8));
        layout.info.bits_per_pixel = u16_at(bytes, h + 14);
        layout.compression = u32_at(bytes, h + 16);
        image_size = u32_at(bytes, h + 20);
        colours_used = u32_at(bytes, h + 32);
        // OS/2 numbers its compressions differently; only its uncompressed form is read.
        if (header_size == os2_header_size && layout.compression != bi_rgb) {
            return std::unexpected("unsupported BMP compression");
        }
    } else {
        return std::unexpected("unsupported BMP header");
    }
    // Must be taken before the sign is dropped on the next line, and before read_pixel_format,
    // which tests it. The 12-byte header's height is unsigned, so such a picture is never
    // top-down.
    layout.top_down = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height == 0) {
        return std::unexpected("unreadable BMP size");
    }
    layout.info.width = static_cast<std::uint32_t>(width);
    layout.info.height = static_cast<std::uint32_t>(height);
    if (auto format = read_pixel_format(bytes, header_size, layout); !format) {
        return std::unexpected(format.error());
    }
    layout.info.has_alpha = layout.masks[3].mask != 0;
    // Comes after read_pixel_format, which has rejected odd depths such as 0 or 3; the palette
    // size is a shift by this depth.
    if (layout.info.bits_per_pixel <= 8) {
        if (auto palette = read_palette(bytes, header_size, colours_used, layout); !palette) {
            return std::unexpected(palette.error());
        }
    }
    if (auto data = check_pixel_data(bytes, image_size, layout); !data) {
        return std::unexpected(data.error());
    }
    return layout;
}

// [SECTION] pixels

class PixelSink {
  public:
    // Keeps references to both arguments, so they must outlive the sink, and `pixels` must already
    // have its full size because the put functions write in place.
    PixelSink(const Layout& layout, std::vector<std::uint8_t>& pixels)
        : layout_(layout), pixels_(pixels), channels_(layout.info.has_alpha ? 4 : 3) {}

    // `row` counts in file order: from the bottom unless the picture is stored top-down.
    void put_rgb(std::uint32_t x, std::uint64_t row, Rgb rgb, std::uint8_t alpha = 255) {
        // In a bottom-up picture of height 5, file row 0 lands on row 4. `row` must be below the
        // height or the subtraction wraps; callers make sure of that, and of `x` being below the
        // width.
        const std::uint64_t y = layout_.top_down ? row : layout_.info.height - 1 - row;
        std::uint8_t* pixel = pixels_.data() + (y * layout_.info.width + x) * channels_;
        pixel[0] = rgb[0];
        pixel[1] = rgb[1];
        pixel[2] = rgb[2];
        if (channels_ == 4) {
            pixel[3] = alpha;
        }
    }

    // An index outside the palette has no colour of its own: it shows black.
    void put_index(std::uint32_t x, std::uint64_t row, std::uint32_t index) {
        put_rgb(x, row, index < layout_.palette.size() ? layout_.palette[index] : Rgb{0, 0, 0});
    }

    void put_packed(std::uint32_t x, std::uint64_t row, std::uint32_t value) {
        const auto& m = layout_.masks;
        put_rgb(x, row, {m[0].extract(value, 0), m[1].extract(value, 0), m[2].extract(value, 0)},
                m[3].extract(value, 255));
    }

  private:
    const Layout& layout_;
    std::vector<std::uint8_t>& pixels_;
    std::uint64_t channels_;
};

void decode_rows(std::span<const std::uint8_t> bytes, const Layout& layout, PixelSink& sink) {
    const BmpInfo& info = layout.info;
    const std::uint64_t stride = row_stride(info);
    const unsigned bits = info.bits_per_pixel;
    for (std::uint64_t row = 0; row < info.height; ++row) {
        const std::uint8_t* data = bytes.data() + layout.pixel_offset + row * stride;
        for (std::uint32_t x = 0; x < info.width; ++x) {
            switch (bits) {
                case 1:
                case 4:
                case 8: {
                    const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                    // The leftmost pixel sits in the highest bits of a byte. At 4 bits, x = 3
                    // starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, the low half. At 1 bit, x = 0
                    // gives shift 7.
                    const unsigned shift = 8 - bits - bit % 8;
                    sink.put_index(x, row, (data[bit / 8] >> shift) & ((1U << bits) - 1));
                    break;
                }
                case 16:
                    sink.put_packed(x, row, data[2ULL * x] | (data[2ULL * x + 1] << 8));
                    break;
                case 24: {
                    const std::uint8_t* p = data + 3ULL * x;
                    sink.put_rgb(x, row, {p[2], p[1], p[0]});
                    break;
                }
                default: {
                    const std::uint8_t* p = data + 4ULL * x;
                    sink.put_packed(x, row,
                                    static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) |
                                        (static_cast<std::uint32_t>(p[3]) << 24));
                    break;
                }
            }
        }
    }
}

// Run-length data: pixels it skips keep the black they were given.
std::expected<void, std::string> decode_rle(std::span<const std::uint8_t> bytes,
                                            const Layout& layout, PixelSink& sink) {
    // `x` and `row` are the position in file order, and `at` is the next unread byte. The stream
    // alternates between runs, whose first byte is a count above 0, and escapes, whose first byte
    // is 0 and whose second tells the kind.
    const bool four_bits = layout.compression == bi_rle4;
    const BmpInfo& info = layout.info;
    std::uint64_t at = layout.pixel_offset;
    std::uint64_t x = 0;
    std::uint64_t row = 0;
    auto put = [&](std::uint32_t index) {
        // Pixels beyond the right edge are dropped, yet `x` still advances; a long run does not
        // spill into the next row, which starts only at an end-of-row or a jump.
        if (x < info.width && row < info.height) {
            sink.put_index(static_cast<std::uint32_t>(x), row, index);
        }
        ++x;
    };
    while (row < info.height && at + 2 <= layout.pixel_end) {
        const std::uint8_t count = bytes[at];
        const std::uint8_t value = bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                // A 4-bit run alternates the two halves of its byte, high half first: 05 1A gives
                // the indices 1, A, 1, A, 1.
                put(four_bits ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            }
        } else if (value == 0) {
            x = 0;
            ++row;
        } else if (value == 1) {
            return {};
        } else if (value == 2) {
            if (at + 2 > layout.pixel_end) {
                return std::unexpected("truncated BMP");
            }
            // A jump moves right and on in file order from the current position, without returning
            // to the start of the row.
            x += bytes[at];
            row += bytes[at + 1];
            at += 2;
        } else {
            // An absolute run has at least 3 pixels, since 0, 1 and 2 are taken by the other
            // escapes. Five 4-bit pixels take (5 + 1) / 2 = 3 bytes, and the padding makes it 4.
            const std::uint64_t length = four_bits ? (value + 1ULL) / 2 : value;
            if (at + length > layout.pixel_end) {
                return std::unexpected("truncated BMP");
            }
            for (unsigned i = 0; i < value; ++i) {
                const std::uint8_t byte = bytes[at + (four_bits ? i / 2 : i)];
                put(four_bits ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            at += length + length % 2;  // absolute runs end on a 16-bit boundary
        }
    }
    // A stream that stops exactly at its end without an end mark is accepted, and the rows it did
    // not reach stay black. A single leftover byte with rows still open counts as truncation.
    if (at < layout.pixel_end && row < info.height) {
        return std::unexpected("truncated BMP");
    }
    return {};
}

}  // namespace

// Runs the same header checks as decode_bmp but does not walk run-length data, so a file accepted
// here may still fail there.
std::expected<BmpInfo, std::string> read_bmp_info(std::span<const std::uint8_t> bytes) {
    auto layout = read_layout(bytes);
    if (!layout) {
        return std::unexpected(layout.error());
    }
    return layout->info;
}

std::expected<BmpImage, std::string> decode_bmp(std::span<const std::uint8_t> bytes,
                                                std::uint64_t max_pixel_bytes) {
    auto layout = read_layout(bytes);
    if (!layout) {
        return std::unexpected(layout.error());
    }
    BmpImage image;
    image.width = layout->info.width;
    image.height = layout->info.height;
    image.has_alpha = layout->info.has_alpha;
    // width * height fits 64 bits; times 4 it may not.
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(image.width) * image.height;
    const std::uint64_t size = pixel_count * image.channels();
    // The limit is turned into pixels first: 100 bytes at 3 channels admit 33 pixels. channels()
    // depends on `has_alpha`, which is why that is copied from the layout before this point.
    if (pixel_count > max_pixel_bytes / image.channels() || size > max_pixel_bytes) {
        return std::unexpected("BMP picture too large");
    }
    try {
        // The zero fill is the black that decode_rle leaves where its stream skips pixels.
        image.pixels.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return std::unexpected("not enough memory for the BMP picture");
    }
    PixelSink sink(*layout, image.pixels);
    if (layout->compression == bi_rle8 || layout->compression == bi_rle4) {
        if (auto decoded = decode_rle(bytes, *layout, sink); !decoded) {
            return std::unexpected(decoded.error());
        }
    } else {
        decode_rows(bytes, *layout, sink);
    }
    return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_bmp(const BmpImage& image) {
    const std::uint64_t channels = image.channels();
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<std::uint64_t>(image.width) * image.height * channels) {
        return std::unexpected("the picture does not match its size");
    }
    const BmpInfo info{image.width, image.height, static_cast<std::uint16_t>(channels * 8),
                       image.has_alpha};
    // For 3 x 2 RGB pixels the stride is 12 and the offset 14 + 40 = 54, so the file takes 54 + 24
    // = 78 bytes.
    const std::uint64_t stride = row_stride(info);
    const std::uint32_t header_size = image.has_alpha ? v4_header_size : info_header_size;
    const std::uint64_t offset = file_header_size + header_size;
    const std::uint64_t file_size = offset + stride * image.height;
    // The header stores both sides as signed numbers, so a larger height would read back as
    // negative and turn the rows over. The file size has a 32-bit field.
    if (image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF || file_size > 0xFFFFFFFF) {
        return std::unexpected("the picture is too large for a BMP file");
    }
    std::vector<std::uint8_t> out;
    out.reserve(file_size);
    out.push_back('B');
    out.push_back('M');
    put_u32(out, static_cast<std::uint32_t>(file_size));
    put_u32(out, 0);
    put_u32(out, static_cast<std::uint32_t>(offset));
    put_u32(out, header_size);
    put_u32(out, image.width);
    put_u32(out, image.height);  // positive: bottom-up
    put_u16(out, 1);
    put_u16(out, info.bits_per_pixel);
    put_u32(out, image.has_alpha ? bi_bitfields : bi_rgb);
    put_u32(out, static_cast<std::uint32_t>(stride * image.height));
    put_u32(out, 0);  // resolution
    put_u32(out, 0);
    put_u32(out, 0);  // colours used
    put_u32(out, 0);  // colours important
    if (image.has_alpha) {
        // With these masks a little-endian pixel lies in memory as blue, green, red, alpha, the
        // order the copy loop below writes.
        put_u32(out, 0x00FF0000);
        put_u32(out, 0x0000FF00);
        put_u32(out, 0x000000FF);
        put_u32(out, 0xFF000000);
        put_u32(out, lcs_srgb);
        out.resize(out.size() + 36 + 12);  // endpoints and gamma: unused with sRGB
    }
    // Sizing the file up front lets the loop write just the samples and step over the padding.
    out.resize(file_size);  // rows and their padding, zero-filled
    std::uint8_t* target = out.data() + offset;
    // Starts at the picture's last row because the file is bottom-up. The test comes before the
    // decrement, so row 0 is included and the unsigned counter is not used after wrapping.
    for (std::uint64_t row = image.height; row-- > 0; target += stride) {
        const std::uint8_t* source = image.pixels.data() + row * image.width * channels;
        for (std::uint64_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = source + x * channels;
            std::uint8_t* q = target + x * channels;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            if (channels == 4) {
                q[3] = p[3];
            }
        }
    }
    return out;
}

}  // namespace kestrane
