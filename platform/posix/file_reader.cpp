#include "platform/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/fault_injection.hpp"

namespace kestrane::platform {

FileReader::FileReader(int descriptor, std::filesystem::path path)
    : descriptor_(descriptor), path_(std::move(path)) {}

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
    const faults::Call call{faults::Op::open_file, path.native(), {}};
    if (auto injected = faults::enter(call)) {
        faults::leave(call);
        return std::unexpected(SysError{*injected});
    }
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    const SysError error = last_error();
    faults::leave(call);
    if (descriptor < 0) {
        return std::unexpected(error);
    }
    return FileReader(descriptor, path);
}

SysResult<std::uint64_t> FileReader::size() const {
    const faults::Call call{faults::Op::file_status, path_.native(), {}};
    if (auto injected = faults::enter(call)) {
        faults::leave(call);
        return std::unexpected(SysError{*injected});
    }
    struct stat status {};
    const int result = ::fstat(descriptor_, &status);
    const SysError error = last_error();
    faults::leave(call);
    if (result != 0) {
        return std::unexpected(error);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

SysResult<std::size_t> FileReader::read_at(std::uint64_t offset,
                                           std::span<std::uint8_t> out) const {
    const faults::Call call{faults::Op::read_file, path_.native(), {}};
    if (auto injected = faults::enter(call)) {
        faults::leave(call);
        return std::unexpected(SysError{*injected});
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::pread(descriptor_, out.data() + done, out.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const SysError error = last_error();
            faults::leave(call);
            return std::unexpected(error);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    faults::leave(call);
    return done;
}

bool FileReader::read_exactly(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const auto got = read_at(offset, out);
    return got && *got == out.size();
}

}  // namespace kestrane::platform
