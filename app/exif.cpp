/*
 * Turns a TIFF structure into one flat list of fields, each marked with the directory it came
 * from. parse_exif reads the first directory, picks up the pointer to the Exif directory on the
 * way, then adds that one's fields to the same list. A directory that cannot be read fails the
 * whole parse instead of giving a partial list. Fields keep their raw bytes and byte order, and
 * are decoded only when integers() or strings() is called.
 */
#include "app/exif.hpp"

#include <algorithm>

namespace kestrane {
namespace {

// Values larger than this are checked for bounds but not kept: the fields read here are
// short, and a maker note or a colour profile would only cost memory.
constexpr std::uint64_t kept_value_limit = 4096;

// Appends entries in file order. On false, the fields added so far stay in `exif`, so the caller
// must discard it. `exif_ifd` is set at most once: the first usable pointer wins.
bool add_ifd_fields(const TiffReader& reader, std::uint64_t offset, IfdContext context, Exif& exif,
                    std::optional<std::uint32_t>& exif_ifd) {
    const std::optional<TiffIfd> ifd = reader.read_ifd(offset);
    if (!ifd) {
        return false;
    }
    for (const TiffEntry& entry : ifd->entries) {
        if (!reader.values_in_bounds(entry)) {
            return false;
        }
        ExifField field{entry.tag, context, entry.type, entry.count, reader.byte_order(), {}};
        if (entry.value_size <= kept_value_limit) {
            auto values = reader.read_values(entry, kept_value_limit);
            if (!values) {
                return false;
            }
            field.values = std::move(*values);
        }
        if (context == IfdContext::primary && entry.tag == exif_tag::exif_ifd && !exif_ifd) {
            // integers() answers only for BYTE, SHORT and LONG, so a pointer of type IFD has to
            // come from the entry's raw value.
            const std::vector<std::uint32_t> pointer =
                (entry.type == tiff_type::ifd) ? std::vector<std::uint32_t>{entry.raw_value}
                                               : field.integers();
            if (!pointer.empty()) {
                exif_ifd = pointer.front();
            }
        }
        exif.fields.push_back(std::move(field));
    }
    return true;
}

}  // namespace

std::vector<std::uint32_t> ExifField::integers() const {
    const std::uint32_t size = tiff_type_size(type);
    // The product is taken in 64 bits: 2^30 LONG values would wrap to 0 in 32 bits and pass the
    // check. A field whose large value was not kept has a count but no bytes, and so gives an
    // empty list.
    if ((type != tiff_type::byte && type != tiff_type::short_ && type != tiff_type::long_) ||
        values.size() < std::uint64_t{count} * size) {
        return {};
    }
    std::vector<std::uint32_t> result;
    result.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint8_t* value = values.data() + std::size_t{index} * size;
        result.push_back(size == 1   ? *value
                         : size == 2 ? read_u16(value, order)
                                     : read_u32(value, order));
    }
    return result;
}

std::vector<std::string> ExifField::strings() const {
    if (type != tiff_type::ascii) {
        return {};
    }
    std::vector<std::string> result;
    auto start = values.begin();
    while (start != values.end()) {
        const auto end = std::find(start, values.end(), std::uint8_t{0});
        result.emplace_back(start, end);
        // Stepping over the NUL keeps a final one from adding an empty string: "AB\0" gives one
        // string, while "A\0\0B" gives "A", "" and "B".
        start = (end == values.end()) ? end : end + 1;
    }
    return result;
}

const ExifField* Exif::find(std::uint16_t tag, IfdContext context) const {
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const ExifField& field) {
        return field.tag == tag && field.context == context;
    });
    // With duplicate tags the first one wins. The pointer aims into `fields` and is valid only
    // until that vector changes.
    return found == fields.end() ? nullptr : &*found;
}

std::optional<Exif> parse_exif(const ByteSource& source) {
    const std::optional<TiffReader> reader = TiffReader::open(source);
    if (!reader) {
        return std::nullopt;
    }
    Exif exif;
    std::optional<std::uint32_t> exif_ifd;
    if (!add_ifd_fields(*reader, reader->first_ifd(), IfdContext::primary, exif, exif_ifd)) {
        return std::nullopt;
    }
    if (exif_ifd) {
        // At most two directories are read, so this one comparison rules out every loop.
        if (*exif_ifd == reader->first_ifd()) {
            return std::nullopt;  // a loop back into IFD0
        }
        std::optional<std::uint32_t> nested;  // an Exif sub-IFD names no further sub-IFD
        if (!add_ifd_fields(*reader, *exif_ifd, IfdContext::exif, exif, nested)) {
            return std::nullopt;
        }
    }
    return exif;
}

}  // namespace kestrane
