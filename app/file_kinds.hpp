// File kinds, told from a path's extension alone. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane {

// How a photo file is measured and decoded.
enum class FileKind : std::uint8_t { Raw = 0, HeifFamily = 1, Other = 2 };

// The last component of a path: components are split at "/", empty and "." components are
// ignored; a path ending in "..", or holding nothing but "/" and ".", has no file name ("").
[[nodiscard]] std::string_view file_name_of(std::string_view path);

// The lower-cased extension of a path's file name: empty without a dot, or when the only dot
// leads the name (".jpg" has no extension).
[[nodiscard]] std::string extension_key(std::string_view path);

[[nodiscard]] bool is_jpeg_extension(const std::filesystem::path& path);
[[nodiscard]] bool is_raw_extension(const std::filesystem::path& path);
[[nodiscard]] bool is_jxl_extension(const std::filesystem::path& path);
[[nodiscard]] FileKind file_kind(const std::filesystem::path& path);
// JPEG, RAW, HEIF family, JPEG XL, WebP, TIFF, PNG, GIF and BMP: 37 extensions.
[[nodiscard]] bool is_photo_file(const std::filesystem::path& path);

}  // namespace kestrane
