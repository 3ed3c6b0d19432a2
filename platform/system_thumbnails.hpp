// Where the desktop keeps the thumbnails other programs made of a photo: the freedesktop
// thumbnail cache (~/.cache/thumbnails), read only. Nothing here runs a thumbnailer: the
// photos may be untrusted files. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::platform {

struct SystemThumbnailQuery {
    // The photo's URI as the desktop writes it into the thumbnail's "Thumb::URI".
    std::string uri;
    // The files that may hold its thumbnail, in the order to try: large (256 pixels),
    // x-large (512), xx-large (1024). Never the 128-pixel "normal" size; "fail/" is ignored.
    std::vector<std::filesystem::path> files;
};

// The cache files for `photo` (made absolute against the current folder); none when the
// cache folder cannot be told ($XDG_CACHE_HOME, else $HOME/.cache, each only when absolute).
[[nodiscard]] std::optional<SystemThumbnailQuery> system_thumbnail_query(
    const std::filesystem::path& photo);

// "file://" and the path, escaped as the desktop escapes file names in URIs: every byte but
// ASCII letters, digits and !$&'()*+,-./:=@_~ as "%" and two upper-case hexadecimal digits.
[[nodiscard]] std::string file_uri(const std::filesystem::path& absolute_path);

}  // namespace kestrane::platform
