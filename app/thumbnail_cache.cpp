#include "app/thumbnail_cache.hpp"
#include "platform/files.hpp"

// [SECTION] Cache file names
// [SECTION] Reading cache files
// [SECTION] The index and the store

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string_view>
#include <system_error>

#include "app/decoding.hpp"
#include "platform/data_folder.hpp"
#include "platform/file_reader.hpp"
#include "platform/file_replace.hpp"
#include "platform/folders.hpp"

namespace kestrane {
namespace {

constexpr std::size_t header_bytes = 8;
constexpr std::string_view cache_extension = ".rgba";
constexpr std::size_t digest_hex_digits = 64;

// Names the temporary files of this process's stores apart.
std::atomic<std::uint64_t> temp_file_counter{0};

// ---------------------------------------------------------------------------------------------
// [SECTION] Cache file names
// ---------------------------------------------------------------------------------------------

template <class Unsigned>
void append_little_endian(std::string& bytes, Unsigned value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes.push_back(static_cast<char>(value & 0xFFU));
        value >>= 8;
    }
}

__extension__ using Unsigned128 = unsigned __int128;

std::string lower_hex(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4U]);
        text.push_back(digits[byte & 0x0FU]);
    }
    return text;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Cache files written under this naming, in either case of hexadecimal digits.
bool is_cache_file_name(std::string_view name) {
    return name.size() == digest_hex_digits + cache_extension.size() &&
           name.ends_with(cache_extension) &&
           std::all_of(name.begin(), name.begin() + digest_hex_digits, is_hex_digit);
}

// "<digest>.<process id>-<counter>.tmp" beside the cache file: unique within the process by
// the counter and across processes by the id.
std::filesystem::path temporary_path(const std::filesystem::path& cache_file) {
    std::filesystem::path temporary = cache_file;
    temporary.replace_extension(std::to_string(platform::process_id()) + "-" +
                                std::to_string(temp_file_counter.fetch_add(1)) + ".tmp");
    return temporary;
}

void remove_quietly(const std::filesystem::path& path) {
    // A file that cannot be removed is counted again when the folder is next scanned.
    (void)platform::remove_file(path);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Reading cache files
// ---------------------------------------------------------------------------------------------

std::uint32_t read_u32_little_endian(std::span<const std::uint8_t, 4> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8U |
           static_cast<std::uint32_t>(bytes[2]) << 16U |
           static_cast<std::uint32_t>(bytes[3]) << 24U;
}

platform::FileTime now_as_file_time() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    return {seconds.count(),
            static_cast<std::uint32_t>(std::chrono::nanoseconds(now - seconds).count())};
}

bool side_fits(std::uint32_t side, std::uint32_t max_side) {
    return side >= 1 && side <= max_side;
}

}  // namespace

std::filesystem::path thumbnail_cache_folder(const std::filesystem::path& base) {
    return base / "cache" / "v2";
}

ThumbnailCache::ThumbnailCache(std::filesystem::path cache_folder, std::uint64_t byte_limit)
    : cache_folder_(std::move(cache_folder)), byte_limit_(byte_limit) {}

std::optional<std::filesystem::path> ThumbnailCache::cache_file_path(
    const std::filesystem::path& photo, std::uint32_t max_side) const {
    auto status = platform::file_status(photo);
    if (!status || status->modified.seconds < 0) {
        return std::nullopt;
    }
    const Unsigned128 nanoseconds =
        static_cast<Unsigned128>(status->modified.seconds) * 1'000'000'000U +
        status->modified.nanoseconds;
    std::string message = photo.native();
    append_little_endian(message, status->size, 8);
    append_little_endian(message, nanoseconds, 16);
    append_little_endian(message, max_side, 4);
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    if (EVP_Digest(message.data(), message.size(), digest.data(), &digest_length, EVP_sha256(),
                   nullptr) != 1) {
        return std::nullopt;
    }
    return cache_folder_ /
           (lower_hex(std::span(digest).first(digest_length)) + std::string(cache_extension));
}

std::optional<DecodedImage> ThumbnailCache::load(const std::filesystem::path& cache_file,
                                                 std::uint32_t max_side) const {
    auto file = platform::FileReader::open(cache_file);
    if (!file) {
        return std::nullopt;
    }
    // The length of the file opened, not of whatever the name holds by the time it is read.
    auto length = file->size();
    std::array<std::uint8_t, header_bytes> header{};
    if (!length || !file->read_exactly(0, header)) {
        return std::nullopt;
    }
    DecodedImage picture;
    picture.width = read_u32_little_endian(std::span(header).first<4>());
    picture.height = read_u32_little_endian(std::span(header).last<4>());
    const std::uint64_t pixel_bytes = std::uint64_t{picture.width} * picture.height * 4;
    if (!side_fits(picture.width, max_side) || !side_fits(picture.height, max_side) ||
        pixel_bytes > max_cached_pixel_bytes || *length != pixel_bytes + header_bytes) {
        return std::nullopt;
    }
    picture.rgba.resize(pixel_bytes);
    if (!file->read_exactly(header_bytes, picture.rgba)) {
        return std::nullopt;
    }
    picture.reduced = true;
    return picture;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The index and the store
// ---------------------------------------------------------------------------------------------

void ThumbnailCache::CacheIndex::add(const std::filesystem::path& file, CacheEntry entry) {
    remove(file);
    entries.emplace(file, entry);
    by_age.emplace(entry.last_write, file);
    total_bytes += entry.bytes;
}

void ThumbnailCache::CacheIndex::remove(const std::filesystem::path& file) {
    auto found = entries.find(file);
    if (found == entries.end()) {
        return;
    }
    by_age.erase({found->second.last_write, file});
    total_bytes -= std::min(total_bytes, found->second.bytes);
    entries.erase(found);
}

bool ThumbnailCache::ensure_index() {
    if (index_) {
        return true;
    }
    auto listing = platform::FolderListing::open(cache_folder_);
    if (!listing) {
        return false;
    }
    CacheIndex index;
    for (;;) {
        auto next = listing->next();
        if (!next) {
            return false;
        }
        if (!*next) {
            break;
        }
        const platform::ListedFile& file = **next;
        if (is_cache_file_name(file.name.native())) {
            index.add(cache_folder_ / file.name,
                      CacheEntry{age_of(file.status.modified), file.status.size});
        }
    }
    index_ = std::move(index);
    return true;
}

// Deletes the oldest cache files until `bytes` more fit. The files go while the lock is held:
// deleted after it, an evicted name could meanwhile have been stored afresh by another thread,
// and its new file would go instead.
bool ThumbnailCache::make_room(std::uint64_t bytes) {
    while (index_->total_bytes + bytes > byte_limit_) {
        if (index_->by_age.empty()) {
            return false;
        }
        const std::filesystem::path oldest = index_->by_age.begin()->second;
        index_->remove(oldest);
        remove_quietly(oldest);
    }
    return true;
}

void ThumbnailCache::store(const std::filesystem::path& cache_file, std::uint32_t width,
                           std::uint32_t height, std::span<const std::uint8_t> rgba) {
    const std::uint64_t pixel_bytes = std::uint64_t{width} * height * 4;
    // Nothing that load() would refuse to read back: it would only be written again and again.
    if (width == 0 || height == 0 || rgba.size() != pixel_bytes ||
        pixel_bytes > max_cached_pixel_bytes || pixel_bytes + header_bytes > byte_limit_) {
        return;
    }
    if (!platform::make_folders(cache_folder_, 0700)) {
        return;
    }
    std::array<std::uint8_t, header_bytes> header{};
    for (std::size_t i = 0; i < 4; ++i) {
        header[i] = static_cast<std::uint8_t>(width >> (8 * i));
        header[4 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    auto replacement = platform::FileReplacement::begin(
        cache_file, temporary_path(cache_file),
        // A short file after a crash is a miss and is made again: flushing every store to
        // the disk would only hold the index lock for as long as the disk takes.
        platform::ReplaceOptions{.keep_target_permissions = false, .durable = false});
    if (!replacement || !replacement->write(std::as_bytes(std::span(header))) ||
        !replacement->write(std::as_bytes(rgba))) {
        return;
    }
    std::lock_guard lock(index_mutex_);
    if (!ensure_index()) {
        return;
    }
    index_->remove(cache_file);
    if (!make_room(pixel_bytes + header_bytes)) {
        return;
    }
    const bool moved = replacement->commit().has_value();
    // Whatever the name holds now is counted, so that the index stays true to the disk even
    // when the move failed after all or only the flush of the folder did.
    if (auto status = platform::file_status(cache_file)) {
        index_->add(cache_file, CacheEntry{age_of(status->modified), status->size});
    } else if (moved) {
        index_->add(cache_file, CacheEntry{age_of(now_as_file_time()), pixel_bytes + header_bytes});
    }
}

std::expected<DecodedImage, std::string> ThumbnailCache::load_or_make(
    const std::filesystem::path& photo, std::uint32_t max_side, const MakeThumbnail& make) {
    if (max_side == 0) {
        return make();
    }
    const std::optional<std::filesystem::path> cache_file = cache_file_path(photo, max_side);
    if (cache_file) {
        if (std::optional<DecodedImage> cached = load(*cache_file, max_side)) {
            return std::move(*cached);
        }
    }
    std::expected<DecodedImage, std::string> picture = make();
    // A photo that changed while it was decoded has a new name by now; its picture may be
    // neither the old content nor the new one.
    if (picture && cache_file && cache_file_path(photo, max_side) == cache_file) {
        store(*cache_file, picture->width, picture->height, picture->rgba);
    }
    return picture;
}

std::expected<DecodedImage, std::string> load_or_make_thumbnail(ThumbnailCache& cache,
                                                                const std::filesystem::path& photo,
                                                                std::uint32_t max_side) {
    return cache.load_or_make(photo, max_side, [&] {
        return decode_image(photo, max_side == 0 ? DecodeMode::Full : DecodeMode::Thumbnail,
                            max_side);
    });
}

}  // namespace kestrane
