/*
 * Checks how a path's last component and extension decide what kind of file it is, and the Unicode
 * lower-casing that makes this independent of case. The paths need not exist, as nothing is read
 * from disk. One table runs each path through all the extension tests, and the later tests check
 * the name and text helpers by themselves.
 */
#include "app/file_kinds.hpp"

#include <gtest/gtest.h>

#include "app/unicode.hpp"

namespace kestrane {
namespace {

// The expected answers stand side by side because they overlap: a raw file is also a photo, while
// JPEG and JXL files have the kind Other and are told apart by their own flags.
struct KindCase {
    const char* path;
    bool photo;
    bool jpeg;
    bool raw;
    bool jxl;
    FileKind kind;
};

TEST(FileKinds, ByExtensionAlone) {
    // The Kelvin sign lower-cases to a plain k, which makes the extension kdc. Its literal is
    // split because a hex escape takes in all hex digits that follow, and D and C are such digits.
    // An ill-formed byte does no harm in the stem but spoils a match in the extension.
    const KindCase cases[] = {
        {"/photos/IMG_0001.JPG", true, true, false, false, FileKind::Other},
        {"DSC_0001.NEF", true, false, true, false, FileKind::Raw},
        {"a.Cr3", true, false, true, false, FileKind::Raw},
        {"x.HEIC", true, false, false, false, FileKind::HeifFamily},
        {"x.avif", true, false, false, false, FileKind::HeifFamily},
        {"x.jxl", true, false, false, true, FileKind::Other},
        {"photo.jpeg.txt", false, false, false, false, FileKind::Other},
        {"archive.tar.ARW", true, false, true, false, FileKind::Raw},
        {".jpg", false, false, false, false, FileKind::Other},
        {".hidden.png", true, false, false, false, FileKind::Other},
        {"name.", false, false, false, false, FileKind::Other},
        {"name", false, false, false, false, FileKind::Other},
        {"a.jpg ", false, false, false, false, FileKind::Other},
        {"a.jpg~", false, false, false, false, FileKind::Other},
        {"photo.\xE2\x84\xAA"
         "DC",
         true, false, true, false, FileKind::Raw},  // Kelvin sign
        {"photo.JFIF", true, true, false, false, FileKind::Other},
        {"photo.Jpe", true, true, false, false, FileKind::Other},
        {"photo.TIFF", true, false, false, false, FileKind::Other},
        {"/in/b.dng/", true, false, true, false, FileKind::Raw},
        {"/in/b.dng/..", false, false, false, false, FileKind::Other},
        {"./x.png/.", true, false, false, false, FileKind::Other},
        {"dir.jpg/file", false, false, false, false, FileKind::Other},
        {"back\\slash.JPG", true, true, false, false, FileKind::Other},  // "\" is a name byte
        {"bad\xFF.jpg", true, true, false, false, FileKind::Other},
        {"x.jp\xFF", false, false, false, false, FileKind::Other},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_photo_file(c.path), c.photo);
        EXPECT_EQ(is_jpeg_extension(c.path), c.jpeg);
        EXPECT_EQ(is_raw_extension(c.path), c.raw);
        EXPECT_EQ(is_jxl_extension(c.path), c.jxl);
        EXPECT_EQ(file_kind(c.path), c.kind);
    }
}

// Trailing slashes and "." parts are skipped, so "a/./" still names a. A path ending in ".." has
// no name of its own and gives an empty one.
TEST(FileKinds, FileNameOfPath) {
    EXPECT_EQ(file_name_of("/a/b.jpg"), "b.jpg");
    EXPECT_EQ(file_name_of("b.jpg//"), "b.jpg");
    EXPECT_EQ(file_name_of("/"), "");
    EXPECT_EQ(file_name_of("."), "");
    EXPECT_EQ(file_name_of("a/./"), "a");
    EXPECT_EQ(file_name_of("a/.."), "");
}

TEST(Unicode, FullLowerCaseMapping) {
    EXPECT_EQ(lower_case("ABC.Jpg"), "abc.jpg");
    EXPECT_EQ(lower_case("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");  // ÉTÉ -> été
    // U+0130 (I with dot above) lower-cases to two characters: i and U+0307.
    EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");
    // A capital sigma ending a word becomes a final sigma, elsewhere a medial one.
    EXPECT_EQ(lower_case("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");
    // The sigma now starts the word, so it takes the medial form.
    EXPECT_EQ(lower_case("\xCE\xA3\xCE\x9F"), "\xCF\x83\xCE\xBF");
    // An ill-formed byte becomes U+FFFD, written EF BF BD. Different bad bytes thus give the same
    // text, so the result suits matching but cannot be turned back into the file's name.
    EXPECT_EQ(lower_case("a\xFF"), "a\xEF\xBF\xBD");
    EXPECT_EQ(to_valid_utf8("ok\xC3"), "ok\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kestrane
