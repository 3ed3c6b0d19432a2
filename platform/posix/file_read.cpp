/*
 * Reads a whole regular file into a string, with an optional upper limit on its size. The file is
 * opened once, then checked and read through that one descriptor, so the object that passed the
 * type test is the one whose bytes are returned, even if the path is replaced meanwhile. The limit
 * is applied to the reported size before reading and again to the bytes collected after each read.
 */
#include "platform/file_read.hpp"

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

// Closes a descriptor when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0) {
            ::close(value_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return value_; }

  private:
    int value_;
};

SysResult<void> check_regular_file(const std::filesystem::path& path, int descriptor,
                                   std::optional<std::size_t> max_bytes) {
    struct stat status {};
    if (through_seam(Op::file_status, path, [&] { return ::fstat(descriptor, &status); }) != 0) {
        return std::unexpected(last_error());
    }
    if (S_ISDIR(status.st_mode)) {
        return std::unexpected(SysError{EISDIR});
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(SysError{EINVAL});
    }
    // A size equal to the limit passes: with a limit of 10, a file of 10 bytes is read and one of
    // 11 gives EFBIG before any byte is read.
    if (max_bytes && static_cast<std::size_t>(status.st_size) > *max_bytes) {
        return std::unexpected(SysError{EFBIG});
    }
    return {};
}

}  // namespace

SysResult<std::string> read_file_contents(const std::filesystem::path& path,
                                          std::optional<std::size_t> max_bytes) {
    // Non-blocking, so that opening a FIFO returns at once and the type test can refuse it.
    const Descriptor file(retry_interrupted([&] {
        return through_seam(Op::open_file, path, [&] {
            return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        });
    }));
    if (file.get() < 0) {
        return std::unexpected(last_error());
    }
    if (auto checked = check_regular_file(path, file.get(), max_bytes); !checked) {
        return std::unexpected(checked.error());
    }
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = retry_interrupted([&] {
            return through_seam(Op::read_file, path,
                                [&] { return ::read(file.get(), buffer, sizeof buffer); });
        });
        if (count < 0) {
            // The error is captured while the return value is built, before the destructor of file
            // calls close, which could change errno.
            return std::unexpected(last_error());
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        // Tested after the append, so the string can pass the limit by at most one buffer, 65536
        // bytes.
        if (max_bytes && content.size() > *max_bytes) {
            return std::unexpected(SysError{EFBIG});  // the file grew while it was read
        }
    }
}

}  // namespace kestrane::platform
