/*
 * Runs the file operations on real temporary folders and then compares names, contents and error
 * codes. Errors that a working disk will not give come from the fault seam: a test opens a
 * faults::Scope, arms an error for one operation, and a later matching call returns it. The tests
 * go through moves that must not overwrite, folder handles, status, path checks, listings, removal
 * and read-only volumes.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "platform/fault_injection.hpp"
#include "tests/support/read_only_mount.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;

TEST(Files, MoveNeverReplacesAnExistingFile) {
    TempFolder folder;
    folder.write("a.jpg", "moved");
    folder.write("b.jpg", "kept");
    auto refused = move_no_replace(folder / "a.jpg", folder / "b.jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(read_file(folder / "a.jpg"), "moved");
    EXPECT_EQ(read_file(folder / "b.jpg"), "kept");

    ASSERT_TRUE(move_no_replace(folder / "a.jpg", folder / "c.jpg"));
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
    EXPECT_EQ(read_file(folder / "c.jpg"), "moved");
}

// A file system that refuses the no-replace flag: the move goes by link and unlink, and each
// of their failures leaves the file under exactly one name.
TEST(Files, MoveWithoutTheNoReplaceFlagKeepsOneNameOnEveryFailure) {
    // One way for the fallback to go and the state it must leave. `expected_error` serves twice:
    // it is the error injected into `failing`, and the code the move must report. In the "target
    // taken" case nothing is injected beyond the refused flag, and EEXIST comes from the name that
    // is already there.
    struct Case {
        const char* what;
        std::optional<faults::Op> failing;
        bool target_taken;
        int expected_error;  // 0: the move succeeds
        bool at_target;      // where the file is afterwards
    };
    const Case cases[] = {
        {"plain fallback", std::nullopt, false, 0, true},
        {"target taken", std::nullopt, true, EEXIST, false},
        {"link refused", faults::Op::link, false, EPERM, false},
        {"unlink refused", faults::Op::unlink, false, EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        fs::create_directory(folder / "keep");
        folder.write("a.jpg", "photo");
        if (c.target_taken) {
            folder.write("keep/a.jpg", "other");
        }
        faults::Scope seam;
        // EINVAL is how Linux answers a rename flag that the file system does not support, and it
        // is what sends the move to link and unlink.
        faults::fail(faults::Op::move_no_replace, EINVAL);
        if (c.failing) {
            // Only the first unlink fails: the one that takes the new name back must work.
            faults::fail(*c.failing, c.expected_error);
        }
        auto moved = move_no_replace(folder / "a.jpg", folder / "keep/a.jpg");
        EXPECT_EQ(moved ? 0 : moved.error().code, c.expected_error);
        if (c.at_target) {
            EXPECT_FALSE(fs::exists(folder / "a.jpg"));
            EXPECT_EQ(read_file(folder / "keep/a.jpg"), "photo");
        } else {
            EXPECT_EQ(read_file(folder / "a.jpg"), "photo");
            // After a failure the target may exist only if the test put it there. In the "unlink
            // refused" case the link had already been made, so this also checks that it was taken
            // back.
            EXPECT_EQ(fs::exists(folder / "keep/a.jpg"), c.target_taken);
            // A count of 1 shows that no second name for the photo is left anywhere, not just at
            // the two paths checked above.
            EXPECT_EQ(fs::hard_link_count(folder / "a.jpg"), 1U);
        }
    }
}

TEST(Files, HandleMovesStayInTheFolderThatWasOpened) {
    TempFolder folder;
    fs::create_directory(folder / "keep");
    folder.write("a.jpg", "photo");
    auto source = FolderHandle::open(folder.path());
    ASSERT_TRUE(source);
    auto keep = source->open_folder("keep");
    ASSERT_TRUE(keep);
    // The folder is swapped for a link to elsewhere after it was opened.
    fs::rename(folder / "keep", folder / "old-keep");
    fs::create_directory(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", folder / "keep");
    // `keep` was opened before the rename, so the file must land in the folder now called
    // old-keep. Looking up the name "keep" again would lead through the link into elsewhere.
    ASSERT_TRUE(source->move_no_replace("a.jpg", *keep, "a.jpg"));
    EXPECT_EQ(read_file(folder / "old-keep/a.jpg"), "photo");
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
    // A link is never opened as a folder.
    auto link = source->open_folder("keep");
    ASSERT_FALSE(link);
    EXPECT_TRUE(link.error().code == ELOOP || link.error().code == ENOTDIR);
}

TEST(Files, StatusWithAndWithoutFollowingLinks) {
    TempFolder folder;
    folder.write("a.jpg", "12345");
    fs::create_symlink(folder / "a.jpg", folder / "link.jpg");
    fs::create_hard_link(folder / "a.jpg", folder / "hard.jpg");
    auto followed = file_status(folder / "link.jpg");
    auto itself = link_status(folder / "link.jpg");
    auto hard = link_status(folder / "hard.jpg");
    ASSERT_TRUE(followed && itself && hard);
    EXPECT_EQ(followed->type, FileType::regular);
    EXPECT_EQ(followed->size, 5U);
    EXPECT_EQ(itself->type, FileType::symbolic_link);
    // A hard link is a second name for the same file and shares its identity, while a symbolic
    // link is a file of its own.
    EXPECT_EQ(hard->identity, followed->identity);
    EXPECT_NE(itself->identity, followed->identity);

    // The second part uses all nine digits, so a time rounded to microseconds or milliseconds on
    // the way would no longer be equal.
    const FileTime when{1'700'000'000, 123'456'789};
    ASSERT_TRUE(set_modified_time(folder / "a.jpg", when));
    EXPECT_EQ(link_status(folder / "a.jpg")->modified, when);

    auto missing = link_status(folder / "missing.jpg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(Files, PathsWithANulByteAreRefused) {
    TempFolder folder;
    folder.write("a.jpg", "x");
    // The length of 5 keeps the NUL and the four characters after it; without it the string would
    // end before the NUL. A system call would read this path only up to the NUL and find a.jpg,
    // which exists, so the refusal has to come before that.
    const fs::path with_nul = (folder / "a.jpg").native() + std::string("\0.png", 5);
    EXPECT_EQ(final_path(with_nul).error().code, EINVAL);
    EXPECT_EQ(link_status(with_nul).error().code, EINVAL);
    EXPECT_EQ(FolderListing::open(folder.path().native() + std::string("\0", 1)).error().code,
              EINVAL);
    EXPECT_EQ(move_no_replace(with_nul, folder / "b.jpg").error().code, EINVAL);
    // A path cut at the NUL would have moved this file to b.jpg.
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
}

TEST(Files, FinalPathResolvesLinks) {
    TempFolder folder;
    fs::create_directory(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "link");
    auto resolved = final_path(folder / "link");
    ASSERT_TRUE(resolved);
    // The expected path is made canonical too, since the temporary folder may itself lie below a
    // link.
    EXPECT_EQ(*resolved, fs::canonical(folder / "real"));
    EXPECT_EQ(final_path(folder / "missing").error().code, ENOENT);
}

// Reads a listing to its end and returns the names. next() gives an error, an empty optional at
// the end, or an entry, and the first two leave the loop. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value; if the folder does not open, the loop is
// skipped and the set stays empty.
std::set<std::string> list_names(const fs::path& folder) {
    std::set<std::string> names;
    auto listing = FolderListing::open(folder);
    EXPECT_TRUE(listing);
    while (listing) {
        auto next = listing->next();
        EXPECT_TRUE(next);
        if (!next || !*next) {
            break;
        }
        names.insert((*next)->name.native());
    }
    return names;
}

TEST(Files, ListingHoldsRegularFilesOnly) {
    TempFolder folder;
    folder.write("a.jpg", "123");
    folder.write("b.cr2", "");
    // The entries to be left out all have a .jpg name, so only their type can exclude them.
    // link.jpg points to a regular file and is still left out, so links are not followed, and the
    // dangling link must not end the listing with an error.
    fs::create_directory(folder / "dir.jpg");
    fs::create_symlink(folder / "a.jpg", folder / "link.jpg");
    fs::create_symlink(folder / "missing", folder / "dangling.jpg");
    ASSERT_EQ(mkfifo((folder / "x.jpg").c_str(), 0600), 0);
    EXPECT_EQ(list_names(folder.path()), (std::set<std::string>{"a.jpg", "b.cr2"}));
}

TEST(Files, ListingSkipsAFileRemovedBeforeItsStatAndReportsReadErrors) {
    TempFolder folder;
    folder.write("a.jpg", "1");
    folder.write("b.jpg", "2");
    faults::Scope seam;
    // The hook removes a.jpg just before its status is read, as if another program had deleted it
    // after the folder entry was read. The listing must pass over it and go on to b.jpg.
    faults::before(faults::Op::file_status, [](const faults::Call& call) {
        if (call.path.ends_with("/a.jpg")) {
            fs::remove(fs::path(call.path));
        }
    });
    EXPECT_EQ(list_names(folder.path()), (std::set<std::string>{"b.jpg"}));

    // The 2 lets one read succeed and fails the next, so the error arrives when the listing is
    // already under way.
    faults::fail(faults::Op::read_folder_entry, EIO, 2);
    auto listing = FolderListing::open(folder.path());
    ASSERT_TRUE(listing);
    SysResult<std::optional<ListedFile>> next;
    do {
        next = listing->next();
    } while (next && *next);
    // The loop stops at an error or at the end. The end is a success holding an empty optional, so
    // this check tells the two apart.
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().code, EIO);

    faults::fail(faults::Op::list_folder, EACCES);
    EXPECT_EQ(FolderListing::open(folder.path()).error().code, EACCES);
}

TEST(Files, FoldersAreMadeAndRemovedOnlyWhenEmpty) {
    TempFolder folder;
    auto handle = FolderHandle::open(folder.path());
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->make_folder("keep"));
    EXPECT_EQ(handle->make_folder("keep").error().code, EEXIST);
    folder.write("keep/a.jpg", "x");
    // The folder still holds a.jpg, so it must stay; only once the file is gone does the same call
    // succeed.
    EXPECT_FALSE(remove_folder(folder / "keep"));
    fs::remove(folder / "keep/a.jpg");
    EXPECT_TRUE(remove_folder(folder / "keep"));
    EXPECT_FALSE(fs::exists(folder / "keep"));
}

TEST(Files, RemovingAFileTakesALinkItselfAndGoesThroughTheSeam) {
    TempFolder folder;
    const fs::path target = folder.write("target.rgba", "kept");
    fs::create_symlink(target, folder / "link.rgba");
    ASSERT_TRUE(remove_file(folder / "link.rgba"));
    EXPECT_FALSE(fs::is_symlink(folder / "link.rgba"));
    EXPECT_EQ(read_file(target), "kept");
    EXPECT_EQ(remove_file(folder / "link.rgba").error().code, ENOENT);

    faults::Scope seam;
    // A fault armed without a count is used up by one call, so the second removal of the target
    // below goes through.
    faults::fail(faults::Op::unlink, EIO);
    EXPECT_EQ(remove_file(target).error().code, EIO);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(remove_file(target));
    EXPECT_FALSE(fs::exists(target));
}

TEST(Files, ReadOnlyVolumeIsRecognised) {
    TempFolder folder;
    EXPECT_EQ(is_read_only_volume(folder.path()), false);
    testing::ReadOnlyMount mount(folder.path(), folder / "view");
    // Mounting takes rights that a test run may lack, so the rest is skipped and not failed. The
    // writable case has been checked by then.
    if (!mount.mounted()) {
        GTEST_SKIP() << "no right to mount here";
    }
    EXPECT_EQ(is_read_only_volume(folder / "view"), true);
    faults::Scope seam;
    faults::fail(faults::Op::volume_status, EIO);
    // The same folder gave true just above, so the different result comes from the failed status
    // call alone.
    EXPECT_FALSE(is_read_only_volume(folder / "view"));
}

}  // namespace
}  // namespace kestrane::platform
