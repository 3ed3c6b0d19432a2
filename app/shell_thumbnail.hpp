// Thumbnails the desktop already keeps of a photo (the freedesktop thumbnail cache), taken
// only when they are provably of the photo as it is now. Any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "app/decoded_image.hpp"

namespace kestrane {

// The first of the large, x-large and xx-large cached thumbnails whose "Thumb::URI" names
// the photo, whose "Thumb::MTime" equals the photo's last-write time in whole seconds and
// which is not older than the photo's last status change; each side 1 to 4096 pixels, at
// most 64 MiB of pixels. Marked reduced. None for anything else; never says why.
[[nodiscard]] std::optional<DecodedImage> system_thumbnail(const std::filesystem::path& photo);

}  // namespace kestrane
