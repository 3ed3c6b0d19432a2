/*
 * Finds a picture's width and height from the beginning of its file, without decoding pixels. One
 * path reads a short head, tells the format by its signature and takes the sides from fixed
 * offsets; WebP goes to libwebp, and a TIFF-like file is followed to its first directory. The
 * other path feeds a JPEG XL decoder growing chunks until it knows the basic info, and answers the
 * sides as displayed. Both answer none for unreadable files, unknown formats and zero sides.
 */
#include "app/image_header.hpp"

#include <jxl/decode.h>
#include <webp/decode.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "app/tiff_reader.hpp"
#include "platform/file_reader.hpp"

namespace kestrane {
namespace {

using platform::FileReader;

constexpr std::size_t head_size = 64;
// A JPEG XL header comes early; a container may put metadata boxes before the codestream.
constexpr std::size_t jxl_header_limit = 4 << 20;

// Takes 64-bit values so that sides too large for the result are refused instead of cut off.
std::optional<HeaderSize> non_zero(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) {
        return std::nullopt;
    }
    return HeaderSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// The length is compared first, so a file shorter than the signature is not read past its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text) {
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// 26 bytes reach just past the 32-bit height at offset 22: a 14-byte file header, the 4-byte
// header size, then the two sides.
std::optional<HeaderSize> bmp_size(std::span<const std::uint8_t> head) {
    if (head.size() < 26) {
        return std::nullopt;
    }
    const std::uint32_t header = read_u32(&head[14], ByteOrder::little);
    if (header == 12) {  // the old core header: 16-bit sides
        return non_zero(read_u16(&head[18], ByteOrder::little),
                        read_u16(&head[20], ByteOrder::little));
    }
    const auto width = static_cast<std::int32_t>(read_u32(&head[18], ByteOrder::little));
    // Widened before it is negated, since -2147483648 has no positive counterpart in 32 bits.
    const auto height = static_cast<std::int32_t>(read_u32(&head[22], ByteOrder::little));
    // A negative height marks rows stored top-down.
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    return width > 0 ? non_zero(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(rows))
                     : std::nullopt;
}

std::optional<HeaderSize> tiff_size(const FileReader& file) {
    const auto length = file.size();
    if (!length) {
        return std::nullopt;
    }
    const FileRegionSource source(file, 0, *length);
    const auto reader = TiffReader::open(source);
    const auto ifd = reader ? reader->read_ifd(reader->first_ifd()) : std::nullopt;
    if (!ifd) {
        return std::nullopt;
    }
    // A tag missing from the directory leaves its side at 0, which non_zero then refuses. Tag 256
    // is the width and 257 the height.
    std::uint32_t width = 0, height = 0;
    for (const TiffEntry& entry : ifd->entries) {
        if (entry.tag == 256 || entry.tag == 257) {
            (entry.tag == 256 ? width : height) = entry.first_inline_value(reader->byte_order());
        }
    }
    return non_zero(width, height);
}

}  // namespace

std::optional<HeaderSize> image_header_size(const std::filesystem::path& path) {
    const auto file = FileReader::open(path);
    if (!file) {
        return std::nullopt;
    }
    std::array<std::uint8_t, head_size> buffer{};
    const auto got = file->read_at(0, buffer);
    if (!got) {
        return std::nullopt;
    }
    // Cut to the bytes actually read; the size tests below rely on this, as the rest of the buffer
    // is only zero filling.
    const std::span<const std::uint8_t> head(buffer.data(), *got);
    // Eight signature bytes, the chunk length and the chunk type come before the width at 16 and
    // the height at 20.
    if (starts_with(head, "\x89PNG\r\n\x1A\n") && head.size() >= 24) {
        return non_zero(read_u32(&head[16], ByteOrder::big), read_u32(&head[20], ByteOrder::big));
    }
    if ((starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) && head.size() >= 10) {
        return non_zero(read_u16(&head[6], ByteOrder::little),
                        read_u16(&head[8], ByteOrder::little));
    }
    if (starts_with(head, "RIFF") && head.size() >= 16 && starts_with(head.subspan(8), "WEBP")) {
        int width = 0, height = 0;
        if (WebPGetInfo(head.data(), head.size(), &width, &height) == 0) {
            return std::nullopt;
        }
        return non_zero(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    }
    if (starts_with(head, "BM")) {
        return bmp_size(head);
    }
    if (is_tiff_family_header(head)) {
        return tiff_size(*file);
    }
    return std::nullopt;
}

std::optional<HeaderSize> jxl_displayed_size(const std::filesystem::path& path) {
    const auto file = FileReader::open(path);
    if (!file) {
        return std::nullopt;
    }
    std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)> decoder(JxlDecoderCreate(nullptr),
                                                                      JxlDecoderDestroy);
    if (!decoder ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> pending;
    std::uint64_t offset = 0;
    // Chunks grow as 4096, 8192, 16384 and so on. The limit is tested before each read, so the
    // last may go past it: after ten chunks the offset is 4,190,208, still below 4,194,304, and an
    // eleventh is read.
    for (std::size_t chunk = 4096; offset < jxl_header_limit; chunk *= 2) {
        const std::size_t kept = pending.size();
        pending.resize(kept + chunk);
        const auto got = file->read_at(offset, std::span(pending).subspan(kept));
        if (!got) {
            return std::nullopt;
        }
        pending.resize(kept + *got);
        offset += *got;
        // Only the first chunk is tested. A file too short to judge is not invalid and goes on to
        // the decoder.
        if (kept == 0 && offset == *got &&
            JxlSignatureCheck(pending.data(), pending.size()) == JXL_SIG_INVALID) {
            return std::nullopt;  // not JPEG XL: spare the decoder's complaint
        }
        JxlDecoderSetInput(decoder.get(), pending.data(), pending.size());
        // A short read is taken as the end of the file; closing the input tells the decoder that
        // no more will come.
        if (*got < chunk) {
            JxlDecoderCloseInput(decoder.get());
        }
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info{};
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS) {
                return std::nullopt;
            }
            // Orientations from transpose upwards exchange the sides: 4000 x 3000 stored is shown
            // as 3000 x 4000.
            const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
            return turned ? non_zero(info.ysize, info.xsize) : non_zero(info.xsize, info.ysize);
        }
        if (status != JXL_DEC_NEED_MORE_INPUT || *got < chunk) {
            return std::nullopt;
        }
        // Keep the bytes the decoder has not consumed yet, then add the next chunk to them.
        const std::size_t unconsumed = JxlDecoderReleaseInput(decoder.get());
        // The input is released before the vector changes, because the decoder holds a pointer
        // into it. With 4096 bytes pending and 96 unconsumed, the first 4000 go.
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<std::ptrdiff_t>(pending.size() - unconsumed));
    }
    return std::nullopt;
}

}  // namespace kestrane
