/*
 * Makes photo files in memory, partly byte by byte and partly through the image libraries, so that
 * tests can choose size, orientation, dates and metadata. The TIFF half turns lists of fields into
 * directories: `ifd_size` measures them, `write_ifd` writes them, and `make_tiff` joins them with
 * offsets that hold only while the two agree. The resulting bytes serve as a DNG or as the Exif
 * block that the JPEG, PNG, WebP and HEIF builders wrap in their own ways. A failed encoding is
 * reported through `check`, which fails the test but lets the builder go on.
 */
#include "tests/support/photo_fixtures.hpp"

#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <libheif/heif.h>
#include <png.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstring>

namespace kestrane::testing {
namespace {

// Bits above the lowest 16 are dropped. 0x1234 becomes 34 12 in little endian and 12 34 in big
// endian.
void put16(std::string& out, std::uint32_t value, Endian endian) {
    if (endian == Endian::little) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    } else {
        out += static_cast<char>((value >> 8) & 0xFF);
        out += static_cast<char>(value & 0xFF);
    }
}

// The order of the halves has to follow the byte order too: 0x12345678 becomes 78 56 34 12 in
// little endian.
void put32(std::string& out, std::uint32_t value, Endian endian) {
    if (endian == Endian::little) {
        put16(out, value & 0xFFFF, endian);
        put16(out, value >> 16, endian);
    } else {
        put16(out, value >> 16, endian);
        put16(out, value & 0xFFFF, endian);
    }
}

std::string big32(std::uint32_t value) {
    std::string out;
    put32(out, value, Endian::big);
    return out;
}

// The type decides the width of a number: 1 is a byte, 3 a short of two bytes, 4 a long of four. A
// rational, type 5, is two longs in a row, so it shares the case of the longs. Text and undefined
// data come ready in `bytes` and have no byte order to apply.
std::string value_bytes(const TiffField& field, Endian endian) {
    std::string out;
    switch (field.type) {
        case 1:
            for (auto n : field.numbers) {
                out += static_cast<char>(n);
            }
            return out;
        case 3:
            for (auto n : field.numbers) {
                put16(out, n, endian);
            }
            return out;
        case 4:
        case 5:
            for (auto n : field.numbers) {
                put32(out, n, endian);
            }
            return out;
        default:
            return field.bytes;
    }
}

// The override lets a fixture state a count that differs from its data; 0 means "not set", so a
// false count of 0 cannot be asked for. A rational uses two numbers for one value: {300, 1} counts
// as 1.
std::uint32_t value_count(const TiffField& field) {
    if (field.count_override != 0) {
        return field.count_override;
    }
    switch (field.type) {
        case 1:
        case 3:
        case 4:
            return static_cast<std::uint32_t>(field.numbers.size());
        case 5:
            return static_cast<std::uint32_t>(field.numbers.size() / 2);
        default:
            return static_cast<std::uint32_t>(field.bytes.size());
    }
}

// TIFF wants values at even offsets, so an odd size gets one more byte: 5 becomes 6, and 4 stays
// 4.
std::size_t padded(std::size_t size) {
    return size + (size & 1);
}

// Two bytes of entry count, 12 for each entry and 4 for the next directory's offset, then the
// values too large for their entry. A short and a rational give 2 + 24 + 4 + 8 = 38. `make_tiff`
// places the later parts by this sum, so a change in `write_ifd` has to be made here as well.
std::size_t ifd_size(const std::vector<TiffField>& fields, Endian endian) {
    std::size_t size = 2 + 12 * fields.size() + 4;
    for (const TiffField& field : fields) {
        const std::size_t bytes = value_bytes(field, endian).size();
        size += bytes > 4 ? padded(bytes) : 0;
    }
    return size;
}

// The IFD at `start` with its large values right after it.
std::string write_ifd(std::vector<TiffField> fields, std::size_t start, std::uint32_t next,
                      Endian endian) {
    // TIFF requires ascending tags, and callers append pointer fields at the end. The list is a
    // copy, so the caller's order stays.
    std::sort(fields.begin(), fields.end(),
              [](const TiffField& a, const TiffField& b) { return a.tag < b.tag; });
    std::string table, values;
    put16(table, static_cast<std::uint32_t>(fields.size()), endian);
    // Offsets count from the start of the file, hence `start`. With one entry in a directory at 8,
    // the large values begin at 8 + 2 + 12 + 4 = 26.
    std::size_t value_at = start + 2 + 12 * fields.size() + 4;
    for (const TiffField& field : fields) {
        const std::string bytes = value_bytes(field, endian);
        put16(table, field.tag, endian);
        put16(table, field.type, endian);
        put32(table, value_count(field), endian);
        // Small values sit in the entry itself, at its left edge in both byte orders: the short 6
        // in big endian is 00 06 00 00.
        if (bytes.size() <= 4) {
            table += bytes + std::string(4 - bytes.size(), '\0');
        } else {
            put32(table, static_cast<std::uint32_t>(value_at + values.size()), endian);
            values += bytes + std::string(padded(bytes.size()) - bytes.size(), '\0');
        }
    }
    put32(table, next, endian);
    return table + values;
}

// One entry, tag 1 with a single short, in 2 + 12 + 4 = 18 bytes. The zero written after the value
// fills the entry's four-byte field, and the last one says that no directory follows.
std::string ifd_of_maker(Endian endian) {
    // A small maker IFD with inline values only: its offsets need no fixing up.
    std::string ifd;
    put16(ifd, 1, endian);
    put16(ifd, 0x0001, endian);
    put16(ifd, 3, endian);
    put32(ifd, 1, endian);
    put16(ifd, 0x0102, endian);
    put16(ifd, 0, endian);
    put32(ifd, 0, endian);
    return ifd;
}

// Records the failure without returning, so builders that return a value can use it and still
// release what they hold.
void check(bool ok, const char* what) {
    if (!ok) {
        ADD_FAILURE() << "fixture: " << what;
    }
}

// The CRC-32 that PNG prescribes, worked out bit by bit without a table. `0U - (crc & 1U)` is all
// ones when the lowest bit is set and zero otherwise, so the polynomial is applied just for set
// bits. The type "IEND" without data gives 0xAE426082.
std::uint32_t png_crc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return crc ^ 0xFFFFFFFFU;
}

// The length covers the data alone, while the CRC covers the type and the data.
std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk = big32(static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + std::string(data);
    return chunk + body + big32(png_crc(body));
}

// The size leaves out the header and the padding byte: three bytes of data are stored with size 3
// but take 8 + 3 + 1 = 12 bytes.
std::string riff_chunk(std::string_view type, std::string_view data) {
    std::string chunk(type);
    put32(chunk, static_cast<std::uint32_t>(data.size()), Endian::little);
    chunk += data;
    if (data.size() % 2 == 1) {
        chunk += '\0';
    }
    return chunk;
}

// Little endian, as WebP stores its canvas size.
void put24(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>((value >> 16) & 0xFF);
}

}  // namespace

// [SECTION] TIFF fields and layout

TiffField TiffField::ascii(std::uint16_t tag, std::string_view text) {
    // TIFF text includes its closing NUL in the count, so "Canon" counts 6 and no longer fits in
    // its entry.
    return {tag, 2, {}, std::string(text) + '\0', 0};
}
TiffField TiffField::shorts(std::uint16_t tag, std::vector<std::uint32_t> values) {
    return {tag, 3, std::move(values), {}, 0};
}
TiffField TiffField::longs(std::uint16_t tag, std::vector<std::uint32_t> values) {
    return {tag, 4, std::move(values), {}, 0};
}
TiffField TiffField::bytes_of(std::uint16_t tag, std::vector<std::uint32_t> values) {
    return {tag, 1, std::move(values), {}, 0};
}
TiffField TiffField::rational(std::uint16_t tag, std::uint32_t numerator,
                              std::uint32_t denominator) {
    return {tag, 5, {numerator, denominator}, {}, 0};
}
// No NUL is added here, so a four-character version such as "0231" stays inside its entry.
TiffField TiffField::undefined(std::uint16_t tag, std::string_view data) {
    return {tag, 7, {}, std::string(data), 0};
}

// The parts follow each other as header, padding, IFD0, Exif directory, IFD1 and thumbnail.
// Pointer fields go in with the value 0 first, because the sizes that fix the offsets must already
// count them; the real offsets then replace the zeros without changing a size.
std::string make_tiff(const TiffLayout& layout) {
    const Endian endian = layout.endian;
    std::vector<TiffField> ifd0 = layout.ifd0;
    std::vector<TiffField> ifd1 = layout.ifd1;
    if (!layout.exif.empty()) {
        ifd0.push_back(TiffField::longs(0x8769, {0}));
    }
    // A thumbnail alone is enough to call for an IFD1, since the two fields that locate it live
    // there.
    const bool has_ifd1 = !ifd1.empty() || !layout.thumbnail.empty();
    if (!layout.thumbnail.empty()) {
        ifd1.push_back(TiffField::longs(0x0201, {0}));
        ifd1.push_back(
            TiffField::longs(0x0202, {static_cast<std::uint32_t>(layout.thumbnail.size())}));
    }
    // The header takes 8 bytes. If IFD0 holds one short plus the Exif pointer and there is no
    // padding, it takes 2 + 24 + 4 = 30 bytes, and the Exif directory starts at 38.
    const std::size_t ifd0_start = 8 + layout.padding_before_ifd0;
    const std::size_t exif_start = ifd0_start + ifd_size(ifd0, endian);
    const std::size_t ifd1_start =
        exif_start + (layout.exif.empty() ? 0 : ifd_size(layout.exif, endian));
    const std::size_t thumbnail_start = ifd1_start + (has_ifd1 ? ifd_size(ifd1, endian) : 0);
    for (TiffField& field : ifd0) {
        if (field.tag == 0x8769) {
            field.numbers = {static_cast<std::uint32_t>(exif_start)};
        }
    }
    // Only IFD1 is searched for this tag, so a caller can put its own 0x0201 into IFD0, as
    // `make_dng` does, and have it kept.
    for (TiffField& field : ifd1) {
        if (field.tag == 0x0201) {
            field.numbers = {static_cast<std::uint32_t>(thumbnail_start)};
        }
    }
    // The length 4 is given because the marks contain a NUL, where a plain literal would end. A
    // custom `magic` has to be 4 bytes long too, or the offsets above no longer fit.
    std::string out = layout.magic.empty()
                          ? std::string(endian == Endian::little ? "II*\0" : "MM\0*", 4)
                          : layout.magic;
    put32(out, static_cast<std::uint32_t>(ifd0_start), endian);
    out += std::string(layout.padding_before_ifd0, '\0');
    // The next-directory offset chains IFD0 to IFD1, and 0 ends the chain. The Exif directory is
    // outside it and is reached through its pointer field.
    out +=
        write_ifd(ifd0, ifd0_start, has_ifd1 ? static_cast<std::uint32_t>(ifd1_start) : 0, endian);
    if (!layout.exif.empty()) {
        out += write_ifd(layout.exif, exif_start, 0, endian);
    }
    if (has_ifd1) {
        out += write_ifd(ifd1, ifd1_start, 0, endian);
    }
    return out + layout.thumbnail;
}

// [SECTION] camera styles

std::vector<CameraStyle> camera_styles() {
    // Each maker note is a brand prefix followed by the small directory in the camera's byte
    // order. The prefixes contain NULs, so their lengths are spelled out and must change with the
    // text. The Nikon prefix holds a TIFF header of its own from byte 10; its offset 8 leads to
    // byte 18, where the directory begins.
    const std::string le = ifd_of_maker(Endian::little), be = ifd_of_maker(Endian::big);
    return {
        {"canon", Endian::little, "Canon", le},
        {"nikon", Endian::big, "NIKON CORPORATION",
         std::string("Nikon\0\x02\x10\0\0MM\0*\0\0\0\x08", 18) + be},
        {"sony", Endian::little, "SONY", std::string("SONY DSC \0\0\0", 12) + le},
        {"fujifilm", Endian::little, "FUJIFILM", std::string("FUJIFILM\x0C\0\0\0", 12) + le},
        {"olympus", Endian::little, "OLYMPUS IMAGING CORP.",
         std::string("OLYMPUS\0II\x03\0", 12) + le},
        {"apple", Endian::big, "Apple", std::string("Apple iOS\0\0\x01MM", 14) + be},
    };
}

// Returns bare TIFF bytes; `with_exif_segment` adds the prefix a JPEG needs. `date_time_original`
// fills both the original and the digitised date, while `date_time` goes into IFD0 alone, so a
// test can see which one a reader prefers.
std::string camera_exif(const CameraStyle& style, std::uint32_t orientation,
                        std::string_view date_time_original, std::string_view date_time) {
    TiffLayout layout;
    layout.endian = style.endian;
    layout.ifd0 = {TiffField::ascii(0x010F, style.make),
                   TiffField::ascii(0x0110, style.make + " test body"),
                   TiffField::shorts(0x0112, {orientation}),
                   TiffField::rational(0x011A, 300, 1),
                   TiffField::rational(0x011B, 300, 1),
                   TiffField::shorts(0x0128, {2}),
                   TiffField::ascii(0x0132, date_time)};
    layout.exif = {TiffField::rational(0x829A, 1, 250),
                   TiffField::undefined(0x9000, "0231"),
                   TiffField::ascii(0x9003, date_time_original),
                   TiffField::ascii(0x9004, date_time_original),
                   TiffField::undefined(0x927C, style.maker_note),
                   TiffField::shorts(0xA001, {1})};
    layout.ifd1 = {TiffField::shorts(0x0103, {6}), TiffField::rational(0x011A, 72, 1)};
    layout.thumbnail = encode_jpeg(160, 120);
    return make_tiff(layout);
}

std::string make_dng(int width, int height, std::uint32_t orientation, std::string_view preview) {
    // Both bytes of a sample are 0x10, so it reads 0x1010, or 4112, in either byte order.
    const std::string samples(static_cast<std::size_t>(width) * height * 2, '\x10');
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    TiffLayout layout;
    layout.ifd0 = {TiffField::longs(0x00FE, {0}),
                   TiffField::longs(0x0100, {w}),
                   TiffField::longs(0x0101, {h}),
                   TiffField::shorts(0x0102, {16}),
                   TiffField::shorts(0x0103, {1}),
                   TiffField::shorts(0x0106, {32803}),  // colour filter array
                   TiffField::ascii(0x010F, "Canon"),
                   TiffField::ascii(0x0110, "Canon EOS 5D"),
                   TiffField::longs(0x0111, {0}),
                   TiffField::shorts(0x0112, {orientation}),
                   TiffField::shorts(0x0115, {1}),
                   TiffField::longs(0x0116, {h}),
                   TiffField::longs(0x0117, {static_cast<std::uint32_t>(samples.size())}),
                   TiffField::shorts(0x828D, {2, 2}),
                   TiffField::bytes_of(0x828E, {0, 1, 1, 2}),
                   TiffField::bytes_of(0xC612, {1, 4, 0, 0}),  // DNG version 1.4
                   TiffField::ascii(0xC614, "Canon EOS 5D")};
    // The preview is located from IFD0 here and gets appended below, instead of going through the
    // layout's thumbnail, which would add an IFD1.
    if (!preview.empty()) {
        layout.ifd0.push_back(TiffField::longs(0x0201, {0}));
        layout.ifd0.push_back(
            TiffField::longs(0x0202, {static_cast<std::uint32_t>(preview.size())}));
    }
    // The layout's size does not depend on the offsets: measure it, then fill them in.
    const auto samples_at = static_cast<std::uint32_t>(make_tiff(layout).size());
    // For 4 x 2 pixels the samples take 16 bytes, so the preview starts 16 after `samples_at`.
    // This has to match the order in which the parts are joined at the end.
    for (TiffField& field : layout.ifd0) {
        if (field.tag == 0x0111) {
            field.numbers = {samples_at};
        } else if (field.tag == 0x0201) {
            field.numbers = {static_cast<std::uint32_t>(samples_at + samples.size())};
        }
    }
    return make_tiff(layout) + samples + std::string(preview);
}

// [SECTION] containers

std::string encode_gradient_jpeg(int width, int height, int hue) {
    // Red rises from left to right, green from top to bottom, and `hue` shifts both. With hue 2
    // and width 100, the pixel at x = 50 gets red 74 + 127 = 201. JPEG is lossy, so a decoded
    // picture comes only near these values.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<unsigned char>((hue * 37 + x * 255 / width) % 256);
            pixel[1] = static_cast<unsigned char>((hue * 11 + y * 255 / height) % 256);
            // 3 is odd, so every hue below 256 gets its own blue.
            pixel[2] = static_cast<unsigned char>(hue * 3 % 256);
        }
    }
    return encode_rgb_jpeg(pixels, width, height);
}

std::string encode_jpeg(int width, int height) {
    return encode_rgb_jpeg(
        std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3, 128), width,
        height);
}

std::string encode_rgb_jpeg(const std::vector<unsigned char>& pixels, int width, int height) {
    tjhandle handle = tjInitCompress();
    // A null buffer makes the library allocate one, which `tjFree` has to release after the bytes
    // are copied. The first 0 in the call below is the pitch and means rows without padding, as
    // `pixels` has them.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size,
                                   TJSAMP_420, 85, 0);
    check(result == 0, "JPEG encoding");
    std::string jpeg(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return jpeg;
}

// The length counts its own two bytes but not the marker: a payload of 65 bytes is stored as 67,
// or 00 43. It has 16 bits, so a payload can have at most 65533 bytes.
std::string jpeg_segment(std::uint8_t marker, std::string_view payload) {
    std::string segment = {'\xFF', static_cast<char>(marker)};
    put16(segment, static_cast<std::uint32_t>(payload.size() + 2), Endian::big);
    return segment + std::string(payload);
}

// JPEG stores the height before the width. After the 8-bit precision and the two sizes comes one
// component, which makes a payload of 9 bytes.
std::string jpeg_frame_header(std::uint8_t marker, std::uint32_t width, std::uint32_t height) {
    std::string payload = "\x08";
    put16(payload, height, Endian::big);
    put16(payload, width, Endian::big);
    payload += std::string("\x01\x01\x11\x00", 4);
    return jpeg_segment(marker, payload);
}

// Holds a quantisation table and a frame header between the start and end marks but no scan, so it
// can be parsed for its size and not decoded into a picture.
std::string jpeg_stream_headers(std::uint8_t marker, std::uint32_t width, std::uint32_t height) {
    return std::string("\xFF\xD8", 2) + jpeg_segment(0xDB, std::string(65, '\1')) +
           jpeg_frame_header(marker, width, height) + std::string("\xFF\xD9", 2);
}

// The segment goes right behind the two-byte start mark, so `jpeg` has to begin with one. The
// prefix takes 6 bytes of the payload, which leaves 65527 for `tiff`.
std::string with_exif_segment(std::string_view jpeg, std::string_view tiff) {
    return std::string(jpeg.substr(0, 2)) +
           jpeg_segment(0xE1, std::string("Exif\0\0", 6) + std::string(tiff)) +
           std::string(jpeg.substr(2));
}

std::string encode_png(int width, int height, std::string_view tiff) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 200);
    png_alloc_size_t size = 0;
    // With no buffer the call only reports the size needed. The second call writes the file and
    // updates `size`, and the string is then cut to that.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string png(size, '\0');
    check(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr) != 0,
          "PNG encoding");
    png.resize(size);
    if (tiff.empty()) {
        return png;
    }
    // The sum is 33. The Exif chunk goes there because PNG wants IHDR first.
    const std::size_t after_header = 8 + 8 + 13 + 4;  // the signature and IHDR
    return png.substr(0, after_header) + png_chunk("eXIf", tiff) + png.substr(after_header);
}

// The encoder yields a plain file without room for metadata, so its image chunk is lifted out and
// put into an extended file: VP8X, the image, then Exif if there is any.
std::string encode_webp(int width, int height, std::string_view tiff) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 90);
    std::uint8_t* out = nullptr;
    const std::size_t size = WebPEncodeRGB(pixels.data(), width, height, width * 3, 80, &out);
    // The RIFF header of 12 bytes and a chunk header of 8 come before any picture data.
    check(size > 20, "WebP encoding");
    const std::string simple(reinterpret_cast<char*>(out), size);
    WebPFree(out);
    std::string vp8x;
    vp8x += static_cast<char>(tiff.empty() ? 0 : 0x08);  // the EXIF flag
    vp8x += std::string(3, '\0');
    // The canvas is stored less one: a width of 640 becomes 639, or 7F 02 00. Width and height
    // must therefore be at least 1.
    put24(vp8x, static_cast<std::uint32_t>(width - 1));
    put24(vp8x, static_cast<std::uint32_t>(height - 1));
    std::string body = "WEBP" + riff_chunk("VP8X", vp8x) + simple.substr(12);
    if (!tiff.empty()) {
        body += riff_chunk("EXIF", tiff);
    }
    std::string file = "RIFF";
    // The RIFF size counts from "WEBP" on, without the 8 bytes before it.
    put32(file, static_cast<std::uint32_t>(body.size()), Endian::little);
    return file + body;
}

std::string heif_context_bytes(heif_context* context) {
    std::string file;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda without captures can serve as the C callback, so the string travels through the
    // user pointer. It appends, which also suits output that comes in several pieces.
    writer.write = [](heif_context*, const void* data, size_t size, void* target) {
        static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    heif_context_write(context, &writer, &file);
    return file;
}

// Returns an empty string, without failing the test, when libheif has no encoder for the format;
// callers have to check for that. `rgb` holds rows of `width` * 3 bytes without padding.
std::string encode_heif_rgb(int width, int height, const std::vector<std::uint8_t>& rgb, bool avif,
                            std::string_view tiff, int stored_orientation) {
    const heif_compression_format format = avif ? heif_compression_AV1 : heif_compression_HEVC;
    if (!heif_have_encoder_for_format(format)) {
        return {};
    }
    check(rgb.size() == static_cast<std::size_t>(width) * height * 3, "HEIF input size");
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, format, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // libheif may pad its rows, so `stride` can exceed `width` * 3 and one copy of the whole
    // picture would shear it.
    for (int row = 0; row < height; ++row) {
        std::memcpy(plane + static_cast<std::ptrdiff_t>(row) * stride,
                    rgb.data() + static_cast<std::size_t>(row) * width * 3,
                    static_cast<std::size_t>(width) * 3);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(stored_orientation);
    heif_image_handle* handle = nullptr;
    heif_error error = heif_context_encode_image(context, image, encoder, options, &handle);
    check(error.code == heif_error_Ok, "HEIF encoding");
    if (!tiff.empty() && handle != nullptr) {
        const std::string exif = std::string("Exif\0\0", 6) + std::string(tiff);
        error = heif_context_add_exif_metadata(context, handle, exif.data(),
                                               static_cast<int>(exif.size()));
        check(error.code == heif_error_Ok, "HEIF Exif item");
    }
    // The file has to be written out before the context is freed.
    const std::string file = heif_context_bytes(context);
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return file;
}

std::string encode_heif(int width, int height, std::string_view tiff, int stored_orientation) {
    const std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height * 3, 120);
    return encode_heif_rgb(width, height, grey, false, tiff, stored_orientation);
}

// Expects an encoder whose input is closed. The buffer starts at 4096 bytes and doubles while the
// encoder asks for more; `used` keeps the place across passes.
std::string jxl_encoder_bytes(JxlEncoder* encoder) {
    std::string out(4096, '\0');
    std::size_t used = 0;
    for (;;) {
        // Worked out anew in each pass, because growing the string can move its bytes.
        auto* next = reinterpret_cast<std::uint8_t*>(out.data() + used);
        std::size_t available = out.size() - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &available);
        used = out.size() - available;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) {
            check(status == JXL_ENC_SUCCESS, "JPEG XL encoding");
            break;
        }
        out.resize(out.size() * 2);
    }
    out.resize(used);
    return out;
}

std::string encode_jxl(int width, int height, int orientation) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<std::uint32_t>(width);
    info.ysize = static_cast<std::uint32_t>(height);
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // Lossless encoding requires the original colour profile to be kept.
    info.uses_original_profile = JXL_TRUE;
    info.orientation = static_cast<JxlOrientation>(orientation);
    // libjxl expects the basic info before the colour encoding, and both before the first frame.
    check(JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS, "JPEG XL basic info");
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderSetColorEncoding(encoder, &colour);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    // The lowest effort is the fastest, and being lossless it costs file size, not pixels.
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 77);
    check(
        JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()) == JXL_ENC_SUCCESS,
        "JPEG XL frame");
    // Says that no more frames follow; without it the encoder could not finish the file in
    // `jxl_encoder_bytes`.
    JxlEncoderCloseInput(encoder);
    const std::string out = jxl_encoder_bytes(encoder);
    JxlEncoderDestroy(encoder);
    return out;
}

}  // namespace kestrane::testing
