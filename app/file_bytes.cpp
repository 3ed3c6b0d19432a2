#include "app/file_bytes.hpp"

#include <cerrno>

#include "platform/file_reader.hpp"

namespace kestrane {

platform::SysResult<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                               std::uint64_t max_bytes) {
    auto file = platform::FileReader::open(path);
    if (!file) {
        return std::unexpected(file.error());
    }
    auto length = file->size();
    if (!length) {
        return std::unexpected(length.error());
    }
    if (*length > max_bytes) {
        return std::unexpected(platform::SysError{EFBIG});
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*length));
    auto got = file->read_at(0, bytes);
    if (!got) {
        return std::unexpected(got.error());
    }
    // A file that shrank since its length was read is taken as it is now.
    bytes.resize(*got);
    return bytes;
}

}  // namespace kestrane
