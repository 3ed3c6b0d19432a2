// Decoded thumbnails kept on disk, so that a folder opened again shows its grid without
// decoding its photos again.
//
// Any thread: the decoder threads share one `ThumbnailCache`. Lookups take no lock; a store
// holds the index mutex only for its bookkeeping, the evictions and the move into place. A
// cache file comes into place whole, by a rename, so a reader sees an old file, a new one or
// none. The cache never fails a request: its own errors only mean that a picture is decoded
// again.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/decoded_image.hpp"
#include "platform/files.hpp"

namespace kestrane {

inline constexpr std::uint64_t default_cache_byte_limit = 512ULL * 1024 * 1024;
// The most pixel bytes a cache file may hold: a 4096 x 4096 picture.
inline constexpr std::uint64_t max_cached_pixel_bytes = 64ULL * 1024 * 1024;

// Where the cache lives below the data folder, or below a test mode's probe directory.
[[nodiscard]] std::filesystem::path thumbnail_cache_folder(const std::filesystem::path& base);

class ThumbnailCache {
  public:
    // Touches no disk; the folder is created by the first store.
    explicit ThumbnailCache(std::filesystem::path cache_folder,
                            std::uint64_t byte_limit = default_cache_byte_limit);
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // The cache file of a photo at a largest side, named by the SHA-256 of the path, the
    // photo's size, its last-write time in nanoseconds and the side: a changed photo gets a
    // new file. None when the photo's metadata cannot be read or it was written before 1970.
    [[nodiscard]] std::optional<std::filesystem::path> cache_file_path(
        const std::filesystem::path& photo, std::uint32_t max_side) const;

    // The picture of a valid cache file: sides from 1 to `max_side`, at most the pixel bytes
    // above, and a length that matches its header exactly; marked reduced. None otherwise.
    [[nodiscard]] std::optional<DecodedImage> load(const std::filesystem::path& cache_file,
                                                   std::uint32_t max_side) const;

    // Keeps a picture under `cache_file`, replacing what was there, and evicts the oldest
    // cache files while the total would exceed the limit. Failures only mean nothing is kept.
    void store(const std::filesystem::path& cache_file, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba);

    using MakeThumbnail = std::function<std::expected<DecodedImage, std::string>()>;

    // The picture of `photo` at `max_side`: from its cache file when that is valid, else
    // made by `make` and kept, unless the photo changed while it was made. A side of 0 (the
    // native size) bypasses the cache: `make` alone answers.
    [[nodiscard]] std::expected<DecodedImage, std::string> load_or_make(
        const std::filesystem::path& photo, std::uint32_t max_side, const MakeThumbnail& make);

  private:
    using Age = std::pair<std::int64_t, std::uint32_t>;  // seconds, nanoseconds
    static Age age_of(platform::FileTime time) { return {time.seconds, time.nanoseconds}; }

    struct CacheEntry {
        Age last_write;
        std::uint64_t bytes = 0;
    };

    // The cache files this process knows of: listed once, then kept up to date by its stores.
    struct CacheIndex {
        std::map<std::filesystem::path, CacheEntry> entries;
        std::set<std::pair<Age, std::filesystem::path>> by_age;  // oldest first, then by path
        std::uint64_t total_bytes = 0;

        void add(const std::filesystem::path& file, CacheEntry entry);
        void remove(const std::filesystem::path& file);
    };

    // Requires index_mutex_.
    [[nodiscard]] bool ensure_index();
    [[nodiscard]] bool make_room(std::uint64_t bytes);

    std::filesystem::path cache_folder_;
    std::uint64_t byte_limit_;
    std::mutex index_mutex_;           // guards index_ and every change of the folder's cache files
    std::optional<CacheIndex> index_;  // absent until the first store
};

// The picture of `photo` fitted into `max_side` as a decoder thread asks for it: through the
// cache and the decode dispatcher, or at its native size past the cache when `max_side` is 0.
// The only error texts are the dispatcher's.
[[nodiscard]] std::expected<DecodedImage, std::string> load_or_make_thumbnail(
    ThumbnailCache& cache, const std::filesystem::path& photo, std::uint32_t max_side);

}  // namespace kestrane
