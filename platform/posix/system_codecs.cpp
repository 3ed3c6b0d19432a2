#include "platform/system_codecs.hpp"

#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <array>
#include <memory>
#include <string>

#include "platform/fault_injection.hpp"
#include "platform/file_reader.hpp"

namespace kestrane::platform {
namespace {

std::optional<ImageSize> positive(int width, int height) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

bool looks_like_heif(const std::filesystem::path& path) {
    std::array<std::uint8_t, 64> head{};
    const auto file = FileReader::open(path);
    if (!file) {
        return false;
    }
    const auto got = file->read_at(0, head);
    if (!got) {
        return false;
    }
    // Its boxes can be read even when no decoder for its pictures is installed.
    const heif_filetype_result verdict = heif_check_filetype(head.data(), static_cast<int>(*got));
    return verdict == heif_filetype_yes_supported || verdict == heif_filetype_yes_unsupported;
}

// libheif parses the boxes of the file; the primary image's handle carries its size with the
// file's own transforms applied.
std::optional<ImageSize> heif_image_size(const std::filesystem::path& path) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    if (!context ||
        heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* raw_handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) {
        return std::nullopt;
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        raw_handle, heif_image_handle_release);
    return positive(heif_image_handle_get_width(handle.get()),
                    heif_image_handle_get_height(handle.get()));
}

// LibRaw identifies the file and reads its size while opening it; unpacking would decode.
std::optional<ImageSize> raw_image_size(const std::filesystem::path& path) {
    std::unique_ptr<libraw_data_t, decltype(&libraw_close)> raw(libraw_init(0), libraw_close);
    if (!raw || libraw_open_file(raw.get(), path.c_str()) != LIBRAW_SUCCESS) {
        return std::nullopt;
    }
    return positive(raw->sizes.width, raw->sizes.height);
}

}  // namespace

std::optional<ImageSize> system_image_size(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) {
        return std::nullopt;  // the codecs would see the path cut short at its NUL byte
    }
    const faults::Call call{faults::Op::image_codec, path.native(), {}};
    if (faults::enter(call)) {
        faults::leave(call);
        return std::nullopt;
    }
    auto size = looks_like_heif(path) ? heif_image_size(path) : raw_image_size(path);
    faults::leave(call);
    return size;
}

}  // namespace kestrane::platform
