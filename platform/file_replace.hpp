// Whole-file replacement that leaves either the old or the complete new content at the target,
// also across a crash: settings.json, cache files and turned photos are written this way.
// One FileReplacement belongs to the thread that uses it; distinct ones may run on any threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "platform/error.hpp"

namespace kestrane::platform {

struct ReplaceOptions {
    // The new file takes the permission bits of the file it replaces (when there is one);
    // otherwise it keeps the temporary file's private mode 0600.
    bool keep_target_permissions = true;
    // Flushes the new content before the move and the folder after it, so that the new content
    // survives a crash. Without it the replacement is still atomic for every reader, but a
    // crash may leave the target empty or short: only for files that are checked when read
    // and can be made again, such as cache files.
    bool durable = true;
};

// The new content of `target`, written to `temporary` (a path beside the target, on the same
// file system) and moved over the target by commit(). A temporary file left by a crash is
// removed first; the new one is created exclusively (never through a planted link), mode 0600.
// The temporary file is removed on every failure and when the replacement is dropped
// uncommitted.
class FileReplacement {
  public:
    [[nodiscard]] static SysResult<FileReplacement> begin(std::filesystem::path target,
                                                          std::filesystem::path temporary,
                                                          ReplaceOptions options = {});

    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&& other) noexcept;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Appends bytes to the new content. A failure abandons the replacement.
    SysResult<void> write(std::span<const std::byte> bytes);
    SysResult<void> write(std::string_view bytes);

    // Flushes the new content to the disk, moves it over the target and flushes the folder
    // (without the flushes when the replacement is not durable).
    // A failure before the move leaves the target as it was and removes the temporary file;
    // after the move the target holds the new content, and a failure to flush the folder is
    // still reported. The replacement is finished either way.
    SysResult<void> commit();

    // Drops the new content and removes the temporary file; the target is untouched.
    void abandon();

  private:
    FileReplacement(std::filesystem::path target, std::filesystem::path temporary,
                    ReplaceOptions options, int descriptor);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    ReplaceOptions options_;
    int descriptor_ = -1;  // -1 once finished
};

// Replaces the whole content of `target` by `bytes` through the temporary file `temporary`.
SysResult<void> replace_file_contents(const std::filesystem::path& target,
                                      const std::filesystem::path& temporary,
                                      std::string_view bytes, ReplaceOptions options = {});

}  // namespace kestrane::platform
