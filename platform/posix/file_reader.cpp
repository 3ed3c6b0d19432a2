/*
 * Reads a regular file at arbitrary offsets through a descriptor that the object owns and closes.
 * Opening refuses other file types, and the reads pass their own offset to the system, so they
 * neither use nor move a shared file position. The stored path serves the seam calls; the reads
 * themselves go through the descriptor.
 */
#include "platform/file_reader.hpp"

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

}  // namespace

FileReader::FileReader(int descriptor, std::filesystem::path path)
    : descriptor_(descriptor), path_(std::move(path)) {}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
FileReader::FileReader(FileReader&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileReader::~FileReader() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

SysResult<FileReader> FileReader::open(const std::filesystem::path& path) {
    // Non-blocking, so that a FIFO put in a photo's place opens at once and is refused below
    // instead of stalling the reader; on a regular file the flag changes nothing.
    const int descriptor = retry_interrupted([&] {
        return through_seam(Op::open_file, path, [&] {
            return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        });
    });
    if (descriptor < 0) {
        return std::unexpected(last_error());
    }
    // The reader takes the descriptor before the checks, so each early return below closes it
    // through the destructor.
    FileReader reader(descriptor, path);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::unexpected(last_error());
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(SysError{S_ISDIR(status.st_mode) ? EISDIR : EINVAL});
    }
    return reader;
}

SysResult<std::uint64_t> FileReader::size() const {
    struct stat status {};
    if (through_seam(Op::file_status, path_, [&] { return ::fstat(descriptor_, &status); }) != 0) {
        return std::unexpected(last_error());
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// Repeats pread until the span is full, since one call may deliver less than asked. A result
// shorter than the span means the end of the file: with 100 bytes in the file, offset 90 and room
// for 20, the first call gives 10, the next at offset 100 gives 0, and 10 is returned.
SysResult<std::size_t> FileReader::read_at(std::uint64_t offset,
                                           std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = retry_interrupted([&] {
            return through_seam(Op::read_file, path_, [&] {
                return ::pread(descriptor_, out.data() + done, out.size() - done,
                               static_cast<off_t>(offset + done));
            });
        });
        if (got < 0) {
            return std::unexpected(last_error());
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A short read and a system error both give false, and the span may then be partly overwritten.
bool FileReader::read_exactly(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const auto got = read_at(offset, out);
    return got && *got == out.size();
}

}  // namespace kestrane::platform
