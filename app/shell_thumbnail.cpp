/*
 * Looks through the desktop's ready-made thumbnails for one that still belongs to a photo and
 * returns it decoded. The candidates come from a platform query, and the photo's status is read
 * once and handed to the check of each file. A candidate passes from cheap tests to costly ones:
 * file status, frame size, text tags, then the PNG decode. Failing any of them moves the search on
 * to the next path.
 */
#include "app/shell_thumbnail.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

#include "app/file_bytes.hpp"
#include "app/format_decoders.hpp"
#include "platform/files.hpp"
#include "platform/system_thumbnails.hpp"

namespace kestrane {
namespace {

// A frame at both limits fits exactly: 4096 x 4096 pixels of four bytes are 64 MiB. The byte limit
// also caps the size of the PNG file itself.
constexpr std::uint32_t largest_thumbnail_side = 4096;
constexpr std::uint64_t largest_thumbnail_bytes = 64ull * 1024 * 1024;

std::uint32_t big_endian_u32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

struct ThumbnailTags {
    std::string uri;
    std::string mtime;
};

// The "Thumb::URI" and "Thumb::MTime" of a PNG file's uncompressed text chunks.
ThumbnailTags thumbnail_tags(Bytes png) {
    // Chunks start after the 8-byte signature, and each adds 12 bytes to its data: length, type
    // and checksum. The 13-byte header chunk at 8 thus leads to 8 + 12 + 13 = 33. The loop
    // condition keeps the subtraction in the length test from wrapping.
    ThumbnailTags tags;
    std::size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const std::uint64_t length = big_endian_u32(png.data() + pos);
        const std::string_view type(reinterpret_cast<const char*>(png.data() + pos + 4), 4);
        if (length > png.size() - pos - 12 || type == "IEND") {
            break;
        }
        const std::string_view data(reinterpret_cast<const char*>(png.data() + pos + 8), length);
        std::string_view text;
        const std::size_t end_of_key = data.find('\0');
        if (end_of_key != std::string_view::npos && type == "tEXt") {
            text = data.substr(end_of_key + 1);
        } else if (end_of_key != std::string_view::npos && type == "iTXt" &&
                   end_of_key + 2 < data.size() && data[end_of_key + 1] == 0) {
            // compression flag 0, then the method, the language tag and the translated key
            const std::size_t language_end = data.find('\0', end_of_key + 3);
            const std::size_t key_end = language_end == std::string_view::npos
                                            ? language_end
                                            : data.find('\0', language_end + 1);
            if (key_end != std::string_view::npos) {
                text = data.substr(key_end + 1);
            }
        }
        // A later chunk with the same key replaces the earlier value. Text in a form not handled
        // above arrives here empty, and an empty time never matches.
        const std::string_view key = data.substr(0, end_of_key);
        if (key == "Thumb::URI") {
            tags.uri = text;
        } else if (key == "Thumb::MTime") {
            tags.mtime = text;
        }
        pos += 12 + length;
    }
    return tags;
}

// The whole text must be one decimal number: "12.5" stops the parser after "12" and is refused, as
// is empty text.
bool same_seconds(std::string_view text, std::int64_t seconds) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value == seconds;
}

bool not_older(const platform::FileTime& time, const platform::FileTime& than) {
    return time.seconds > than.seconds ||
           (time.seconds == than.seconds && time.nanoseconds >= than.nanoseconds);
}

// Reads the sides from their fixed places in the header chunk, so an oversized frame is turned
// away before the decoder allocates pixels for it.
bool acceptable_frame(Bytes png) {
    if (png.size() < 24 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    const std::uint32_t width = big_endian_u32(png.data() + 16);
    const std::uint32_t height = big_endian_u32(png.data() + 20);
    return width >= 1 && width <= largest_thumbnail_side && height >= 1 &&
           height <= largest_thumbnail_side && rgba_bytes(width, height) <= largest_thumbnail_bytes;
}

std::optional<DecodedImage> cached_thumbnail(const std::filesystem::path& file,
                                             const std::string& uri,
                                             const platform::FileStatus& photo) {
    const auto status = platform::file_status(file);
    // The comparison uses the photo's status change, not its last write, so a photo put in place
    // with an old write time still outdates an earlier thumbnail.
    if (!status || status->type != platform::FileType::regular ||
        status->size > largest_thumbnail_bytes || !not_older(status->modified, photo.changed)) {
        return std::nullopt;
    }
    // The limit is given again because the file can grow after its status was read.
    const auto bytes = read_file_bytes(file, largest_thumbnail_bytes);
    if (!bytes || !acceptable_frame(*bytes)) {
        return std::nullopt;
    }
    const ThumbnailTags tags = thumbnail_tags(*bytes);
    if (tags.uri != uri || !same_seconds(tags.mtime, photo.modified.whole_seconds_since_1970())) {
        return std::nullopt;
    }
    auto held = decode_png(*bytes, DecodeMode::Full, 0);
    if (!held) {
        return std::nullopt;
    }
    DecodedImage image = std::move(held->image);
    image.reduced = true;
    return image;
}

}  // namespace

std::optional<DecodedImage> system_thumbnail(const std::filesystem::path& photo) {
    const auto query = platform::system_thumbnail_query(photo);
    const auto status = platform::file_status(photo);
    if (!query || !status) {
        return std::nullopt;
    }
    for (const std::filesystem::path& file : query->files) {
        if (auto image = cached_thumbnail(file, query->uri, *status)) {
            return image;
        }
    }
    return std::nullopt;
}

}  // namespace kestrane
