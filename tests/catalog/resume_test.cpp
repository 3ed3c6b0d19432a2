/*
 * Checks how a saved position is matched to a folder that is opened again: is_same_path compares
 * two paths as text, and find_resume_index turns the saved folder, photo and index into a place in
 * the current list. No path here has to exist on disk.
 */
#include "app/resume.hpp"

#include <gtest/gtest.h>

namespace kestrane {
namespace {

// Repeated and trailing slashes and inner "." parts are ignored, but ".." is not resolved and case
// matters.
TEST(ResumeLookup, SamePath) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/card/DCIM", "/card/DCIM/", true},
        {"/card//DCIM", "/card/DCIM", true},
        {"/card/./DCIM/.", "/card/DCIM", true},
        {"./DCIM", "./DCIM/", true},
        {"./DCIM", "DCIM", false},  // a leading "." of a relative path counts
        {"/card/x/../DCIM", "/card/DCIM", false},
        {"/card/DCIM", "/card/dcim", false},
        {"/card/DCIM", "card/DCIM", false},
        {"/card\\DCIM", "/card/DCIM", false},  // "\" is a name byte here
        {"/", "//", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(is_same_path(c.a, c.b), c.same);
    }
}

std::vector<Photo> ten_photos() {
    std::vector<Photo> photos;
    for (int i = 0; i < 10; ++i) {
        const std::string stem = "/card/DCIM/IMG_" + std::to_string(i);
        Photo photo;
        // The JPEG is the second file of its photo, so finding it below proves that more than the
        // main file is searched.
        photo.files = std::make_shared<std::vector<std::filesystem::path>>(
            std::vector<std::filesystem::path>{stem + ".CR2", stem + ".JPG"});
        photos.push_back(photo);
    }
    return photos;
}

TEST(ResumeLookup, FindsThePhotoElseTheIndex) {
    const std::vector<Photo> photos = ten_photos();
    const auto resume = [](const char* folder, const char* photo, std::uint64_t index) {
        return Resume{folder, photo, index, 0.5F};
    };
    using Answer = std::pair<bool, std::uint64_t>;
    // The photo is found at 7 and overrides the saved index 2, which counts only when the photo is
    // gone.
    EXPECT_EQ(
        find_resume_index(resume("/card/DCIM", "/card/DCIM/IMG_7.JPG", 2), "/card/DCIM", photos),
        (Answer{true, 7}));
    EXPECT_EQ(
        find_resume_index(resume("/card/DCIM/", "/card/DCIM//IMG_7.CR2", 2), "/card/DCIM", photos),
        (Answer{true, 7}));
    EXPECT_EQ(
        find_resume_index(resume("/card/DCIM", "/card/DCIM/img_7.JPG", 3), "/card/DCIM", photos),
        (Answer{true, 3}));
    // The saved index 50 is limited to the last photo, 9.
    EXPECT_EQ(
        find_resume_index(resume("/card/DCIM", "/card/DCIM/gone.JPG", 50), "/card/DCIM", photos),
        (Answer{true, 9}));
    // Another folder answers false with the number of photos, here 10. An empty list does the same
    // with 0, even though the folder matches.
    EXPECT_EQ(find_resume_index(resume("/other", "/card/DCIM/IMG_7.JPG", 2), "/card/DCIM", photos),
              (Answer{false, 10}));
    EXPECT_EQ(find_resume_index(resume("/card/DCIM", "/card/DCIM/IMG_7.JPG", 2), "/card/DCIM", {}),
              (Answer{false, 0}));
}

}  // namespace
}  // namespace kestrane
