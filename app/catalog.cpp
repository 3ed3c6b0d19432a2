/*
 * Groups the files of a folder into photos and picks the file that stands for a photo.
 * group_into_photos collects entries under their stem_key, lets add_group_photos split or join
 * each group, then sorts the result and numbers it. The groups hold pointers into the caller's
 * entries, while the finished photos own copies of the paths.
 */
#include "app/catalog.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>
#include <unordered_map>

#include "app/file_kinds.hpp"
#include "app/unicode.hpp"

namespace kestrane {
namespace {

bool less_by_file_name(const FolderEntry* a, const FolderEntry* b) {
    return compare_file_names(a->path, b->path) < 0;
}

// `members` must not be empty. The sizes are added up, but the modification time is that of the
// first member, so the order passed in matters.
Photo photo_of(const std::vector<const FolderEntry*>& members) {
    auto files = std::make_shared<std::vector<std::filesystem::path>>();
    files->reserve(members.size());
    Photo photo;
    for (const FolderEntry* entry : members) {
        files->push_back(entry->path);
        photo.total_size += entry->size;
    }
    photo.modified = members.front()->modified;
    photo.files = std::move(files);
    return photo;
}

// A group of one stem: with a RAW file among them its RAW and JPEG files make one photo;
// every other file stands alone.
void add_group_photos(std::vector<const FolderEntry*>& group, std::vector<Photo>& photos) {
    if (group.size() == 1) {
        photos.push_back(photo_of(group));
        return;
    }
    // Sorted before the split so that a joined photo lists its files by name and takes its time
    // from the first of them.
    std::sort(group.begin(), group.end(), less_by_file_name);
    const bool has_raw = std::any_of(group.begin(), group.end(), [](const FolderEntry* entry) {
        return is_raw_extension(entry->path);
    });
    std::vector<const FolderEntry*> joined;
    for (const FolderEntry* entry : group) {
        // Without a RAW file nothing is joined: a.jpg and a.jpeg stay two photos.
        if (has_raw && (is_raw_extension(entry->path) || is_jpeg_extension(entry->path))) {
            joined.push_back(entry);
        } else {
            photos.push_back(photo_of({entry}));
        }
    }
    if (!joined.empty()) {
        photos.push_back(photo_of(joined));
    }
}

}  // namespace

// Cuts at the last dot and ignores case, so "A.b.JPG" gives "a.b". A name whose only dot comes
// first, such as ".jpg", is kept whole rather than becoming an empty key.
std::string stem_key(const std::filesystem::path& path) {
    const std::string_view name = file_name_of(path.native());
    const std::size_t dot = name.rfind('.');
    const std::string_view stem =
        (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
    return lower_case(stem);
}

std::strong_ordering compare_file_names(const std::filesystem::path& a,
                                        const std::filesystem::path& b) {
    // string_view compares as unsigned bytes: the order of UTF-8 code points.
    const int order = file_name_of(a.native()).compare(file_name_of(b.native()));
    return order <=> 0;
}

std::vector<Photo> group_into_photos(const std::vector<FolderEntry>& entries) {
    std::unordered_map<std::string, std::vector<const FolderEntry*>> groups;
    groups.reserve(entries.size());
    for (const FolderEntry& entry : entries) {
        groups[stem_key(entry.path)].push_back(&entry);
    }
    std::vector<Photo> photos;
    photos.reserve(entries.size());
    for (auto& [key, group] : groups) {
        add_group_photos(group, photos);
    }
    // The map yields its groups in no particular order, so the ids can be given only after this
    // sort; each id is the photo's index in the returned vector.
    std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) {
        return compare_file_names(a.main_file(), b.main_file()) < 0;
    });
    for (std::size_t index = 0; index < photos.size(); ++index) {
        photos[index].id = index;
    }
    return photos;
}

// Takes the first RAW file if preferred and present, then the first JPEG, then the first file. The
// result refers into `files`, which must outlive it.
const std::filesystem::path& display_file(const std::vector<std::filesystem::path>& files,
                                          bool prefer_raw) {
    assert(!files.empty() && "a photo always has at least one file");
    if (prefer_raw) {
        const auto raw = std::find_if(files.begin(), files.end(),
                                      [](const auto& path) { return is_raw_extension(path); });
        if (raw != files.end()) {
            return *raw;
        }
    }
    const auto jpeg = std::find_if(files.begin(), files.end(),
                                   [](const auto& path) { return is_jpeg_extension(path); });
    return jpeg != files.end() ? *jpeg : files.front();
}

}  // namespace kestrane
