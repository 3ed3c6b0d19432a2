// What the catalog reads from a photo file before any pixel is decoded: the EXIF block (its
// orientation and capture date) and a JPEG file's frame size. Best effort and silent: every
// failure leaves a part absent. Stateless; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/exif.hpp"

namespace kestrane {

struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PhotoMetadata {
    std::optional<Exif> exif;
    // Only for a file that begins FF D8: both sides non-zero, at most 2^27 pixels.
    std::optional<FrameSize> frame_size;
};

// Reads as little of the file as it can; the route is chosen by the file's first bytes.
[[nodiscard]] PhotoMetadata read_metadata(const std::filesystem::path& path);

// DateTimeOriginal, else (only when that field is missing) DateTime, read as if it were UTC:
// seconds since 1970. None for a text that is not "YYYY:MM:DD hh:mm:ss".
[[nodiscard]] std::optional<std::int64_t> exif_capture_time(const Exif& exif);

// The first value of the Orientation field when it is a BYTE, SHORT or LONG field, else 1.
[[nodiscard]] std::uint32_t exif_orientation(const Exif& exif);

// The EXIF orientation of a file, 1 when it has none; the value as stored.
[[nodiscard]] std::uint32_t exif_orientation_of_file(const std::filesystem::path& path);

// Whether an orientation shows the picture with its sides swapped (5 to 8). Values outside
// 1 to 8 mean no transform at all.
[[nodiscard]] bool is_quarter_turn(std::uint32_t orientation);

}  // namespace kestrane
