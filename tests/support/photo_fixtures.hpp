// Photo files made by the tests themselves: TIFF structures with EXIF fields laid out the way
// cameras write them (either byte order, an Exif sub-IFD, a maker note, an IFD1 thumbnail),
// and JPEG, PNG, WebP and HEIF files that carry them. Test thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct heif_context;
struct JxlEncoderStruct;

namespace kestrane::testing {

enum class Endian : std::uint8_t { little, big };

// One IFD entry before layout: integer values for BYTE, SHORT, LONG and RATIONAL (two
// numbers per value), bytes for ASCII and UNDEFINED.
struct TiffField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::vector<std::uint32_t> numbers;
    std::string bytes;
    std::uint32_t count_override = 0;  // non-zero: written as the count instead of the real one

    static TiffField ascii(std::uint16_t tag, std::string_view text);  // NUL added
    static TiffField shorts(std::uint16_t tag, std::vector<std::uint32_t> values);
    static TiffField longs(std::uint16_t tag, std::vector<std::uint32_t> values);
    static TiffField bytes_of(std::uint16_t tag, std::vector<std::uint32_t> values);
    static TiffField rational(std::uint16_t tag, std::uint32_t numerator,
                              std::uint32_t denominator);
    static TiffField undefined(std::uint16_t tag, std::string_view data);
};

struct TiffLayout {
    Endian endian = Endian::little;
    std::vector<TiffField> ifd0;
    std::vector<TiffField> exif;          // the Exif sub-IFD; its pointer is added to IFD0
    std::vector<TiffField> ifd1;          // written only when it or `thumbnail` is non-empty
    std::string thumbnail;                // an IFD1 JPEG thumbnail, pointed at by 513/514
    std::string magic = {};               // the 4 header bytes, else "II*\0" or "MM\0*"
    std::size_t padding_before_ifd0 = 0;  // zero bytes between the header and IFD0
};

// The TIFF structure: header, IFD0 and its values, the Exif sub-IFD, IFD1 and its thumbnail.
[[nodiscard]] std::string make_tiff(const TiffLayout& layout);

// Camera-style EXIF: the primary image's Make, Model, Orientation, DateTime, resolution,
// an Exif sub-IFD with DateTimeOriginal, a maker note and an IFD1 thumbnail.
struct CameraStyle {
    const char* label;
    Endian endian;
    std::string make;
    std::string maker_note;  // the maker note bytes as that maker writes them
};
[[nodiscard]] std::vector<CameraStyle> camera_styles();
[[nodiscard]] std::string camera_exif(const CameraStyle& style, std::uint32_t orientation,
                                      std::string_view date_time_original,
                                      std::string_view date_time);

// A real baseline JPEG of a flat grey picture, encoded by TurboJPEG.
[[nodiscard]] std::string encode_jpeg(int width, int height);
// A baseline JPEG (4:2:0, quality 85) of `rgb`, three bytes a pixel, rows from the top.
[[nodiscard]] std::string encode_rgb_jpeg(const std::vector<unsigned char>& rgb, int width,
                                          int height);
// A real JPEG of a diagonal colour gradient, a different picture for every `hue` below 256.
[[nodiscard]] std::string encode_gradient_jpeg(int width, int height, int hue);
// The JPEG with an APP1 "Exif" segment holding `tiff` right after its start of image.
[[nodiscard]] std::string with_exif_segment(std::string_view jpeg, std::string_view tiff);
// A JPEG segment: FF, the marker, the big-endian length and the payload.
[[nodiscard]] std::string jpeg_segment(std::uint8_t marker, std::string_view payload);
// A frame header segment (marker C0 to CF) of the given size with one component.
[[nodiscard]] std::string jpeg_frame_header(std::uint8_t marker, std::uint32_t width,
                                            std::uint32_t height);
// The headers of a JPEG stream without its picture: start of image, a quantisation table,
// the frame header and end of image. Enough to be measured, not decoded.
[[nodiscard]] std::string jpeg_stream_headers(std::uint8_t marker, std::uint32_t width,
                                              std::uint32_t height);

// A real PNG of a flat picture (libpng), with an "eXIf" chunk before its image data when
// `tiff` is not empty.
[[nodiscard]] std::string encode_png(int width, int height, std::string_view tiff = {});
// A real lossy WebP (libwebp) in the extended format, with an "EXIF" chunk when `tiff` is
// not empty.
[[nodiscard]] std::string encode_webp(int width, int height, std::string_view tiff = {});
// The whole output of a libjxl encoder whose input is closed.
[[nodiscard]] std::string jxl_encoder_bytes(::JxlEncoderStruct* encoder);
// The file a libheif context writes.
[[nodiscard]] std::string heif_context_bytes(::heif_context* context);
// A real HEIC or AVIF (libheif's encoders) of `rgb` (rows of 8-bit RGB), stored turned by
// `stored_orientation` (the EXIF numbering) through irot/imir, with an Exif item holding `tiff`
// when it is not empty. Empty when libheif has no encoder for the format here.
[[nodiscard]] std::string encode_heif_rgb(int width, int height,
                                          const std::vector<std::uint8_t>& rgb, bool avif,
                                          std::string_view tiff, int stored_orientation = 1);
// The same of a plain grey HEIC.
[[nodiscard]] std::string encode_heif(int width, int height, std::string_view tiff,
                                      int stored_orientation = 1);

// A minimal uncompressed DNG of `width` × `height` 16-bit CFA samples that LibRaw opens,
// with Orientation `orientation` in IFD0 and `preview` (a JPEG stream, may be empty) after
// the samples, pointed at by a SubIFD-free JPEGInterchangeFormat entry.
[[nodiscard]] std::string make_dng(int width, int height, std::uint32_t orientation,
                                   std::string_view preview = {});

// A real lossless JPEG XL (libjxl's encoder) whose header carries `orientation`.
[[nodiscard]] std::string encode_jxl(int width, int height, int orientation = 1);

}  // namespace kestrane::testing
