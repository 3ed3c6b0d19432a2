/*
 * Replaces a file's content by writing a temporary file and renaming it over the target. The calls
 * run from begin through any number of writes to commit, and the target keeps its old content
 * until the rename. A descriptor of 0 or more means that the temporary file is still open and must
 * be removed if the work is given up; -1 means that the object has nothing left to clean up. The
 * rename needs both paths on one file system.
 */
#include "platform/file_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/system_call.hpp"

namespace kestrane::platform {
namespace {

using faults::Op;
using posix::retry_interrupted;
using posix::through_seam;

// A bare name such as "a.txt" has an empty parent path, which cannot be opened, so "." stands for
// the working folder.
std::filesystem::path folder_of(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The result is dropped because begin expects the file to be absent as a rule, and the other
// callers already have an earlier error to report.
void remove_file(const std::filesystem::path& path) {
    (void)through_seam(Op::unlink, path, [&] { return ::unlink(path.c_str()); });
}

// Flushes a folder's entries, so that a rename in it survives a crash. Some file systems
// cannot flush a folder and say so with EINVAL; there is nothing more to do on those.
SysResult<void> sync_folder(const std::filesystem::path& folder) {
    const int descriptor = retry_interrupted([&] {
        return through_seam(Op::open_file, folder, [&] {
            return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        });
    });
    if (descriptor < 0) {
        return std::unexpected(last_error());
    }
    const int synced = through_seam(Op::sync_file, folder, [&] { return ::fsync(descriptor); });
    // Saved before close, which may overwrite errno; the value counts only when the flush failed.
    const SysError error = last_error();
    ::close(descriptor);
    if (synced != 0 && error.code != EINVAL) {
        return std::unexpected(error);
    }
    return {};
}

// The permission bits of the file at `path`, none when there is no file.
SysResult<std::optional<mode_t>> permissions_of(const std::filesystem::path& path) {
    struct stat status {};
    if (through_seam(Op::file_status, path, [&] { return ::stat(path.c_str(), &status); }) != 0) {
        const SysError error = last_error();
        if (error.is_not_found()) {
            return std::optional<mode_t>();
        }
        return std::unexpected(error);
    }
    // The mask drops the file type and keeps the set-ID and sticky bits with the ordinary
    // permissions: mode 0100644 becomes 0644.
    return std::optional<mode_t>(status.st_mode & 07777);
}

}  // namespace

SysResult<FileReplacement> FileReplacement::begin(std::filesystem::path target,
                                                  std::filesystem::path temporary,
                                                  ReplaceOptions options) {
    // A crash can leave a temporary file of this name, and a later process may get the same id.
    remove_file(temporary);
    const int descriptor = retry_interrupted([&] {
        return through_seam(Op::open_file, temporary, [&] {
            // O_EXCL makes the open fail if the name has come back since the removal, so an
            // existing file is never written into. Mode 0600 keeps the unfinished content private
            // to the owner.
            return ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        });
    });
    if (descriptor < 0) {
        return std::unexpected(last_error());
    }
    return FileReplacement(std::move(target), std::move(temporary), options, descriptor);
}

FileReplacement::FileReplacement(std::filesystem::path target, std::filesystem::path temporary,
                                 ReplaceOptions options, int descriptor)
    : target_(std::move(target)),
      temporary_(std::move(temporary)),
      options_(options),
      descriptor_(descriptor) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      options_(other.options_),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
    if (this != &other) {
        // The replacement held so far is given up first; otherwise its descriptor and temporary
        // file would be left with no owner.
        abandon();
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        options_ = other.options_;
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

FileReplacement::~FileReplacement() {
    abandon();
}

void FileReplacement::abandon() {
    if (descriptor_ < 0) {
        // Nothing is removed once the descriptor is gone, because after a commit or a move the
        // temporary name no longer belongs to this object.
        return;
    }
    ::close(std::exchange(descriptor_, -1));
    remove_file(temporary_);
}

SysResult<void> FileReplacement::write(std::string_view bytes) {
    return write(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

SysResult<void> FileReplacement::write(std::span<const std::byte> bytes) {
    if (descriptor_ < 0) {
        return std::unexpected(SysError{EBADF});
    }
    while (!bytes.empty()) {
        const ssize_t written = retry_interrupted([&] {
            return through_seam(Op::write_file, temporary_,
                                [&] { return ::write(descriptor_, bytes.data(), bytes.size()); });
        });
        if (written <= 0) {
            // A file that takes nothing is full or broken.
            const SysError error = written < 0 ? last_error() : SysError{EIO};
            abandon();  // a partial content must never be committed
            return std::unexpected(error);
        }
        // The system may take only part of the bytes: if 4 of 10 are written, the next call gets
        // the remaining 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

SysResult<void> FileReplacement::commit() {
    if (descriptor_ < 0) {
        return std::unexpected(SysError{EBADF});
    }
    // The error arrives by value, so the close and unlink inside abandon cannot change what is
    // returned.
    auto fail = [this](SysError error) -> SysResult<void> {
        abandon();
        return std::unexpected(error);
    };
    // Permissions are set before the rename, so the new file does not appear under the target name
    // with the wrong mode. With no old file, or without this option, it keeps the mode it was
    // created with.
    if (options_.keep_target_permissions) {
        auto old_permissions = permissions_of(target_);
        if (!old_permissions) {
            return fail(old_permissions.error());
        }
        if (*old_permissions && through_seam(Op::set_permissions, temporary_, [&] {
                                    return ::fchmod(descriptor_, **old_permissions);
                                }) != 0) {
            return fail(last_error());
        }
    }
    // The content is flushed before the rename; in the other order a crash could leave the target
    // name on a file whose data never reached the disk.
    if (options_.durable &&
        through_seam(Op::sync_file, temporary_, [&] { return ::fsync(descriptor_); }) != 0) {
        return fail(last_error());
    }
    // The descriptor is marked as gone even if close fails, since it must not be closed twice.
    // From here abandon would do nothing, so the failure paths remove the temporary file
    // themselves.
    if (::close(std::exchange(descriptor_, -1)) != 0) {
        const SysError error = last_error();
        remove_file(temporary_);
        return std::unexpected(error);
    }
    if (through_seam(Op::replace_file, temporary_, target_,
                     [&] { return ::rename(temporary_.c_str(), target_.c_str()); }) != 0) {
        const SysError error = last_error();
        remove_file(temporary_);
        return std::unexpected(error);
    }
    if (!options_.durable) {
        return {};
    }
    // An error from this step comes after the rename: the target already holds the new content,
    // but the new name may not survive a crash.
    return sync_folder(folder_of(target_));
}

SysResult<void> replace_file_contents(const std::filesystem::path& target,
                                      const std::filesystem::path& temporary,
                                      std::string_view bytes, ReplaceOptions options) {
    auto replacement = FileReplacement::begin(target, temporary, options);
    if (!replacement) {
        return std::unexpected(replacement.error());
    }
    // A failed write has already removed the temporary file, so the error is simply passed on.
    if (auto written = replacement->write(bytes); !written) {
        return written;
    }
    return replacement->commit();
}

}  // namespace kestrane::platform
