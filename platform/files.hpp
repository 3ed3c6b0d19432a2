// Files and folders: metadata, listings, folder handles and the move that never replaces.
//
// Any thread; a `FolderHandle` or `FolderListing` belongs to the thread that uses it. Every
// operation passes through the fault seam (platform/fault_injection.hpp). A path holding a NUL
// byte can name no file: every operation refuses it with EINVAL before the system sees it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/error.hpp"

namespace kestrane::platform {

// A file time in full nanoseconds since 1970-01-01 UTC.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0 to 999,999,999

    friend bool operator==(const FileTime&, const FileTime&) = default;

    // Whole seconds since 1970, 0 for a time before 1970.
    [[nodiscard]] std::int64_t whole_seconds_since_1970() const {
        return seconds < 0 ? 0 : seconds;
    }
};

enum class FileType : std::uint8_t { regular, directory, symbolic_link, other };

// Which file a name stands for: equal identities are one file, whatever its names.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileStatus {
    FileType type = FileType::other;
    std::uint64_t size = 0;
    FileTime modified;
    FileTime changed;  // status change
    FileIdentity identity;
};

// Metadata of the file a path names: `file_status` follows symbolic links, `link_status`
// describes a link itself.
[[nodiscard]] SysResult<FileStatus> file_status(const std::filesystem::path& path);
[[nodiscard]] SysResult<FileStatus> link_status(const std::filesystem::path& path);

// The absolute path of an existing file or folder with every link on the way resolved.
[[nodiscard]] SysResult<std::filesystem::path> final_path(const std::filesystem::path& path);

// True when the volume holding `path` is mounted read-only; an error when it cannot be told.
[[nodiscard]] SysResult<bool> is_read_only_volume(const std::filesystem::path& path);

// Removes an empty folder (a link or a folder with anything in it is refused).
SysResult<void> remove_folder(const std::filesystem::path& path);

// Removes one name of a file (a link itself, never what it points to). Only the program's own
// files are removed this way: sorting never deletes a photo.
SysResult<void> remove_file(const std::filesystem::path& path);

// Sets a file's last-write time, leaving its access time alone; follows links.
SysResult<void> set_modified_time(const std::filesystem::path& path, FileTime modified);

// An opened folder. Names given to its methods are single components inside it, resolved
// against the folder opened and not against whatever its path names later, so the folder
// cannot be swapped between a check and the operation that relies on it.
class FolderHandle {
  public:
    enum class Links : std::uint8_t { follow, refuse };

    // Opens a folder; with `Links::refuse` a path whose last component is a link fails (ELOOP).
    [[nodiscard]] static SysResult<FolderHandle> open(const std::filesystem::path& path,
                                                      Links links = Links::follow);

    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Metadata of an entry, not following a link.
    [[nodiscard]] SysResult<FileStatus> entry_status(const std::filesystem::path& name) const;

    // Creates the folder `name` here (EEXIST when the name is taken by anything, links too).
    SysResult<void> make_folder(const std::filesystem::path& name) const;

    // Opens the folder `name` inside this one; a link there is refused (ELOOP or ENOTDIR).
    [[nodiscard]] SysResult<FolderHandle> open_folder(const std::filesystem::path& name) const;

    // Moves the entry `name` to `target_name` in `target_folder` and never replaces a file
    // there (EEXIST). Where the file system cannot refuse a replacement in one step, the file
    // is linked to the new name and its old name is then removed; when that removal fails, the
    // new name is removed again and the removal's error is reported.
    SysResult<void> move_no_replace(const std::filesystem::path& name,
                                    const FolderHandle& target_folder,
                                    const std::filesystem::path& target_name) const;

  private:
    FolderHandle(int descriptor, std::filesystem::path path)
        : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_ = -1;
    std::filesystem::path path_;
};

// Moves `from` to `to` through handles on their parent folders, which must not be links
// themselves; never replaces `to`.
SysResult<void> move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// One regular file found by a listing.
struct ListedFile {
    std::filesystem::path name;  // the entry's name as the folder holds it
    FileStatus status;           // not following links
};

// The regular files of a folder, one at a time; links, folders, FIFOs, sockets and devices are
// skipped without being opened, and so is an entry removed between its listing and its stat.
class FolderListing {
  public:
    [[nodiscard]] static SysResult<FolderListing> open(const std::filesystem::path& folder);

    FolderListing(FolderListing&& other) noexcept;
    FolderListing& operator=(FolderListing&& other) noexcept;
    ~FolderListing();

    // The next regular file, none at the end, or the error that stopped the listing.
    [[nodiscard]] SysResult<std::optional<ListedFile>> next();

  private:
    struct Stream;
    FolderListing(std::unique_ptr<Stream> stream, std::filesystem::path folder);

    std::unique_ptr<Stream> stream_;
    std::filesystem::path folder_;
};

}  // namespace kestrane::platform
