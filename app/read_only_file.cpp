/*
 * Wraps a C stream so that opening, measuring and reading each run through through_seam, which
 * lets the fault seam replace the operation with an error. Failures come back as a SysError built
 * from errno by stream_error. The stream's position is shared state: size moves it and puts it
 * back to the start, while each read continues where the last one ended.
 */
#include "app/read_only_file.hpp"

#include <cerrno>
#include <optional>

#include "platform/fault_injection.hpp"

namespace kestrane {
namespace {

namespace faults = platform::faults;

// Runs `operation` between the seam's enter and leave for `call`; an injected errno replaces it.
template <class T, class Operation>
platform::SysResult<T> through_seam(const faults::Call& call, Operation operation) {
    // An injected error means `operation` never runs, yet leave is still called, so that enter and
    // leave stay paired.
    if (std::optional<int> injected = faults::enter(call)) {
        faults::leave(call);
        return std::unexpected(platform::SysError{*injected});
    }
    platform::SysResult<T> result = operation();
    faults::leave(call);
    return result;
}

// Falls back to EIO when the failed call set no errno. The callers zero errno first, or a stale
// value from earlier would be reported.
platform::SysError stream_error() {
    return platform::SysError{errno != 0 ? errno : EIO};
}

}  // namespace

platform::SysResult<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) {
    return through_seam<ReadOnlyFile>({faults::Op::open_file, path.native(), {}},
                                      [&]() -> platform::SysResult<ReadOnlyFile> {
                                          errno = 0;
                                          std::FILE* file = std::fopen(path.c_str(), "rb");
                                          if (file == nullptr) {
                                              return std::unexpected(stream_error());
                                          }
                                          // The callers read in large blocks: a stream buffer would
                                          // only add a copy.
                                          std::setvbuf(file, nullptr, _IONBF, 0);
                                          return ReadOnlyFile(path, file);
                                      });
}

platform::SysResult<std::uint64_t> ReadOnlyFile::size() {
    return through_seam<std::uint64_t>(
        {faults::Op::file_status, path_.native(), {}}, [&]() -> platform::SysResult<std::uint64_t> {
            errno = 0;
            if (std::fseek(file_.get(), 0, SEEK_END) != 0) {
                return std::unexpected(stream_error());
            }
            const long length = std::ftell(file_.get());
            // Back to the start, so the first read begins at byte 0.
            if (length < 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
                return std::unexpected(stream_error());
            }
            return static_cast<std::uint64_t>(length);
        });
}

platform::SysResult<std::size_t> ReadOnlyFile::read(std::span<std::uint8_t> buffer) {
    return through_seam<std::size_t>(
        {faults::Op::read_file, path_.native(), {}}, [&]() -> platform::SysResult<std::size_t> {
            errno = 0;
            const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file_.get());
            // A short count alone is no error, as it also marks the end: 10 bytes read through a
            // 4-byte buffer give 4, 4, 2, then 0.
            if (count < buffer.size() && std::ferror(file_.get()) != 0) {
                return std::unexpected(stream_error());
            }
            return count;
        });
}

}  // namespace kestrane
