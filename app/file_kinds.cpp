/*
 * Classifies a path by its extension alone, without opening the file. The predicates get their key
 * from key_of, which has extension_key isolate the last component through file_name_of and
 * lower-case what follows its last dot. The key is then looked up in the tables below or compared
 * directly.
 */
#include "app/file_kinds.hpp"

#include <algorithm>
#include <array>

#include "app/unicode.hpp"

namespace kestrane {
namespace {

// Keys in these tables are lower-case and have no dot, the form extension_key returns; an entry
// written "JPG" or ".jpg" would never match.
constexpr std::array<std::string_view, 4> jpeg_keys = {"jpg", "jpeg", "jpe", "jfif"};
constexpr std::array<std::string_view, 23> raw_keys = {
    "raw", "nef", "nrw", "cr2", "cr3", "arw", "sr2", "srf", "dng", "orf", "rw2", "raf",
    "pef", "srw", "3fr", "iiq", "rwl", "x3f", "erf", "kdc", "dcr", "mef", "mos"};
constexpr std::array<std::string_view, 3> heif_keys = {"heic", "heif", "avif"};
constexpr std::array<std::string_view, 7> other_photo_keys = {"jxl", "webp", "tiff", "tif",
                                                              "png", "gif",  "bmp"};

template <std::size_t N>
bool key_in(std::string_view key, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), key) != set.end();
}

std::string key_of(const std::filesystem::path& path) {
    return extension_key(path.native());
}

}  // namespace

std::string_view file_name_of(std::string_view path) {
    std::string_view last;
    bool seen_component = false;
    std::size_t position = 0;
    // The bound is inclusive so that an empty path or one ending in "/" gets a last, empty
    // component, which is skipped: "a/b/" gives "b".
    while (position <= path.size()) {
        std::size_t end = path.find('/', position);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view component = path.substr(position, end - position);
        // "." counts only as a leading component; it is no file name either way.
        if (!component.empty() && (component != "." || !seen_component)) {
            last = component;
        }
        if (!component.empty()) {
            seen_component = true;
        }
        position = end + 1;
    }
    if (last == "." || last == "..") {
        return {};
    }
    return last;
}

std::string extension_key(std::string_view path) {
    const std::string_view name = file_name_of(path);
    const std::size_t dot = name.rfind('.');
    // A trailing dot passes this test and still gives an empty key, as "photo." has nothing after
    // it.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return lower_case(name.substr(dot + 1));
}

bool is_jpeg_extension(const std::filesystem::path& path) {
    return key_in(key_of(path), jpeg_keys);
}

bool is_raw_extension(const std::filesystem::path& path) {
    return key_in(key_of(path), raw_keys);
}

bool is_jxl_extension(const std::filesystem::path& path) {
    return key_of(path) == "jxl";
}

FileKind file_kind(const std::filesystem::path& path) {
    const std::string key = key_of(path);
    if (key_in(key, raw_keys)) {
        return FileKind::Raw;
    }
    if (key_in(key, heif_keys)) {
        return FileKind::HeifFamily;
    }
    // JPEG and PNG end up here along with files that are no photos, so this value does not show
    // that a path is a photo; is_photo_file does.
    return FileKind::Other;
}

bool is_photo_file(const std::filesystem::path& path) {
    const std::string key = key_of(path);
    return key_in(key, jpeg_keys) || key_in(key, raw_keys) || key_in(key, heif_keys) ||
           key_in(key, other_photo_keys);
}

}  // namespace kestrane
