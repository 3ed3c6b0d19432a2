// The records that carry a folder's contents through the system: listed files, photos and the
// photo-info values measured for them. Plain values; they cross threads as copies, and the file
// list of a photo is shared between its copies and never written after it was built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace kestrane {

inline constexpr float default_aspect_ratio = 1.5F;

// One listed photo file of the open folder.
struct FolderEntry {
    std::filesystem::path path;  // the open folder joined with the name as listed
    std::uint64_t size = 0;      // bytes
    std::int64_t modified = 0;   // last write, whole seconds since 1970 (0 before 1970)
};

// A photo's files, main file first; shared by every copy of the photo, never changed.
using FileList = std::shared_ptr<const std::vector<std::filesystem::path>>;

// One catalog entry: the unit the user keeps or rejects; its files always move together.
struct Photo {
    std::optional<std::int64_t> capture_time;   // EXIF date, seconds since 1970 as if UTC
    FileList files;                             // never empty
    std::uint64_t id = 0;                       // stable id once the engine has given it
    std::uint64_t total_size = 0;               // bytes of all files
    std::int64_t modified = 0;                  // the main file's last write, seconds since 1970
    float aspect_ratio = default_aspect_ratio;  // displayed width / displayed height

    [[nodiscard]] const std::filesystem::path& main_file() const { return files->front(); }
};

// What the photo-info pass measured for one photo.
struct PhotoInfo {
    std::optional<std::int64_t> capture_time;   // from the main file only
    std::filesystem::path main_file;            // the engine matches results to photos by it
    std::int64_t sort_time = 0;                 // capture time, else a last-write time
    float aspect_ratio = default_aspect_ratio;  // after EXIF orientation
};

// Engine to catalog info thread: the photos to measure.
struct PhotoInfoBatch {
    std::vector<Photo> photos;
    std::uint64_t request_id = 0;
};

// Catalog info thread to engine: the answer to one batch.
struct PhotoInfoResults {
    std::vector<PhotoInfo> infos;
    std::uint64_t request_id = 0;
};

}  // namespace kestrane
