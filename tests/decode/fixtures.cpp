/*
 * Builds photo files in memory from a known picture and measures how far a decoded picture strays
 * from it. Each encoder function converts the RGBA samples to the layout its library takes,
 * encodes them and returns the whole file as a string, while the EXIF and text helpers splice
 * extra data into files that are already finished. Quadrant numbers 0 to 3 (top left, top right,
 * bottom left, bottom right) tie the colour tables, the palette indices, the orientation table and
 * the checks together. The palette PNG and GIF writers derive indices from position alone, so they
 * suit only pictures made by `quadrants`.
 */
#include "tests/decode/fixtures.hpp"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/bmp.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {
namespace {

// Indexed by quadrant number. The alpha of 255 stays unless quadrant_colour is asked for alpha.
constexpr Rgba opaque_colours[4] = {
    {220, 40, 40, 255}, {40, 200, 60, 255}, {40, 60, 220, 255}, {230, 230, 230, 255}};
// Same order as opaque_colours. The 0 makes quadrant 2 fully transparent, which is the case where
// the checks stop comparing colour.
constexpr int alpha_values[4] = {255, 160, 0, 96};

// ADD_FAILURE marks the test as failed but neither returns nor throws, so the caller runs on to
// its clean-up and still returns a string.
void require(bool condition, const char* what) {
    if (!condition) {
        ADD_FAILURE() << "fixture encoding failed: " << what;
    }
}

// Copies the bytes, so the library's buffer may be freed straight afterwards. The explicit size
// keeps zero bytes inside the file.
std::string as_text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Keeps the first `channels` samples of each pixel. With 3 the alpha is dropped without blending,
// so a transparent quadrant keeps its full colour; 64 x 48 pixels give 9216 bytes.
std::vector<std::uint8_t> channels_of(const DecodedImage& picture, unsigned channels) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{picture.width} * picture.height * channels);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        for (unsigned c = 0; c < channels; ++c) {
            out.push_back(picture.rgba[i + c]);
        }
    }
    return out;
}

// PNG stores its integers with the highest byte first: 13 becomes 00 00 00 0D.
void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// The CRC-32 that PNG prescribes, one bit at a time: the register starts as all ones and is
// inverted at the end. A reader may reject a chunk whose CRC differs.
std::uint32_t crc_of(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (char c : bytes) {
        // Without the cast a char above 0x7F could be negative, and its sign extension would flip
        // the upper 24 bits of the register.
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - 1 wraps to all ones and 0 - 0 stays zero, so the polynomial is applied only when
            // the bit shifted out is set.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// The length field counts the data alone, while the CRC covers type and data but not the length.
// Five bytes of data make a chunk of 4 + 4 + 5 + 4 = 17 bytes. `type` must be four characters.
std::string png_chunk(std::string_view type, std::string_view data) {
    std::string chunk;
    put_be32(chunk, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type) + std::string(data);
    chunk += body;
    put_be32(chunk, crc_of(body));
    return chunk;
}

}  // namespace

DecodedImage quadrants(std::uint32_t width, std::uint32_t height, bool alpha) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(rgba_bytes(width, height));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Integer halves give an odd column or row to the right or bottom: with width 5,
            // columns 0 and 1 are left and 2 to 4 are right. The palette PNG and GIF writers
            // repeat this formula and must change with it.
            const int quadrant = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
            const Rgba colour = quadrant_colour(quadrant, alpha);
            // Widening y first keeps the product from wrapping at 32 bits.
            std::uint8_t* p = image.rgba.data() + (std::size_t{y} * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(colour.r);
            p[1] = static_cast<std::uint8_t>(colour.g);
            p[2] = static_cast<std::uint8_t>(colour.b);
            p[3] = static_cast<std::uint8_t>(colour.a);
        }
    }
    return image;
}

// `quadrant` must be 0 to 3, as it indexes both tables unchecked.
Rgba quadrant_colour(int quadrant, bool alpha) {
    Rgba colour = opaque_colours[quadrant];
    if (alpha) {
        colour.a = alpha_values[quadrant];
    }
    return colour;
}

// Nothing is range checked: x and y must lie inside the image, and rgba must hold four bytes for
// each of its pixels.
Rgba pixel_at(const DecodedImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

int largest_difference(const DecodedImage& a, const DecodedImage& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
        // Identical pictures give 0, so a mismatch in size stays distinct. A caller that tests
        // only an upper bound has to rule out the negative value as well.
        return -1;
    }
    int largest = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        largest = std::max(largest, std::abs(int{a.rgba[i]} - int{b.rgba[i]}));
    }
    return largest;
}

double mean_difference(const DecodedImage& a, const DecodedImage& b) {
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) {
        // Far above 255, the largest mean two pictures can have, so it fails any sensible upper
        // bound. Returning here for empty pictures also avoids dividing by zero.
        return 1e9;
    }
    double sum = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        sum += std::abs(int{a.rgba[i]} - int{b.rgba[i]});
    }
    return sum / static_cast<double>(a.rgba.size());
}

// The index is the position on screen and the value is the source quadrant shown there. For 6, a
// clockwise quarter turn brings the left edge to the top, so the top left shows the old bottom
// left (2) and the top right the old top left (0).
std::array<int, 4> quadrants_after(std::uint32_t orientation) {
    switch (orientation) {
        case 2:
            return {1, 0, 3, 2};  // mirrored left to right
        case 3:
            return {3, 2, 1, 0};  // half turn
        case 4:
            return {2, 3, 0, 1};  // mirrored top to bottom
        case 5:
            return {0, 2, 1, 3};  // transposed
        case 6:
            return {2, 0, 3, 1};  // quarter turn clockwise
        case 7:
            return {3, 1, 2, 0};  // transversed
        case 8:
            return {1, 3, 0, 2};  // quarter turn counter-clockwise
        default:
            return {0, 1, 2, 3};
    }
}

bool quadrants_match(const DecodedImage& image, const std::array<int, 4>& expected, int tolerance,
                     bool alpha) {
    bool all = true;
    // The loop goes on after a mismatch, so one run reports every wrong quadrant, and the pattern
    // tells which turn was applied.
    for (int q = 0; q < 4; ++q) {
        // A 64 x 48 image is sampled at x 16 or 48 and y 12 or 36, well away from the borders,
        // where lossy codecs and scaling mix neighbouring colours.
        const std::uint32_t x = (q % 2 == 0 ? image.width / 4 : image.width * 3 / 4);
        const std::uint32_t y = (q < 2 ? image.height / 4 : image.height * 3 / 4);
        const Rgba got = pixel_at(image, x, y);
        const Rgba want = quadrant_colour(expected[q], alpha);
        const bool colour_ok = std::abs(got.r - want.r) <= tolerance &&
                               std::abs(got.g - want.g) <= tolerance &&
                               std::abs(got.b - want.b) <= tolerance;
        const bool alpha_ok = !alpha || std::abs(got.a - want.a) <= tolerance;
        // A transparent pixel has no colour worth comparing.
        if (!(alpha_ok && (colour_ok || (alpha && want.a == 0)))) {
            ADD_FAILURE() << "quadrant " << q << " is (" << got.r << "," << got.g << "," << got.b
                          << "," << got.a << "), want quadrant " << expected[q];
            all = false;
        }
    }
    return all;
}

std::string jpeg_file(const DecodedImage& picture, JpegKind kind, int quality) {
    tjhandle handle = tjInitCompress();
    // A null buffer with size 0 makes tjCompress2 allocate the output itself. It must go back
    // through tjFree, and only after as_text has copied it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int subsampling = TJSAMP_444;
    // JPEG has no alpha, so TurboJPEG ignores the fourth sample in this format.
    int format = TJPF_RGBA;
    int flags = 0;
    // A copy, because the CMYK case rewrites the samples in place while `picture` is const.
    std::vector<std::uint8_t> source = picture.rgba;
    switch (kind) {
        case JpegKind::s444:
            break;
        case JpegKind::s422:
            subsampling = TJSAMP_422;
            break;
        case JpegKind::s420:
            subsampling = TJSAMP_420;
            break;
        case JpegKind::progressive:
            subsampling = TJSAMP_420;
            flags = TJFLAG_PROGRESSIVE;
            break;
        case JpegKind::grey:
            subsampling = TJSAMP_GRAY;
            break;
        case JpegKind::cmyk:
            // Adobe's convention, which TurboJPEG writes with its APP14 marker: inverted inks,
            // so that each colour is the product of its sample and the black sample.
            format = TJPF_CMYK;
            for (std::size_t i = 0; i < source.size(); i += 4) {
                // The black sample is the brightest of the three channels, at least 1 so that a
                // black pixel does not divide by zero. For (220, 40, 40) it is 220, and the others
                // become 255, 46 and 46; multiplying back, 46 * 220 / 255 is about 40.
                const int k = std::max({source[i], source[i + 1], source[i + 2], std::uint8_t{1}});
                for (int c = 0; c < 3; ++c) {
                    source[i + c] =
                        static_cast<std::uint8_t>(std::min(255, picture.rgba[i + c] * 255 / k));
                }
                source[i + 3] = static_cast<std::uint8_t>(k);
            }
            break;
    }
    // The pitch of 0 tells TurboJPEG that the rows are packed without padding, for four-byte RGBA
    // and CMYK pixels alike.
    require(tjCompress2(handle, source.data(), static_cast<int>(picture.width), 0,
                        static_cast<int>(picture.height), format, &out, &size, subsampling, quality,
                        flags) == 0,
            "JPEG");
    std::string file = as_text(out, size);
    tjFree(out);
    tjDestroy(handle);
    return file;
}

// Uses libpng's simplified API, where `format` alone decides how `pixels` is read and what colour
// type and depth are written. The two must therefore be set together in each case.
std::string png_file(const DecodedImage& picture, PngKind kind) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = picture.width;
    png.height = picture.height;
    std::vector<std::uint8_t> pixels;
    // Filled only for the palette kind; for the others it stays empty and a null map is passed.
    std::vector<std::uint8_t> colour_map;
    switch (kind) {
        case PngKind::rgb8:
            png.format = PNG_FORMAT_RGB;
            pixels = channels_of(picture, 3);
            break;
        case PngKind::rgba8:
            png.format = PNG_FORMAT_RGBA;
            pixels = picture.rgba;
            break;
        case PngKind::grey_alpha:
            png.format = PNG_FORMAT_GA;
            for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
                const std::uint8_t* p = picture.rgba.data() + i;
                // Adding 0.5 before the cast rounds to nearest: (220, 40, 40) gives 93.82 and is
                // stored as 94. The grey reference in the format tests uses the same weights and
                // rounding, so the two must stay in step.
                pixels.push_back(
                    static_cast<std::uint8_t>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] + 0.5));
                pixels.push_back(p[3]);
            }
            break;
        case PngKind::rgb16: {
            // 16-bit samples, stored linear by the simplified writer: the reader gives back
            // the sRGB values within rounding.
            png.format = PNG_FORMAT_LINEAR_RGB;
            std::vector<std::uint16_t> wide;
            for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
                for (int c = 0; c < 3; ++c) {
                    const double value = picture.rgba[i + c] / 255.0;
                    // The linear format expects light intensities, so the sRGB curve is undone
                    // first: its straight part near black, the power curve above it. 255 becomes
                    // 1.0 and is stored as 65535.
                    const double linear =
                        value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
                    wide.push_back(static_cast<std::uint16_t>(linear * 65535 + 0.5));
                }
            }
            pixels.resize(wide.size() * 2);
            // The samples keep the machine's own byte order, which is what the simplified API
            // takes for 16-bit input; libpng does the swapping for the file.
            std::memcpy(pixels.data(), wide.data(), pixels.size());
            break;
        }
        case PngKind::palette: {
            png.format = PNG_FORMAT_RGB_COLORMAP;
            png.colormap_entries = 4;
            for (int q = 0; q < 4; ++q) {
                const Rgba c = quadrant_colour(q);
                colour_map.insert(colour_map.end(),
                                  {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                   static_cast<std::uint8_t>(c.b)});
            }
            for (std::uint32_t y = 0; y < picture.height; ++y) {
                for (std::uint32_t x = 0; x < picture.width; ++x) {
                    // Each pixel is an index into the four map entries, worked out from its
                    // position and not from the colour in `picture`.
                    pixels.push_back(static_cast<std::uint8_t>((y >= picture.height / 2 ? 2 : 0) +
                                                               (x >= picture.width / 2 ? 1 : 0)));
                }
            }
            break;
        }
    }
    png_alloc_size_t size = 0;
    const void* map = colour_map.empty() ? nullptr : colour_map.data();
    // With a null buffer this call only works out the size needed, which the string must have
    // before the second call writes into it.
    png_image_write_to_memory(&png, nullptr, &size, 0, pixels.data(), 0, map);
    std::string file(size, '\0');
    require(png_image_write_to_memory(&png, file.data(), &size, 0, pixels.data(), 0, map) != 0,
            "PNG");
    // The second call sets `size` to the bytes it really wrote, so anything beyond them is cut
    // off.
    file.resize(size);
    return file;
}

std::string gif_file(const DecodedImage& picture, bool interlaced) {
    std::string file;
    int error = 0;
    // giflib hands its output to the callback piece by piece, and UserData points at `file`, so
    // the string must stay in place until the GIF is closed. Returning `length` reports the whole
    // piece as written.
    GifFileType* gif = EGifOpen(
        &file,
        [](GifFileType* g, const GifByteType* data, int length) {
            static_cast<std::string*>(g->UserData)
                ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
            return length;
        },
        &error);
    GifColorType colours[4];
    for (int q = 0; q < 4; ++q) {
        const Rgba c = quadrant_colour(q);
        colours[q] = {static_cast<GifByteType>(c.r), static_cast<GifByteType>(c.g),
                      static_cast<GifByteType>(c.b)};
    }
    // giflib wants a power of two as the number of colours, and 4 is one. The screen descriptor
    // takes its own copy of the map, so this one is freed separately at the end.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    require(EGifPutScreenDesc(gif, w, h, 2, 0, map) == GIF_OK, "GIF screen");
    require(EGifPutImageDesc(gif, 0, 0, w, h, interlaced, nullptr) == GIF_OK, "GIF frame");
    std::vector<int> rows;
    // giflib stores lines in the order it is given them, so the interlacing has to be done here.
    // With ten rows the passes are 0 8, then 4, then 2 6, then 1 3 5 7 9, which covers each row
    // once.
    constexpr int starts[] = {0, 4, 2, 1};
    constexpr int steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
        for (int y = interlaced ? starts[pass] : 0; y < h; y += interlaced ? steps[pass] : 1) {
            rows.push_back(y);
        }
    }
    std::vector<GifPixelType> line(picture.width);
    for (int y : rows) {
        for (int x = 0; x < w; ++x) {
            // `y` is the row in the picture, not the place in the file, so interlaced lines still
            // get the right indices.
            line[static_cast<std::size_t>(x)] =
                static_cast<GifPixelType>((y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0));
        }
        require(EGifPutLine(gif, line.data(), w) == GIF_OK, "GIF line");
    }
    // Closing writes the GIF trailer through the callback, so `file` is complete only after this
    // call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

std::string webp_file(const DecodedImage& picture, WebpKind kind) {
    std::uint8_t* out = nullptr;
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    std::size_t size = 0;
    // Each encoder allocates `out` and returns 0 on failure. The strides are in bytes, hence three
    // or four times the width.
    switch (kind) {
        case WebpKind::lossy: {
            const auto rgb = channels_of(picture, 3);
            size = WebPEncodeRGB(rgb.data(), w, h, w * 3, 95, &out);
            break;
        }
        case WebpKind::lossless:
            // Lossless here still lets libwebp change the colour under fully transparent pixels,
            // so only their alpha can be relied on afterwards.
            size = WebPEncodeLosslessRGBA(picture.rgba.data(), w, h, w * 4, &out);
            break;
        case WebpKind::lossy_alpha:
            size = WebPEncodeRGBA(picture.rgba.data(), w, h, w * 4, 95, &out);
            break;
    }
    require(size > 0, "WebP");
    std::string file = as_text(out, size);
    WebPFree(out);
    return file;
}

// libtiff writes to a path here, so the file goes through a temporary folder that must live until
// it has been read back. `bits` has to be 8 or 16.
std::string tiff_file(const DecodedImage& picture, int bits, std::uint16_t orientation,
                      bool alpha) {
    TempFolder folder;
    const std::filesystem::path path = folder / "fixture.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    const std::uint16_t samples = alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    if (alpha) {
        // Unassociated alpha means the colours are not multiplied by it, so the RGBA samples go in
        // as they are.
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // 1 is the value TIFF assumes when the field is absent.
    if (orientation != 1) {
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    }
    const std::size_t row_samples = std::size_t{picture.width} * samples;
    std::vector<std::uint8_t> row(row_samples * static_cast<std::size_t>(bits / 8));
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::size_t i = 0; i < row_samples; ++i) {
            const std::uint8_t value =
                picture.rgba[(std::size_t{y} * picture.width + i / samples) * 4 + i % samples];
            if (bits == 16) {
                // Multiplying by 257 repeats the byte, so 0xAB becomes 0xABAB and 255 becomes
                // 65535. Both taking the high byte and dividing by 257 give the original value
                // back exactly.
                const std::uint16_t wide = static_cast<std::uint16_t>(value * 257);
                std::memcpy(row.data() + i * 2, &wide, 2);
            } else {
                row[i] = value;
            }
        }
        require(TIFFWriteScanline(tiff, row.data(), y, 0) == 1, "TIFF row");
    }
    // Closing flushes the last strip and writes the directory, so the file must not be read before
    // this.
    TIFFClose(tiff);
    return read_file(path);
}

std::string bmp_file(const DecodedImage& picture, bool alpha) {
    BmpImage bmp;
    bmp.width = picture.width;
    bmp.height = picture.height;
    bmp.has_alpha = alpha;
    // has_alpha and the number of samples per pixel have to agree: four with alpha, three without.
    bmp.pixels = alpha ? picture.rgba : channels_of(picture, 3);
    auto file = encode_bmp(bmp);
    require(file.has_value(), "BMP");
    return file ? as_text(file->data(), file->size()) : std::string();
}

std::string jxl_file(const DecodedImage& picture, bool lossless, std::uint32_t orientation) {
    // The smart pointer destroys the encoder and with it the frame settings created below, so
    // nothing is freed by hand.
    JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = picture.width;
    info.ysize = picture.height;
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    // The alpha channel is declared even for opaque pictures, because the frame is handed over as
    // four samples a pixel; those pictures carry 255 throughout.
    info.num_extra_channels = 1;
    info.alpha_bits = 8;
    // Lossless coding needs the original colour profile kept. Otherwise libjxl converts to its own
    // XYB space, which does not return the exact samples.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    // Only the header says the picture is turned; the samples are passed in unturned.
    info.orientation = static_cast<JxlOrientation>(orientation);
    require(JxlEncoderSetBasicInfo(encoder.get(), &info) == JXL_ENC_SUCCESS, "JXL info");
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    require(JxlEncoderSetColorEncoding(encoder.get(), &colour) == JXL_ENC_SUCCESS, "JXL colour");
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
    if (lossless) {
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    } else {
        JxlEncoderSetFrameDistance(settings, 0.5f);
    }
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    require(JxlEncoderAddImageFrame(settings, &format, picture.rgba.data(), picture.rgba.size()) ==
                JXL_ENC_SUCCESS,
            "JXL frame");
    // Tells the encoder that no more frames follow, so it can finish the stream when the bytes are
    // drawn from it.
    JxlEncoderCloseInput(encoder.get());
    return jxl_encoder_bytes(encoder.get());
}

std::string heif_file(const DecodedImage& picture, bool avif, int stored_orientation,
                      std::uint32_t exif_orientation) {
    const std::string exif = exif_orientation != 1 ? orientation_exif(exif_orientation) : "";
    // Alpha is dropped here, so the file holds colour only. The orientation in the EXIF block and
    // the stored turn are independent and can disagree on purpose of the caller.
    return encode_heif_rgb(static_cast<int>(picture.width), static_cast<int>(picture.height),
                           channels_of(picture, 3), avif, exif, stored_orientation);
}

std::string orientation_exif(std::uint32_t orientation) {
    TiffLayout layout;
    layout.ifd0 = {TiffField::shorts(274, {orientation})};
    return make_tiff(layout);
}

std::string png_with_orientation(const std::string& png, std::uint32_t orientation) {
    // The 33 bytes are the signature (8), IHDR's length and type (8), its data (13) and its CRC
    // (4). IHDR must stay the first chunk, so this is the earliest place for a new one, and it
    // lies before the image data. `png` must be at least this long, or substr throws.
    const std::size_t after_header = 8 + 8 + 13 + 4;  // the signature and IHDR
    return png.substr(0, after_header) + png_chunk("eXIf", orientation_exif(orientation)) +
           png.substr(after_header);
}

std::string png_with_text(const std::string& png, std::string_view key, std::string_view text) {
    const std::size_t after_header = 8 + 8 + 13 + 4;
    return png.substr(0, after_header) +
           png_chunk("tEXt", std::string(key) + '\0' + std::string(text)) +
           png.substr(after_header);
}

std::string jpeg_with_orientation(const std::string& jpeg, std::uint32_t orientation) {
    return with_exif_segment(jpeg, orientation_exif(orientation));
}

std::string raw_like_tiff(const std::vector<std::string>& previews, std::uint32_t orientation) {
    // The offsets only change values, never the layout's size: lay it out once to learn where
    // the previews go, then again with their offsets.
    auto layout_with = [&](std::uint32_t first_offset) {
        TiffLayout layout;
        // The fields are listed by rising tag number, the order TIFF requires within a directory.
        // `previews` must not be empty: at(0) throws if it is.
        layout.ifd0 = {TiffField::longs(254, {1}), TiffField::shorts(274, {orientation}),
                       TiffField::longs(513, {first_offset}),
                       TiffField::longs(514, {static_cast<std::uint32_t>(previews.at(0).size())})};
        if (previews.size() > 1) {
            layout.thumbnail = previews[1];
        }
        return make_tiff(layout);
    };
    // make_tiff puts IFD1's thumbnail right after the structure; the first preview follows.
    const std::string probe = layout_with(0);
    // If the probe is 1000 bytes long, 1000 goes into field 513 and the first preview begins at
    // byte 1000 of the file.
    std::string file = layout_with(static_cast<std::uint32_t>(probe.size())) + previews[0];
    // Previews 0 and 1 are already placed, so the rest start at 2. The 64 zero bytes keep each one
    // apart from the data before it.
    for (std::size_t i = 2; i < previews.size(); ++i) {
        file += std::string(64, '\0') + previews[i];
    }
    return file;
}

}  // namespace kestrane::testing
