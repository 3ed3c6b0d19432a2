/*
 * Overwrites parts of an existing file in place through an owned descriptor. Opening neither
 * creates nor truncates the file, writes go to explicit offsets, and sync is the separate step
 * that asks for the data to reach the disk. A write that fails midway leaves the bytes already
 * stored in the file.
 */
#include "platform/file_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/descriptor.hpp"
#include "platform/posix/system_call.hpp"

namespace kestrane::platform {

using faults::Op;
using posix::retry_interrupted;
using posix::through_seam;

// The descriptor is owned by the writer; moving the writer moves that ownership.
FileWriter::FileWriter(int descriptor, std::filesystem::path path)
    : descriptor_(descriptor), path_(std::move(path)) {}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
    // The inner exchange runs first, then the outer one stores its result here and hands the old
    // descriptor to closing. On a self-move with descriptor 7, the inner one leaves -1, the outer
    // one puts 7 back, and closing gets -1.
    posix::Descriptor closing(std::exchange(descriptor_, std::exchange(other.descriptor_, -1)));
    path_ = std::move(other.path_);
    return *this;
}

FileWriter::~FileWriter() {
    posix::Descriptor closing(descriptor_);
}

SysResult<FileWriter> FileWriter::open_existing(const std::filesystem::path& path) {
    // The system call would stop at the first NUL and open a shorter path than the one given.
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected(SysError{EINVAL});
    }
    const int descriptor = retry_interrupted([&] {
        return through_seam(Op::open_file, path,
                            [&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); });
    });
    if (descriptor < 0) {
        return std::unexpected(last_error());
    }
    return FileWriter(descriptor, path);
}

SysResult<void> FileWriter::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = retry_interrupted([&] {
            return through_seam(Op::write_file, path_, [&] {
                return ::pwrite(descriptor_, bytes.data(), bytes.size(),
                                static_cast<off_t>(offset));
            });
        });
        if (written < 0) {
            return std::unexpected(last_error());
        }
        // Without this test a write that takes nothing would repeat forever.
        if (written == 0) {
            return std::unexpected(SysError{EIO});
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        // Offset and span advance together: if 4 of 10 bytes at offset 100 are taken, the next
        // call writes 6 at 104.
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

SysResult<void> FileWriter::sync() {
    if (through_seam(Op::sync_file, path_, [&] { return ::fsync(descriptor_); }) != 0) {
        return std::unexpected(last_error());
    }
    return {};
}

}  // namespace kestrane::platform
