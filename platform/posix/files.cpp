/*
 * Provides file status, path resolution, removal, time stamps, moves that never replace an
 * existing name, and a listing of regular files. The small helpers take a folder descriptor and a
 * name: plain paths pass AT_FDCWD, while FolderHandle passes its open descriptor and so keeps
 * working in the same folder even if that folder is renamed. System calls are paired with a
 * SeamCall, whose injected error, if there is one, takes the place of the real call. Handles and
 * listings own their system resource and release it when destroyed.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/fault_injection.hpp"
#include "platform/posix/system_call.hpp"

namespace kestrane::platform {
namespace {

using faults::Op;
using posix::SeamCall;

// A path object can hold a NUL, but the system reads its text only up to the first one. Without
// this test "a", NUL, "b" would act on the file "a".
bool holds_nul(const std::filesystem::path& path) {
    return path.native().find('\0') != std::string::npos;
}

// The path a hook or filter sees for an entry of an opened folder; built only while the seam
// is armed, since production code never looks at it.
std::string seam_path(const std::filesystem::path& folder, const std::filesystem::path& name) {
    return faults::armed() ? (folder / name).native() : std::string();
}

SysError error_of(int code) {
    return SysError{code};
}

// Sockets, FIFOs and devices fall through to other. A symbolic link is seen only when the status
// was taken without following links.
FileType type_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileType::regular;
    }
    if (S_ISDIR(mode)) {
        return FileType::directory;
    }
    if (S_ISLNK(mode)) {
        return FileType::symbolic_link;
    }
    return FileType::other;
}

FileStatus status_of(const struct stat& info) {
    FileStatus status;
    status.type = type_of(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.modified = {static_cast<std::int64_t>(info.st_mtim.tv_sec),
                       static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
    // This is the time of the last change to the inode, which also moves when permissions or link
    // counts change, not just the content.
    status.changed = {static_cast<std::int64_t>(info.st_ctim.tv_sec),
                      static_cast<std::uint32_t>(info.st_ctim.tv_nsec)};
    // Inode numbers are unique only within one file system, so the device number is needed as
    // well.
    status.identity = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

// The flags decide what a symbolic link in the last component means: 0 reports the file it points
// to, AT_SYMLINK_NOFOLLOW the link itself. The name is relative to the folder descriptor unless it
// is absolute.
SysResult<FileStatus> status_at(int folder, const std::filesystem::path& name, int flags,
                                std::string_view seam) {
    SeamCall call(Op::file_status, seam);
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(name)) {
        return std::unexpected(error_of(EINVAL));
    }
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, flags) != 0) {
        return std::unexpected(last_error());
    }
    return status_of(info);
}

SysResult<void> unlink_at(int folder, const std::filesystem::path& name, std::string_view seam) {
    SeamCall call(Op::unlink, seam);
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    // Flags of 0 refuse folders, which need rmdir. A symbolic link is itself removed, not the file
    // it points to.
    if (unlinkat(folder, name.c_str(), 0) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

SysResult<void> link_at(int folder, const std::filesystem::path& name, int target_folder,
                        const std::filesystem::path& target_name, std::string_view seam,
                        std::string_view target_seam) {
    SeamCall call(Op::link, seam, target_seam);
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    // An existing target name makes this fail with EEXIST, which move_by_link relies on. Flags of
    // 0 link a symbolic link itself instead of following it.
    if (linkat(folder, name.c_str(), target_folder, target_name.c_str(), 0) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

// For file systems that refuse RENAME_NOREPLACE: a hard link cannot replace an existing name
// either, and the file has two names only until the old one is removed.
SysResult<void> move_by_link(int folder, const std::filesystem::path& name, int target_folder,
                             const std::filesystem::path& target_name, std::string_view seam,
                             std::string_view target_seam) {
    // The new name is made before the old one is removed, so the file has a name at every moment.
    // If the link fails, the old name is untouched.
    if (auto linked = link_at(folder, name, target_folder, target_name, seam, target_seam);
        !linked) {
        return linked;
    }
    auto unlinked = unlink_at(folder, name, seam);
    if (!unlinked) {
        // The file must not end up with two names: take the new one back and report.
        (void)unlink_at(target_folder, target_name, target_seam);
    }
    // The error of the first removal is returned even when taking the new name back worked,
    // because the move did not happen.
    return unlinked;
}

// The parent folder of `path`, opened without following a link in its last component.
SysResult<FolderHandle> open_parent(const std::filesystem::path& path) {
    // For a bare file name the parent path is empty, and FolderHandle::open turns that into the
    // working folder.
    return FolderHandle::open(path.parent_path(), FolderHandle::Links::refuse);
}

}  // namespace

// Follows links, so a link whose target is missing gives a not-found error.
SysResult<FileStatus> file_status(const std::filesystem::path& path) {
    return status_at(AT_FDCWD, path, 0, path.native());
}

// Describes a link itself, so a link whose target is missing still has a status.
SysResult<FileStatus> link_status(const std::filesystem::path& path) {
    return status_at(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, path.native());
}

// Gives the absolute path with links, "." and ".." resolved. Each component must exist, or
// realpath fails.
SysResult<std::filesystem::path> final_path(const std::filesystem::path& path) {
    SeamCall call(Op::final_path, path.native());
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(path) || path.empty()) {
        return std::unexpected(error_of(path.empty() ? ENOENT : EINVAL));
    }
    // With a null buffer realpath allocates the result with malloc, so it must be released with
    // free, not delete.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (!resolved) {
        return std::unexpected(last_error());
    }
    return std::filesystem::path(resolved.get());
}

SysResult<bool> is_read_only_volume(const std::filesystem::path& path) {
    SeamCall call(Op::volume_status, path.native());
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(path)) {
        return std::unexpected(error_of(EINVAL));
    }
    struct statvfs volume {};
    if (statvfs(path.c_str(), &volume) != 0) {
        return std::unexpected(last_error());
    }
    // This tells how the file system is mounted; false does not mean that the caller may write to
    // the path.
    return (volume.f_flag & ST_RDONLY) != 0;
}

SysResult<void> remove_file(const std::filesystem::path& path) {
    if (holds_nul(path)) {
        return std::unexpected(error_of(EINVAL));
    }
    return unlink_at(AT_FDCWD, path, path.native());
}

SysResult<void> remove_folder(const std::filesystem::path& path) {
    SeamCall call(Op::remove_folder, path.native());
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(path)) {
        return std::unexpected(error_of(EINVAL));
    }
    // Only an empty folder can be removed; rmdir fails if any entry is left.
    if (rmdir(path.c_str()) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

SysResult<void> set_modified_time(const std::filesystem::path& path, FileTime modified) {
    SeamCall call(Op::set_file_times, path.native());
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(path)) {
        return std::unexpected(error_of(EINVAL));
    }
    // The first element is the access time, which UTIME_OMIT leaves as it is; the second is the
    // modification time.
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(modified.seconds), static_cast<long>(modified.nanoseconds)}};
    // Flags of 0 follow a symbolic link, so the time is set on the file it points to.
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

// --- FolderHandle ---

SysResult<FolderHandle> FolderHandle::open(const std::filesystem::path& path, Links links) {
    SeamCall call(Op::open_folder, path.native());
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(path)) {
        return std::unexpected(error_of(EINVAL));
    }
    // O_DIRECTORY makes the open fail for anything but a folder. O_NOFOLLOW covers only the last
    // component; links earlier in the path are still followed.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    int descriptor = ::open(path.empty() ? "." : path.c_str(), flags);
    if (descriptor < 0) {
        return std::unexpected(last_error());
    }
    return FolderHandle(descriptor, path);
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
    // Marks the source as empty, so that its destructor does not close the descriptor now owned
    // here.
    other.descriptor_ = -1;
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = other.descriptor_;
        path_ = std::move(other.path_);
        other.descriptor_ = -1;
    }
    return *this;
}

FolderHandle::~FolderHandle() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

SysResult<FileStatus> FolderHandle::entry_status(const std::filesystem::path& name) const {
    // The temporary seam string lives until the full expression ends, so the view passed to
    // status_at stays valid during the call.
    return status_at(descriptor_, name, AT_SYMLINK_NOFOLLOW, seam_path(path_, name));
}

SysResult<void> FolderHandle::make_folder(const std::filesystem::path& name) const {
    std::string seam = seam_path(path_, name);
    SeamCall call(Op::make_folder, seam);
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(name)) {
        return std::unexpected(error_of(EINVAL));
    }
    // The process umask is taken off these permissions: with a umask of 022 the folder gets 0755.
    // An existing name is an error here, EEXIST, even if it is a folder.
    if (mkdirat(descriptor_, name.c_str(), 0777) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

// Opens relative to this handle's descriptor and refuses a symbolic link in the last component of
// the name.
SysResult<FolderHandle> FolderHandle::open_folder(const std::filesystem::path& name) const {
    std::string seam = seam_path(path_, name);
    SeamCall call(Op::open_folder, seam);
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(name)) {
        return std::unexpected(error_of(EINVAL));
    }
    int descriptor =
        openat(descriptor_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return std::unexpected(last_error());
    }
    return FolderHandle(descriptor, path_ / name);
}

// Moves an entry between two open folders, or fails with EEXIST when the target name is taken. The
// kernel makes that test and the rename in one step, so no other process can create the name in
// between.
SysResult<void> FolderHandle::move_no_replace(const std::filesystem::path& name,
                                              const FolderHandle& target_folder,
                                              const std::filesystem::path& target_name) const {
    std::string seam = seam_path(path_, name);
    std::string target_seam = seam_path(target_folder.path_, target_name);
    {
        // The inner block ends this SeamCall before the fallback makes its own calls for the link
        // and the unlink.
        SeamCall call(Op::move_no_replace, seam, target_seam);
        int error = 0;
        if (call.injected()) {
            error = *call.injected();
        } else if (holds_nul(name) || holds_nul(target_name)) {
            return std::unexpected(error_of(EINVAL));
        } else if (renameat2(descriptor_, name.c_str(), target_folder.descriptor_,
                             target_name.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
        }
        if (error == 0) {
            return {};
        }
        // A file system without RENAME_NOREPLACE answers EINVAL, so only that code goes on to the
        // hard link; EEXIST and others are final. An injected EINVAL takes the same way, which
        // makes the fallback reachable on any file system.
        if (error != EINVAL) {
            return std::unexpected(error_of(error));
        }
    }
    return move_by_link(descriptor_, name, target_folder.descriptor_, target_name, seam,
                        target_seam);
}

SysResult<void> move_no_replace(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    // Both parent folders are opened before anything is moved, so a missing or refused folder
    // leaves the file where it was.
    auto from_folder = open_parent(from);
    if (!from_folder) {
        return std::unexpected(from_folder.error());
    }
    auto to_folder = open_parent(to);
    if (!to_folder) {
        return std::unexpected(to_folder.error());
    }
    return from_folder->move_no_replace(from.filename(), *to_folder, to.filename());
}

// --- FolderListing ---

struct FolderListing::Stream {
    explicit Stream(DIR* opened) : folder(opened) {}
    // This also closes the descriptor that dirfd returns, so that descriptor must not be used or
    // closed separately.
    ~Stream() { closedir(folder); }
    // A copy would close the same stream twice.
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    DIR* folder;
};

FolderListing::FolderListing(std::unique_ptr<Stream> stream, std::filesystem::path folder)
    : stream_(std::move(stream)), folder_(std::move(folder)) {}
// These members are defaulted after Stream is defined because unique_ptr needs the complete type
// to destroy it. A listing that was moved from has no stream, so next must not be called on it.
FolderListing::FolderListing(FolderListing&& other) noexcept = default;
FolderListing& FolderListing::operator=(FolderListing&& other) noexcept = default;
FolderListing::~FolderListing() = default;

SysResult<FolderListing> FolderListing::open(const std::filesystem::path& folder) {
    SeamCall call(Op::list_folder, folder.native());
    if (call.injected()) {
        return std::unexpected(error_of(*call.injected()));
    }
    if (holds_nul(folder)) {
        return std::unexpected(error_of(EINVAL));
    }
    DIR* stream = opendir(folder.c_str());
    if (stream == nullptr) {
        return std::unexpected(last_error());
    }
    return FolderListing(std::make_unique<Stream>(stream), folder);
}

// Returns one regular file per call, in the order the system gives them, which is not sorted. An
// empty optional marks the end of the folder and is distinct from an error.
SysResult<std::optional<ListedFile>> FolderListing::next() {
    for (;;) {
        const struct dirent* entry = nullptr;
        {
            SeamCall call(Op::read_folder_entry, folder_.native());
            if (call.injected()) {
                return std::unexpected(error_of(*call.injected()));
            }
            // readdir returns null both at the end and on failure, and at the end it leaves errno
            // alone. Clearing errno first is what tells the two apart.
            errno = 0;
            entry = readdir(stream_->folder);
            if (entry == nullptr) {
                if (errno != 0) {
                    return std::unexpected(last_error());
                }
                return std::optional<ListedFile>();
            }
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        // The type in the entry is only a hint (some file systems leave it unknown); the stat
        // decides, and it never opens the file, so a FIFO cannot block the listing.
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) {
            // Symbolic links are dropped here, even those that point to a regular file.
            continue;
        }
        // Copies the name, because the entry's storage belongs to the stream and a later readdir
        // may overwrite it.
        std::filesystem::path entry_name(name);
        // The name is looked up in the folder that is open, not through its path, so a folder
        // renamed during the listing is still read correctly.
        auto status = status_at(dirfd(stream_->folder), entry_name, AT_SYMLINK_NOFOLLOW,
                                seam_path(folder_, entry_name));
        if (!status) {
            if (status.error().is_not_found()) {
                continue;  // removed since it was listed
            }
            return std::unexpected(status.error());
        }
        // Needed for entries of unknown type, and for names that were given to another kind of
        // file since they were read.
        if (status->type != FileType::regular) {
            continue;
        }
        return std::optional<ListedFile>(ListedFile{std::move(entry_name), *status});
    }
}

}  // namespace kestrane::platform
