#include "app/exif_orientation.hpp"

#include "app/exif.hpp"
#include "app/tiff_reader.hpp"

namespace kestrane {
namespace {

constexpr std::uint64_t entry_size = 12;
constexpr std::uint64_t largest_offset = 0xFFFFFFFF;

// Value -> steps, by index: value 0 stands for every value outside 1 to 8.
constexpr std::array<OrientationSteps, 9> steps_of_value = {{
    {0, false},  // others
    {0, false},  // 1
    {0, true},   // 2
    {2, false},  // 3
    {2, true},   // 4
    {3, true},   // 5
    {1, false},  // 6
    {1, true},   // 7
    {3, false},  // 8
}};

std::uint16_t value_of_steps(OrientationSteps steps) {
    for (std::uint16_t value = 1; value <= 8; ++value) {
        const OrientationSteps candidate = steps_of_value[value];
        if (candidate.quarter_turns == steps.quarter_turns &&
            candidate.mirrored == steps.mirrored) {
            return value;
        }
    }
    return 1;
}

// IFD0 of TIFF data, located and bounds-checked (its next-IFD offset included) by the shared
// TIFF walk; every offset is 64-bit so that no sum wraps.
struct Ifd0 {
    std::span<const std::uint8_t> data;
    bool big_endian = false;
    std::uint64_t offset = 0;  // of the entry count
    TiffIfd ifd;

    [[nodiscard]] std::uint64_t count() const { return ifd.entries.size(); }
    [[nodiscard]] std::uint64_t entry(std::uint64_t index) const {
        return offset + 2 + entry_size * index;
    }
    [[nodiscard]] std::uint64_t end() const { return entry(count()) + 4; }  // after next-IFD
};

std::expected<Ifd0, std::string> read_ifd0(std::span<const std::uint8_t> data) {
    const MemorySource source(data);
    const std::optional<TiffReader> reader = TiffReader::open(source);
    if (!reader) {
        return std::unexpected(unreadable_exif_text);
    }
    std::optional<TiffIfd> ifd = reader->read_ifd(reader->first_ifd());
    if (!ifd) {
        return std::unexpected(unreadable_exif_text);
    }
    return Ifd0{data, reader->byte_order() == ByteOrder::big, reader->first_ifd(), std::move(*ifd)};
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value, bool big_endian) {
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const auto low = static_cast<std::uint8_t>(value);
    out.push_back(big_endian ? high : low);
    out.push_back(big_endian ? low : high);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value, bool big_endian) {
    put_u16(out, static_cast<std::uint16_t>(big_endian ? value >> 16 : value), big_endian);
    put_u16(out, static_cast<std::uint16_t>(big_endian ? value : value >> 16), big_endian);
}

// IFD0 again with an Orientation entry, placed after the end of the data.
std::expected<OrientationEdit, std::string> new_ifd0(const Ifd0& ifd, std::uint16_t value) {
    // The entry count is 16 bits: an IFD0 that is full has no room for one more entry.
    if (ifd.count() == 0xFFFF) {
        return std::unexpected(exif_too_large_text);
    }
    const std::uint64_t length = ifd.data.size();
    const std::uint64_t pad = length % 2;
    const std::uint64_t start = length + pad;
    const std::uint64_t size = 2 + entry_size * (ifd.count() + 1) + 4;
    // Offsets are 32 bits: the whole new IFD0 must lie within the first 4 GiB.
    if (start + size > largest_offset) {
        return std::unexpected(exif_too_large_text);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(4 + pad + size);
    put_u32(bytes, static_cast<std::uint32_t>(start), ifd.big_endian);
    if (pad == 1) {
        bytes.push_back(0);
    }
    put_u16(bytes, static_cast<std::uint16_t>(ifd.count() + 1), ifd.big_endian);
    // The new entry goes before the first greater tag, so a sorted IFD0 stays sorted and an
    // unsorted one is not reordered.
    std::uint64_t insert_before = ifd.count();
    for (std::uint64_t i = 0; i < ifd.count(); ++i) {
        if (ifd.ifd.entries[i].tag > exif_tag::orientation) {
            insert_before = i;
            break;
        }
    }
    const auto copy = [&](std::uint64_t from, std::uint64_t to) {
        bytes.insert(bytes.end(), ifd.data.begin() + static_cast<std::ptrdiff_t>(from),
                     ifd.data.begin() + static_cast<std::ptrdiff_t>(to));
    };
    copy(ifd.entry(0), ifd.entry(insert_before));
    put_u16(bytes, exif_tag::orientation, ifd.big_endian);
    put_u16(bytes, tiff_type::short_, ifd.big_endian);
    put_u32(bytes, 1, ifd.big_endian);
    put_u16(bytes, value, ifd.big_endian);
    put_u16(bytes, 0, ifd.big_endian);
    copy(ifd.entry(insert_before), ifd.end());  // the rest, and the old next-IFD offset
    return OrientationEdit{OrientationEdit::NewIfd{std::move(bytes)}};
}

}  // namespace

OrientationSteps orientation_steps(std::uint16_t value) {
    return steps_of_value[value <= 8 ? value : 0];
}

std::uint16_t turn_orientation(std::uint16_t value, bool right) {
    OrientationSteps steps = orientation_steps(value);
    steps.quarter_turns = (steps.quarter_turns + (right ? 1 : 3)) % 4;
    return value_of_steps(steps);
}

std::array<std::uint8_t, 2> OrientationField::encode(std::uint16_t new_value) const {
    const auto high = static_cast<std::uint8_t>(new_value >> 8);
    const auto low = static_cast<std::uint8_t>(new_value);
    return big_endian ? std::array{high, low} : std::array{low, high};
}

std::expected<std::optional<OrientationField>, std::string> find_orientation(
    std::span<const std::uint8_t> tiff) {
    const auto ifd = read_ifd0(tiff);
    if (!ifd) {
        return std::unexpected(ifd.error());
    }
    for (const TiffEntry& entry : ifd->ifd.entries) {
        if (entry.tag != exif_tag::orientation) {
            continue;
        }
        if (entry.type != tiff_type::short_) {
            return std::unexpected(unreadable_exif_text);
        }
        // One or two SHORTs sit in the value field itself; more would be stored elsewhere and
        // the value field would hold their offset.
        if (entry.count != 1 && entry.count != 2) {
            return std::unexpected(orientation_not_inline_text);
        }
        const ByteOrder order = ifd->big_endian ? ByteOrder::big : ByteOrder::little;
        return OrientationField{entry.entry_offset + 8,
                                static_cast<std::uint16_t>(entry.first_inline_value(order)),
                                ifd->big_endian};
    }
    return std::nullopt;
}

std::expected<OrientationEdit, std::string> edit_exif_orientation(
    std::span<const std::uint8_t> tiff, bool right) {
    const auto field = find_orientation(tiff);
    if (!field) {
        return std::unexpected(field.error());
    }
    if (*field) {
        const std::uint16_t value = turn_orientation((*field)->value, right);
        return OrientationEdit{OrientationEdit::InPlace{(*field)->offset, (*field)->encode(value)}};
    }
    return new_ifd0(read_ifd0(tiff).value(), turn_orientation(1, right));
}

}  // namespace kestrane
