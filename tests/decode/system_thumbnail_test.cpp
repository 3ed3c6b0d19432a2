// Thumbnails from the desktop's freedesktop thumbnail cache: taken only when provably current.
#include <gtest/gtest.h>

#include "app/shell_thumbnail.hpp"
#include "platform/files.hpp"
#include "platform/system_thumbnails.hpp"
#include "tests/decode/fixtures.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// Checks both halves of a cache lookup: the path becomes a file URI, and the digest of that URI
// becomes the PNG's name. A single byte escaped differently from the desktop gives another digest,
// and the thumbnail is simply not found. Escaping works on bytes, so the two UTF-8 bytes C3 BC
// become %C3%BC.
TEST(SystemThumbnails, NamesFollowTheDesktopsUriEscapingAndDigest) {
    const std::pair<const char*, const char*> uris[] = {
        {"/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
        {"/tmp/a b/\xC3\xBC#1.jpg", "file:///tmp/a%20b/%C3%BC%231.jpg"},
        {"/x/!$&'()*+,-.:=@_~", "file:///x/!$&'()*+,-.:=@_~"},
        {"/x/%;?[]\\^`{|}\"<>", "file:///x/%25%3B%3F%5B%5D%5C%5E%60%7B%7C%7D%22%3C%3E"},
    };
    for (const auto& [path, uri] : uris) {
        EXPECT_EQ(platform::file_uri(path), uri);
    }
    ScopedEnvironment environment{{"XDG_CACHE_HOME", "/c"}};
    const auto query = platform::system_thumbnail_query("/home/jens/photos/me.png");
    ASSERT_TRUE(query.has_value());
    // The example of the thumbnail standard itself.
    const std::string name = "c6ee772d9e49320e97ec29a7eb5b1697.png";
    // The order matters, as it is the order of preference; the `normal` folder is not among the
    // candidates.
    EXPECT_EQ(query->files, (std::vector<std::filesystem::path>{"/c/thumbnails/large/" + name,
                                                                "/c/thumbnails/x-large/" + name,
                                                                "/c/thumbnails/xx-large/" + name}));
}

// Gives each test a photo and a private, empty thumbnail cache inside one temporary folder. The
// members hold what a current thumbnail must carry: the photo's URI and its modification time in
// whole seconds.
class CachedThumbnail : public ::testing::Test {
  protected:
    void SetUp() override {
        photo = folder.write("photos/photo.jpg", jpeg_file(quadrants(64, 48), JpegKind::s444));
        // The environment member is constructed before SetUp runs, so this query already points
        // into the temporary cache and not into the user's own.
        const auto query = platform::system_thumbnail_query(photo);
        ASSERT_TRUE(query.has_value());
        uri = query->uri;
        large = query->files[0];
        x_large = query->files[1];
        const auto status = platform::file_status(photo);
        ASSERT_TRUE(status.has_value());
        mtime = std::to_string(status->modified.whole_seconds_since_1970());
    }

    // A thumbnail PNG of `width` x `height` with the two tags the desktop writes.
    void write_thumbnail(const std::filesystem::path& file, std::uint32_t width,
                         std::uint32_t height, const std::string& thumb_uri,
                         const std::string& thumb_mtime) {
        std::string png = png_file(quadrants(width, height), PngKind::rgb8);
        png = png_with_text(png, "Thumb::MTime", thumb_mtime);
        png = png_with_text(png, "Thumb::URI", thumb_uri);
        // The cache starts without any folders, so the size folder has to be made first.
        std::filesystem::create_directories(file.parent_path());
        write_file(file, png);
    }

    TempFolder folder;
    // Must stay below `folder`: members are initialised in the order of their declaration, and
    // this one uses the folder's path.
    ScopedEnvironment environment{{"XDG_CACHE_HOME", folder.path().c_str()}};
    std::filesystem::path photo, large, x_large;
    std::string uri, mtime;
};

TEST_F(CachedThumbnail, ACurrentThumbnailIsTakenAsReduced) {
    write_thumbnail(large, 256, 192, uri, mtime);
    auto image = system_thumbnail(photo);
    ASSERT_TRUE(image.has_value());
    // The photo itself is 64 x 48, so this size proves that the picture came from the cache.
    EXPECT_EQ(image->width, 256u);
    EXPECT_EQ(image->height, 192u);
    EXPECT_TRUE(image->reduced);
    EXPECT_TRUE(quadrants_match(*image, quadrants_after(1), 0));
}

TEST_F(CachedThumbnail, OnlyThumbnailsOfThisFileAsItIsNowAreTaken) {
    // One second off is enough to make the thumbnail outdated.
    const std::string other_time = std::to_string(std::stoll(mtime) + 1);
    struct Case {
        const char* name;
        std::string thumb_uri;
        std::string thumb_mtime;
    };
    const Case cases[] = {
        {"another file's", uri + "x", mtime},
        {"an older version's", uri, other_time},
        {"without a time", uri, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same large file, so no valid thumbnail from an earlier case is
        // left to be found.
        write_thumbnail(large, 256, 192, c.thumb_uri, c.thumb_mtime);
        EXPECT_FALSE(system_thumbnail(photo).has_value());
    }

    // A thumbnail written before the photo's last change may show the photo before it.
    write_thumbnail(large, 256, 192, uri, mtime);
    const auto status = platform::file_status(photo);
    ASSERT_TRUE(status.has_value());
    // Both tags match here. Only the thumbnail's own file time, 10 seconds before the photo's
    // `changed` time, speaks against it.
    ASSERT_TRUE(platform::set_modified_time(
        large, {status->changed.seconds - 10, status->changed.nanoseconds}));
    EXPECT_FALSE(system_thumbnail(photo).has_value());
}

// The thumbnails in the wrong folders carry correct tags, so their place is the only reason to
// pass them over.
TEST_F(CachedThumbnail, LargeComesFirstThenXLargeAndNeverNormalOrFailed) {
    const std::filesystem::path name = large.filename();
    write_thumbnail(folder / "thumbnails" / "normal" / name, 128, 96, uri, mtime);
    write_thumbnail(folder / "thumbnails" / "fail" / "gnome-thumbnail-factory" / name, 256, 192,
                    uri, mtime);
    EXPECT_FALSE(system_thumbnail(photo).has_value());

    // With no large file present, the search must go on to the next size.
    write_thumbnail(x_large, 512, 384, uri, mtime);
    auto image = system_thumbnail(photo);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 512u);

    write_thumbnail(large, 256, 192, uri, mtime);
    image = system_thumbnail(photo);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 256u);

    // Sides beyond 4096 pixels are refused before decoding.
    write_thumbnail(large, 4097, 2, uri, mtime);
    // The oversized file has replaced the good large one and has valid tags. Refusing it must not
    // end the search: the 512-pixel x-large file written earlier is still there and is taken.
    image = system_thumbnail(photo);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 512u);
}

}  // namespace
}  // namespace kestrane
