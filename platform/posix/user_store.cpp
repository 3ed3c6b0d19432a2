/*
 * Keeps named text values as lines in one small file that each call reads whole. Reading scans the
 * lines for the name; writing copies the lines of other names, appends the new one at the end and
 * replaces the file through a temporary. Control characters are refused before writing, so a value
 * cannot break out of its line.
 */
#include "platform/user_store.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/data_folder.hpp"
#include "platform/file_read.hpp"
#include "platform/file_replace.hpp"

namespace kestrane::platform {
namespace {

constexpr const char* store_name = "user_values";
constexpr std::size_t store_max_bytes = 64 * 1024;

std::optional<std::filesystem::path> store_path() {
    if (auto folder = data_folder()) {
        return *folder / store_name;
    }
    return std::nullopt;
}

// Bytes are compared as unsigned: where char is signed, the bytes of non-ASCII text would be
// negative and pass for control characters.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// UTF-16 code units of a UTF-8 text: one per character, two from U+10000 on; a stray byte
// counts as the one replacement character it would become.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing: C3 A9 counts as 1 unit, F0 9F 98 80 as 2.
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// The views point into `content`, which must outlive them. A last line without its newline is
// still returned, and "a\n" gives one line, not a second empty one.
std::vector<std::string_view> lines_of(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        lines.push_back(content.substr(0, end));
        content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    }
    return lines;
}

// Requiring '=' right after the name keeps "lang" from matching "language=fr".
bool line_names(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=';
}

}  // namespace

std::optional<std::string> read_user_value(std::string_view name) {
    const auto path = store_path();
    if (!path) {
        return std::nullopt;
    }
    const auto content = read_file_contents(*path, store_max_bytes);
    if (!content) {
        return std::nullopt;
    }
    std::optional<std::string_view> value;
    for (std::string_view line : lines_of(*content)) {
        if (line_names(line, name)) {
            value = line.substr(name.size() + 1);  // a later line wins
        }
    }
    // The file may hold lines not written by this code: one ending in "\r\n" leaves a '\r' in the
    // value, which then reads as none.
    if (!value || has_control_character(*value) || utf16_units(*value) > user_value_max_units) {
        return std::nullopt;
    }
    return std::string(*value);
}

SysResult<void> write_user_value(std::string_view name, std::string_view value) {
    // A '=' in the name would shift the split: name "a=b" with value "c" gives "a=b=c", which
    // reads back as "a". In a value it is harmless, since the match ends at the first one.
    if (name.empty() || name.find('=') != std::string_view::npos || has_control_character(name) ||
        has_control_character(value)) {
        return std::unexpected(SysError{EINVAL});
    }
    const auto path = store_path();
    if (!path) {
        return std::unexpected(SysError{ENOENT});
    }
    auto old_content = read_file_contents(*path, store_max_bytes);
    // A missing store counts as empty. Other read errors must stop here, because going on would
    // replace the file with the new line alone and lose the other values.
    if (!old_content && !old_content.error().is_not_found()) {
        return std::unexpected(old_content.error());
    }
    const std::string old_lines = old_content.value_or(std::string());
    std::string content;
    for (std::string_view line : lines_of(old_lines)) {
        if (!line_names(line, name)) {
            content.append(line).push_back('\n');
        }
    }
    content.append(name).append("=").append(value).push_back('\n');
    if (auto folder = make_private_folder(path->parent_path()); !folder) {
        return folder;
    }
    std::filesystem::path temporary = *path;
    // The process id keeps two processes from sharing a temporary name.
    temporary += "." + std::to_string(process_id()) + ".tmp";
    return replace_file_contents(*path, temporary, content);
}

}  // namespace kestrane::platform
