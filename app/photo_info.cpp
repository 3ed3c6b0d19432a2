/*
 * Measures capture time, sort time and displayed aspect ratio for a list of photos, on several
 * threads when that is worthwhile. The workers share one atomic counter: each claims the next
 * index, runs photo_info on that photo and stores the result with its index in a vector of its
 * own, so no lock is needed. Once the threads are joined, compute_photo_infos gathers the vectors
 * and restores the input order. Within one photo, the metadata is read first, and the size lookups
 * by file kind run only when it holds no frame size.
 */
#include "app/photo_info.hpp"

#include <algorithm>

#include "app/embedded.hpp"
#include "app/file_kinds.hpp"
#include "app/image_header.hpp"
#include "app/metadata.hpp"
#include "platform/file_reader.hpp"
#include "platform/files.hpp"
#include "platform/system_codecs.hpp"
#include "platform/thread.hpp"

namespace kestrane {
namespace {

// [SECTION] aspect ratio

float ratio_of(std::uint32_t width, std::uint32_t height, bool quarter_turn) {
    // A zero side would give a ratio of 0 or a division by zero, so the default stands in for it.
    if (width == 0 || height == 0) {
        return default_aspect_ratio;
    }
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // 6000 x 4000 gives 1.5, or about 0.67 when a quarter turn swaps the sides.
    return quarter_turn ? h / w : w / h;
}

float raw_ratio(const std::filesystem::path& file, bool turned) {
    // The system codec is asked first; the embedded previews are searched only when it gives no
    // size.
    if (const auto size = platform::system_image_size(file)) {
        return ratio_of(size->width, size->height, turned);
    }
    const std::vector<EmbeddedJpeg> previews = find_embedded_jpegs(file);
    if (previews.empty()) {
        return default_aspect_ratio;
    }
    return ratio_of(previews.back().width, previews.back().height, turned);
}

// Reached only when the metadata gave no frame size. It searches the file for a frame header once
// more, and failure to open, measure or find one ends in the default ratio.
float jpeg_ratio(const std::filesystem::path& file, bool turned) {
    const auto reader = platform::FileReader::open(file);
    if (!reader) {
        return default_aspect_ratio;
    }
    const auto length = reader->size();
    if (!length) {
        return default_aspect_ratio;
    }
    const auto frame = jpeg_sof_size(*reader, *length, 0, std::nullopt);
    return frame ? ratio_of(frame->width, frame->height, turned) : default_aspect_ratio;
}

float header_ratio(const std::optional<HeaderSize>& size, bool turned) {
    return size ? ratio_of(size->width, size->height, turned) : default_aspect_ratio;
}

// The displayed aspect ratio of the read file, `orientation` being its EXIF orientation.
float aspect_ratio(const std::filesystem::path& file, const PhotoMetadata& metadata,
                   std::uint32_t orientation) {
    const bool turned = is_quarter_turn(orientation);
    // A size found in the file's own JPEG data goes before its kind or extension, so a JPEG under
    // another extension is still measured as a JPEG.
    if (metadata.frame_size) {
        return ratio_of(metadata.frame_size->width, metadata.frame_size->height, turned);
    }
    switch (file_kind(file)) {
        case FileKind::Raw:
            return raw_ratio(file, turned);
        case FileKind::HeifFamily: {
            // The codec's size has the file's own irot/imir applied already; the EXIF
            // orientation of a HEIF file describes that same turn, so it is not applied twice.
            const auto size = platform::system_image_size(file);
            return size ? ratio_of(size->width, size->height, false) : default_aspect_ratio;
        }
        case FileKind::Other:
            break;
    }
    if (is_jpeg_extension(file)) {
        return jpeg_ratio(file, turned);
    }
    if (is_jxl_extension(file)) {
        // The size is taken as already turned for display, so the EXIF turn is not applied on top
        // of it.
        return header_ratio(jxl_displayed_size(file), false);
    }
    return header_ratio(image_header_size(file), turned);
}

// [SECTION] times

// The file's last write in whole seconds since 1970; 0 before 1970 or when unreadable.
std::int64_t last_write_seconds(const std::filesystem::path& file) {
    const auto status = platform::file_status(file);
    return status ? status->modified.whole_seconds_since_1970() : 0;
}

std::optional<std::int64_t> capture_time_of(const PhotoMetadata& metadata) {
    return metadata.exif ? exif_capture_time(*metadata.exif) : std::nullopt;
}

// [SECTION] threads

void measure_into(std::vector<std::pair<std::size_t, PhotoInfo>>& out,
                  std::atomic<std::size_t>& next_photo, const std::vector<Photo>& photos) {
    // The worker collects into a local vector, and `out` is touched only once at the end. Each
    // caller must pass an `out` that no other thread uses.
    auto results = photo_info_worker(next_photo, photos);
    out.insert(out.end(), std::make_move_iterator(results.begin()),
               std::make_move_iterator(results.end()));
}

}  // namespace

std::optional<PhotoInfo> photo_info(const std::vector<std::filesystem::path>& files,
                                    std::int64_t modified) {
    if (files.empty()) {
        return std::nullopt;
    }
    const std::filesystem::path& main_file = files.front();
    // In a group such as a raw file with a JPEG beside it, the first JPEG supplies the frame size
    // and orientation, even when it is not the main file.
    const auto jpeg = std::find_if(files.begin(), files.end(),
                                   [](const auto& file) { return is_jpeg_extension(file); });
    const std::filesystem::path& read_file = jpeg != files.end() ? *jpeg : main_file;
    const PhotoMetadata metadata = read_metadata(read_file);
    const std::uint32_t orientation = metadata.exif ? exif_orientation(*metadata.exif) : 1;

    PhotoInfo info;
    info.main_file = main_file;
    // The capture time always comes from the main file, even when the read file has one.
    info.capture_time = &read_file == &main_file ? capture_time_of(metadata)
                                                 : capture_time_of(read_metadata(main_file));
    info.aspect_ratio = aspect_ratio(read_file, metadata, orientation);
    if (info.capture_time) {
        info.sort_time = *info.capture_time;
    } else {
        // A listed time of 0 counts as unknown, and the file system is asked again. When that
        // fails too, the sort time is 0.
        info.sort_time = modified != 0 ? modified : last_write_seconds(main_file);
    }
    return info;
}

unsigned info_thread_count(unsigned processors, std::size_t photo_count) {
    // Zero processors count as one. Eight processors and three photos give three threads, or
    // max_info_threads if that is lower; a result below two becomes 0, which leaves the work to
    // the calling thread.
    const std::size_t usable = std::min<std::size_t>(std::max(processors, 1U), photo_count);
    return usable < 2 ? 0 : static_cast<unsigned>(std::min<std::size_t>(usable, max_info_threads));
}

std::vector<std::pair<std::size_t, PhotoInfo>> photo_info_worker(
    std::atomic<std::size_t>& next_photo, const std::vector<Photo>& photos) {
    std::vector<std::pair<std::size_t, PhotoInfo>> results;
    for (;;) {
        // Each index goes to exactly one worker. Every worker raises the counter once more on its
        // way out, so it ends above the photo count, and the bounds test must come before any
        // access.
        const std::size_t index = next_photo.fetch_add(1);
        if (index >= photos.size()) {
            return results;
        }
        const Photo& photo = photos[index];
        // A skipped photo leaves a gap, so the number of results can be smaller than the number of
        // photos.
        if (!photo.files) {
            continue;
        }
        if (auto info = photo_info(*photo.files, photo.modified)) {
            results.emplace_back(index, std::move(*info));
        }
    }
}

std::vector<PhotoInfo> compute_photo_infos(const std::vector<Photo>& photos) {
    return compute_photo_infos(photos, platform::processor_count());
}

std::vector<PhotoInfo> compute_photo_infos(const std::vector<Photo>& photos, unsigned processors) {
    const unsigned thread_count = info_thread_count(processors, photos.size());
    std::atomic<std::size_t> next_photo{0};
    // The extra slot is for the calling thread. The outer vector gets its full size before any
    // thread starts, because a later growth would invalidate the references the threads hold.
    std::vector<std::vector<std::pair<std::size_t, PhotoInfo>>> per_thread(thread_count + 1);
    {
        std::vector<platform::ScopedThread> threads;
        for (unsigned index = 0; index < thread_count; ++index) {
            auto& out = per_thread[index];
            auto started = platform::ScopedThread::start(
                [&out, &next_photo, &photos] { measure_into(out, next_photo, photos); });
            // A thread that fails to start leaves its slot empty; its share is picked up through
            // the common counter.
            if (started) {
                threads.push_back(std::move(*started));
            }
        }
        // Without threads, or when one could not be started, this thread measures the rest
        // itself; with all of them running it finds nothing left to claim but waits for them.
        if (threads.size() < thread_count || thread_count == 0) {
            measure_into(per_thread.back(), next_photo, photos);
        }
    }  // the scoped threads are joined here
    std::vector<std::pair<std::size_t, PhotoInfo>> all;
    for (auto& results : per_thread) {
        all.insert(all.end(), std::make_move_iterator(results.begin()),
                   std::make_move_iterator(results.end()));
    }
    // Workers claim indices in an unpredictable interleaving, such as 0 and 2 on one thread and 1
    // on another. Sorting makes the result independent of timing, and as no index occurs twice,
    // the sort need not be stable.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PhotoInfo> infos;
    infos.reserve(all.size());
    // The index is dropped here. Because of possible gaps, a result's place in the list does not
    // identify its photo; its main_file does.
    for (auto& [index, info] : all) {
        infos.push_back(std::move(info));
    }
    return infos;
}

}  // namespace kestrane
