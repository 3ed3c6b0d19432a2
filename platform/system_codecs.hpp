// The system's image codecs, asked for a picture's size from its headers alone: HEIC, HEIF
// and AVIF through libheif, RAW formats through LibRaw opened without unpacking. No pixel is
// decoded. Any thread; every call works on its own codec objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kestrane::platform {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of the file's primary picture, both sides non-zero; none when no codec knows the
// file. A HEIF-family size is the displayed one: its own rotation and mirroring (irot, imir)
// are applied, and its EXIF orientation must not be applied again. A RAW size is the stored
// one, before any orientation.
[[nodiscard]] std::optional<ImageSize> system_image_size(const std::filesystem::path& path);

}  // namespace kestrane::platform
