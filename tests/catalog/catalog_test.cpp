/*
 * Checks how a folder listing becomes photos, using made-up paths and no disk access. Names are
 * turned into entries, group_into_photos joins raw files with JPEGs of the same stem, and the
 * result is turned back into names to compare both the photos' order and the order of files inside
 * them. Stems are matched in lower case, while sorting uses the bytes of the names as they stand.
 * The remaining tests cover the sizes and times a photo takes over, the name comparison, and the
 * choice of the file to display.
 */
#include "app/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrane {
namespace {

using Names = std::vector<std::string>;

struct GroupingCase {
    const char* label;
    Names listing;              // the folder's file names, in listing order
    std::vector<Names> photos;  // expected photos in order, each with its files in order
};

// Sizes double from entry to entry (100, 200, 400), so a sum also tells its parts: 300 can only be
// the first two. In 32 bits this holds for up to 26 names.
std::vector<FolderEntry> entries_of(const Names& names) {
    std::vector<FolderEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Distinct sizes and times tell which entry a photo took them from.
        entries.push_back({std::filesystem::path("/card/DCIM") / names[i], 100U << i,
                           static_cast<std::int64_t>(1000 + i)});
    }
    return entries;
}

// Drops the folders but keeps both orders, so one comparison covers grouping and sorting.
std::vector<Names> names_of(const std::vector<Photo>& photos) {
    std::vector<Names> result;
    for (const Photo& photo : photos) {
        Names files;
        for (const auto& path : *photo.files) {
            files.push_back(path.filename().string());
        }
        result.push_back(files);
    }
    return result;
}

TEST(Grouping, FolderListings) {
    // Capital sigma has two lower-case forms, chosen by its place in the word. At the end of a
    // stem it becomes the final one, so the raw file below pairs with the JPEG spelled with U+03C2
    // and leaves the one with U+03C3 alone.
    const std::string sigma_capital = "\xCE\xA3";  // U+03A3
    const std::string sigma_final = "\xCF\x82";    // U+03C2
    const std::string sigma_medial = "\xCF\x83";   // U+03C3
    const std::string omicron_capital = "\xCE\x9F", omicron = "\xCE\xBF";
    // The first file of each photo is its main file, whichever kind it is. Ill-formed bytes FE and
    // FF both become U+FFFD in the key and so match, yet FE still sorts first. In the last case
    // UTF-8 bytes put EE before F0, where UTF-16 units would put the surrogate D83D before E000.
    const GroupingCase cases[] = {
        {"empty", {}, {}},
        {"raw before jpeg", {"IMG_0001.JPG", "IMG_0001.CR2"}, {{"IMG_0001.CR2", "IMG_0001.JPG"}}},
        {"jpeg is main when it sorts first",
         {"DSC_0001.NEF", "DSC_0001.JPG"},
         {{"DSC_0001.JPG", "DSC_0001.NEF"}}},
        {"stem case differs", {"a.cr2", "A.JPG"}, {{"A.JPG", "a.cr2"}}},
        {"two raws and a jpeg", {"x.jpeg", "x.dng", "x.cr2"}, {{"x.cr2", "x.dng", "x.jpeg"}}},
        {"raw and png stay apart", {"x.png", "x.cr2"}, {{"x.cr2"}, {"x.png"}}},
        {"no raw, no grouping", {"y.png", "Y.JPEG", "y.jpg"}, {{"Y.JPEG"}, {"y.jpg"}, {"y.png"}}},
        {"jpeg alone", {"solo.jpg"}, {{"solo.jpg"}}},
        {"earlier dots belong to the stem",
         {"z.jpg", "z.tar.jpg", "z.tar.cr2"},
         {{"z.jpg"}, {"z.tar.cr2", "z.tar.jpg"}}},
        {"full lower-casing",
         {"\xC3\x89T\xC3\x89.NEF", "\xC3\xA9t\xC3\xA9.jpg"},
         {{"\xC3\x89T\xC3\x89.NEF", "\xC3\xA9t\xC3\xA9.jpg"}}},
        {"final sigma",
         {omicron_capital + sigma_capital + ".CR2", omicron + sigma_final + ".jpg",
          omicron + sigma_medial + ".jpg"},
         {{omicron_capital + sigma_capital + ".CR2", omicron + sigma_final + ".jpg"},
          {omicron + sigma_medial + ".jpg"}}},
        {"ill-formed bytes share a key but keep their order",
         {"bad\xFF.jpg", "bad\xFE.cr2"},
         {{"bad\xFE.cr2", "bad\xFF.jpg"}}},
        {"leading dot is no extension",
         {".hidden.cr2", ".hidden.jpg", ".hidden"},
         {{".hidden"}, {".hidden.cr2", ".hidden.jpg"}}},
        {"backslash is a name byte", {"a\\b.cr2", "b.jpg"}, {{"a\\b.cr2"}, {"b.jpg"}}},
        {"byte order, not numbers",
         {"a.jpg", "IMG_2.jpg", "B.jpg", "IMG_10.jpg"},
         {{"B.jpg"}, {"IMG_10.jpg"}, {"IMG_2.jpg"}, {"a.jpg"}}},
        {"beyond the basic plane sorts after private use",
         {"\xF0\x9F\x93\xB7.jpg", "\xEE\x80\x80.jpg"},
         {{"\xEE\x80\x80.jpg"}, {"\xF0\x9F\x93\xB7.jpg"}}},
    };
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<FolderEntry> entries = entries_of(c.listing);
        const std::vector<Photo> photos = group_into_photos(entries);
        EXPECT_EQ(names_of(photos), c.photos);
        for (std::size_t i = 0; i < photos.size(); ++i) {
            // Ids are positions in the sorted result, not in the listing. Grouping opens no file,
            // so the capture time is unset and the aspect ratio is a fixed 1.5, which a float
            // holds exactly.
            EXPECT_EQ(photos[i].id, i);
            EXPECT_FALSE(photos[i].capture_time.has_value());
            EXPECT_EQ(photos[i].aspect_ratio, 1.5F);
        }
        // The same files in reverse must give the same photos, as a folder listing promises no
        // order.
        std::reverse(entries.begin(), entries.end());
        EXPECT_EQ(names_of(group_into_photos(entries)), c.photos) << "listing order mattered";
    }
}

TEST(Grouping, SizesAndTimesComeFromTheEntries) {
    // The raw file's size does not fit in 32 bits, so a narrower sum would show. It is also listed
    // first and written later than the JPEG, which sorts first and becomes the main file.
    const std::vector<FolderEntry> entries = {
        {"/in/DSC_0001.NEF", 25'000'000'000ULL, 1'700'000'500},
        {"/in/DSC_0001.JPG", 4'000'000, 1'700'000'000},
        {"/in/other.png", 7, 0},
    };
    const std::vector<Photo> photos = group_into_photos(entries);
    ASSERT_EQ(photos.size(), 2U);
    EXPECT_EQ(photos[0].main_file(), "/in/DSC_0001.JPG");
    EXPECT_EQ(photos[0].total_size, 25'004'000'000ULL);
    EXPECT_EQ(photos[0].modified, 1'700'000'000);  // the main file's, not the later write
    EXPECT_EQ(photos[1].total_size, 7U);
    EXPECT_EQ(photos[1].modified, 0);
}

// Folders play no part: /z/a.jpg comes before /a/a.jpg.x because a name sorts before its own
// extensions. Bytes compare as unsigned, so C3 follows the 7A of z; as signed values it would come
// first.
TEST(Grouping, FileNameOrder) {
    EXPECT_EQ(compare_file_names("/x/B.jpg", "/y/a.jpg"), std::strong_ordering::less);
    EXPECT_EQ(compare_file_names("/x/a.jpg", "/y/a.jpg"), std::strong_ordering::equal);
    EXPECT_EQ(compare_file_names("/z/a.jpg", "/a/a.jpg.x"), std::strong_ordering::less);
    EXPECT_EQ(compare_file_names("/a/\xC3\xA9.jpg", "/a/z.jpg"), std::strong_ordering::greater);
    EXPECT_EQ(compare_file_names("/a/..", "/a/b"), std::strong_ordering::less);  // no name
}

// True asks for the raw file and false for the JPEG; a photo lacking the wanted kind falls back to
// what it has. Among several of a kind the first in the list is taken.
TEST(Grouping, DisplayFile) {
    using Files = std::vector<std::filesystem::path>;
    const Files pair = {"x.cr2", "x.jpg"};
    EXPECT_EQ(display_file(pair, false), "x.jpg");
    EXPECT_EQ(display_file(pair, true), "x.cr2");
    // Comparing addresses shows that no copy is returned, so the list must outlive the result.
    EXPECT_EQ(&display_file(pair, true), &pair[0]) << "a reference into the list";
    const Files raw_only = {"x.cr2"};
    EXPECT_EQ(display_file(raw_only, false), "x.cr2");
    EXPECT_EQ(display_file(raw_only, true), "x.cr2");
    EXPECT_EQ(display_file(Files{"x.png"}, true), "x.png");
    EXPECT_EQ(display_file(Files{"A.JPG", "a.cr2", "a.jpeg"}, false), "A.JPG");
    EXPECT_EQ(display_file(Files{"a.cr2", "a.dng", "a.jpeg"}, true), "a.cr2");
}

}  // namespace
}  // namespace kestrane
