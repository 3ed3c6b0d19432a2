#include "app/free_name.hpp"

namespace kestrane {

std::expected<std::string, std::string> candidate_name(std::string_view file_name,
                                                       std::uint32_t n) {
    if (file_name.empty()) {
        return std::unexpected(std::string("Invalid file name"));
    }
    if (n == 0) {
        return std::string(file_name);
    }
    // A dot only as the first character starts a hidden name; it is no extension.
    const std::size_t dot = file_name.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot != 0;
    const std::string_view stem = has_extension ? file_name.substr(0, dot) : file_name;
    if (stem.empty()) {
        return std::unexpected(std::string("Invalid file stem"));
    }
    std::string name(stem);
    name += "_";
    name += std::to_string(n);
    if (has_extension) {
        name += file_name.substr(dot);
    }
    return name;
}

}  // namespace kestrane
