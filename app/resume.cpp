/*
 * Compares paths as lists of components and uses that to find the photo to resume at. The saved
 * file is looked for first, and the saved index serves only when no photo holds it.
 */
#include "app/resume.hpp"

#include <algorithm>
#include <string_view>

namespace kestrane {
namespace {

// The components are views into the text given to lexical_path, which must outlive them.
struct LexicalPath {
    bool absolute = false;
    std::vector<std::string_view> components;

    bool operator==(const LexicalPath&) const = default;
};

LexicalPath lexical_path(std::string_view text) {
    LexicalPath path{text.starts_with('/'), {}};
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view component = text.substr(start, end - start);
        // True only for the first component of a relative path: "./a" keeps its dot and differs
        // from "a", while "/a//./b/" becomes a, b.
        const bool leading_dot = !path.absolute && path.components.empty() && start == 0;
        if (!component.empty() && (component != "." || leading_dot)) {
            path.components.push_back(component);
        }
        start = end + 1;
    }
    return path;
}

}  // namespace

bool is_same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return lexical_path(a.native()) == lexical_path(b.native());
}

std::pair<bool, std::uint64_t> find_resume_index(const Resume& resume,
                                                 const std::filesystem::path& open_folder,
                                                 const std::vector<Photo>& photos) {
    if (photos.empty() || !is_same_path(resume.folder, open_folder)) {
        return {false, photos.size()};
    }
    const LexicalPath saved = lexical_path(resume.photo.native());
    for (std::size_t index = 0; index < photos.size(); ++index) {
        const auto& files = *photos[index].files;
        if (std::any_of(files.begin(), files.end(), [&](const std::filesystem::path& file) {
                return lexical_path(file.native()) == saved;
            })) {
            return {true, index};
        }
    }
    // The list is not empty here, so the subtraction cannot wrap; a saved index of 10 among 4
    // photos gives 3.
    return {true, std::min<std::uint64_t>(resume.index, photos.size() - 1)};
}

}  // namespace kestrane
