/*
 * Drives the replacement of a file through a temporary one beside it and checks what is left on
 * disk. FileReplacement goes through begin, write and commit; replace_file_contents does the same
 * in a single call. The target keeps its old content until the commit, and a replacement that
 * fails before that, or is dropped, takes its temporary file with it. Failures come from the fault
 * seam: fail() is armed before the call that is to meet it, and its optional count picks a later
 * call of the same operation.
 */
#include "platform/file_replace.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/fault_injection.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::platform {
namespace {

namespace fs = std::filesystem;
using faults::Op;
using testing::read_file;
using testing::TempFolder;

// The mask leaves the mode bits alone, so the result compares directly with an octal value.
fs::perms permissions_of(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// Counts entries of any kind, folders and links included, without descending. The {} becomes a
// default-constructed directory_iterator, which marks the end.
int file_count(const fs::path& folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(FileReplace, StreamsTheNewContentOverTheTarget) {
    TempFolder folder;
    const fs::path target = folder.write("target", "old");
    // 0640 differs from the 0600 of the temporary file, so the check after the commit shows that
    // the mode was carried over.
    fs::permissions(target, fs::perms(0640));
    auto replacement = FileReplacement::begin(target, folder / "target.tmp");
    ASSERT_TRUE(replacement);
    EXPECT_EQ(permissions_of(folder / "target.tmp"), fs::perms(0600));
    ASSERT_TRUE(replacement->write("new "));
    ASSERT_TRUE(replacement->write(std::string(100000, 'x')));
    EXPECT_EQ(read_file(target), "old");
    ASSERT_TRUE(replacement->commit());
    EXPECT_EQ(read_file(target), "new " + std::string(100000, 'x'));
    EXPECT_EQ(permissions_of(target), fs::perms(0640));
    EXPECT_EQ(file_count(folder.path()), 1);

    ASSERT_TRUE(replace_file_contents(target, folder / "target.tmp", "again",
                                      {.keep_target_permissions = false}));
    EXPECT_EQ(read_file(target), "again");
    EXPECT_EQ(permissions_of(target), fs::perms(0600));

    // Without a target there is no mode to keep, so the new file stays at 0600 even with the
    // default options.
    ASSERT_TRUE(replace_file_contents(folder / "new", folder / "new.tmp", "fresh"));
    EXPECT_EQ(permissions_of(folder / "new"), fs::perms(0600));
}

TEST(FileReplace, RemovesAStaleTemporaryFileAndNeverWritesThroughALink) {
    TempFolder folder;
    const fs::path outside = folder.write("outside", "not yours");
    // Opening target.tmp through this link would put "mine" into outside, so the link itself has
    // to go first.
    fs::create_symlink(outside, folder / "target.tmp");
    ASSERT_TRUE(replace_file_contents(folder / "target", folder / "target.tmp", "mine"));
    EXPECT_EQ(read_file(folder / "target"), "mine");
    EXPECT_EQ(read_file(outside), "not yours");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "target.tmp")));

    folder.write("target.tmp", "left by a crash");
    ASSERT_TRUE(replace_file_contents(folder / "target", folder / "target.tmp", "second"));
    EXPECT_EQ(read_file(folder / "target"), "second");
    EXPECT_EQ(file_count(folder.path()), 2);
}

TEST(FileReplace, AnAbandonedReplacementLeavesNothingBehind) {
    TempFolder folder;
    const fs::path target = folder.write("target", "old");
    {
        // Leaving the block destroys the replacement without a commit, so the checks must stand
        // after the closing brace.
        auto replacement = FileReplacement::begin(target, folder / "target.tmp");
        ASSERT_TRUE(replacement);
        ASSERT_TRUE(replacement->write("new"));
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(file_count(folder.path()), 1);
}

TEST(FileReplace, EveryFailureKeepsTheTargetAndRemovesTheTemporaryFile) {
    struct Case {
        Op op;
        int error;
    } cases[] = {
        {Op::open_file, EACCES},      {Op::write_file, ENOSPC}, {Op::file_status, EIO},
        {Op::set_permissions, EPERM}, {Op::sync_file, EIO},     {Op::replace_file, EXDEV},
    };
    for (const Case& c : cases) {
        faults::Scope scope;
        TempFolder folder;
        const fs::path target = folder.write("target", "old");
        faults::fail(c.op, c.error);
        auto replaced = replace_file_contents(target, folder / "target.tmp", "new");
        ASSERT_FALSE(replaced) << static_cast<int>(c.op);
        EXPECT_EQ(replaced.error().code, c.error);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(file_count(folder.path()), 1) << static_cast<int>(c.op);
    }
}

TEST(FileReplace, AFailedWriteCannotBeCommitted) {
    faults::Scope scope;
    TempFolder folder;
    const fs::path target = folder.write("target", "old");
    auto replacement = FileReplacement::begin(target, folder / "target.tmp");
    ASSERT_TRUE(replacement);
    ASSERT_TRUE(replacement->write("new"));
    // The first write has already gone through, so a commit now would leave the target with "new"
    // where the caller meant "newer".
    faults::fail(Op::write_file, ENOSPC);
    EXPECT_EQ(replacement->write("er").error().code, ENOSPC);
    EXPECT_FALSE(replacement->commit());
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(file_count(folder.path()), 1);
}

TEST(FileReplace, AFolderThatCannotBeFlushedIsNoFailure) {
    faults::Scope scope;
    TempFolder folder;
    const fs::path target = folder.write("target", "old");
    faults::fail(Op::sync_file, EINVAL, 2);  // the file first, then its folder
    EXPECT_TRUE(replace_file_contents(target, folder / "target.tmp", "new"));
    EXPECT_EQ(read_file(target), "new");

    // Any other failure to flush the folder is reported, though the content is in place.
    faults::reset();
    // The count starts again after the reset, so 2 is once more the flush of the folder, which
    // follows the move into place. That is why the error comes with the new content, unlike the
    // failed flush of the file in the case table above.
    faults::fail(Op::sync_file, EIO, 2);
    auto replaced = replace_file_contents(target, folder / "target.tmp", "newer");
    EXPECT_EQ(replaced.error().code, EIO);
    EXPECT_EQ(read_file(target), "newer");
}

TEST(FileReplace, OnlyADurableReplacementFlushesFileAndFolder) {
    struct Case {
        bool durable;
        int flushes;
    };
    for (const Case& c : {Case{true, 2}, Case{false, 0}}) {
        SCOPED_TRACE(c.durable);
        TempFolder folder;
        faults::Scope seam;
        faults::before(Op::sync_file, [](const faults::Call&) {});  // counts the flushes
        ASSERT_TRUE(replace_file_contents(folder / "target", folder / "target.tmp", "content",
                                          {.durable = c.durable}));
        EXPECT_EQ(read_file(folder / "target"), "content");
        // A durable replacement flushes the temporary file and then its folder, hence 2; the other
        // kind skips both and ends with the same content.
        EXPECT_EQ(faults::calls(Op::sync_file), c.flushes);
        EXPECT_EQ(file_count(folder.path()), 1);
    }
}

TEST(FileReplace, UnusablePathsAreRefused) {
    TempFolder folder;
    // A folder under the temporary name is not cleared away as a stale file or link would be: the
    // call gives up and leaves it in place.
    fs::create_directory(folder / "target.tmp");
    auto replaced = replace_file_contents(folder / "target", folder / "target.tmp", "new");
    EXPECT_EQ(replaced.error().code, EEXIST);
    EXPECT_TRUE(fs::is_directory(folder / "target.tmp"));

    // Cut short at the NUL byte, both paths would name "target" itself.
    const fs::path with_nul = (folder / "target").native() + std::string("\0x", 2);
    replaced = replace_file_contents(with_nul, folder / "other.tmp", "new");
    EXPECT_EQ(replaced.error().code, EINVAL);
    replaced = replace_file_contents(folder / "target", with_nul.native() + ".tmp", "new");
    EXPECT_EQ(replaced.error().code, EINVAL);
    // The one entry is the folder made at the start: neither target nor other.tmp came into being.
    EXPECT_EQ(file_count(folder.path()), 1);
}

}  // namespace
}  // namespace kestrane::platform
