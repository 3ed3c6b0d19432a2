/*
 * Reads TIFF structures in either byte order, from memory or from a region of an open file. `open`
 * takes the byte order and the first IFD's offset from the eight header bytes, `read_ifd` turns a
 * table into entries, and `read_values` fetches the bytes an entry refers to. Offsets found in the
 * data are stored as they are and checked only when a later call uses them. Bounds are tested by
 * subtracting from a length already known to be large enough, so a huge offset cannot wrap around
 * and pass. A reader only refers to its source, which must outlive it.
 */
#include "app/tiff_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrane {
namespace {

constexpr std::uint64_t entry_size = 12;

}  // namespace

bool MemorySource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // With 10 bytes held, 2 bytes at offset 8 pass and 3 fail; offset 10 passes only for an empty
    // read.
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset) {
        return false;
    }
    if (out.empty()) {
        return true;  // an empty field's values: nothing to copy (and maybe no buffer at all)
    }
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return true;
}

bool FileRegionSource::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > length_ || out.size() > length_ - offset) {
        return false;
    }
    if (out.empty()) {
        return true;
    }
    const std::uint64_t absolute = start_ + offset;
    // The cached bytes serve a read only when they cover all of it: with 50 bytes cached from 100,
    // 30 bytes at 120 are copied, while 31 come entirely from the file. Each test keeps the
    // subtraction in the next one from wrapping.
    if (absolute >= cached_at_ && absolute - cached_at_ <= cached_.size() &&
        out.size() <= cached_.size() - (absolute - cached_at_)) {
        std::memcpy(out.data(), cached_.data() + (absolute - cached_at_), out.size());
        return true;
    }
    return file_.read_exactly(absolute, out);
}

std::uint16_t read_u16(const std::uint8_t* bytes, ByteOrder order) {
    return order == ByteOrder::little ? static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8))
                                      : static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t read_u32(const std::uint8_t* bytes, ByteOrder order) {
    // Widened to unsigned before shifting: a byte of 0x80 or more moved left by 24 as an `int`
    // would reach the sign bit.
    const std::uint32_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    return order == ByteOrder::little ? (b0 | (b1 << 8) | (b2 << 16) | (b3 << 24))
                                      : ((b0 << 24) | (b1 << 16) | (b2 << 8) | b3);
}

std::uint32_t tiff_type_size(std::uint16_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:  // BYTE, ASCII, SBYTE, UNDEFINED
            return 1;
        case 3:
        case 8:  // SHORT, SSHORT
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:  // LONG, SLONG, FLOAT, IFD
            return 4;
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18:  // rationals, DOUBLE, 64-bit
            return 8;
        default:
            // An unknown type gives its entry a value size of 0 whatever its count, so `read_ifd`
            // treats it as inline.
            return 0;
    }
}

std::uint32_t TiffEntry::first_inline_value(ByteOrder order) const {
    if (type != tiff_type::short_) {
        return raw_value;
    }
    // A SHORT of 6 is stored as 06 00 00 00 in little-endian order and read as 0x00000006, but as
    // 00 06 00 00 in big-endian order and read as 0x00060000, so there it sits in the upper half.
    return order == ByteOrder::little ? (raw_value & 0xFFFFU) : (raw_value >> 16);
}

bool is_tiff_family_header(std::span<const std::uint8_t> first_bytes) {
    if (first_bytes.size() < 4) {
        return false;
    }
    const auto is = [&](const char* pattern) {
        // Compares four bytes whatever they are; a string comparison would stop at the zero bytes
        // inside some patterns.
        return std::memcmp(first_bytes.data(), pattern, 4) == 0;
    };
    return is("II*\0") || is("MM\0*") || is("IIU\0") || is("IIRO") || is("IIRS");
}

std::optional<TiffReader> TiffReader::open(const ByteSource& source) {
    std::array<std::uint8_t, 8> header{};
    if (!source.read(0, header) || !is_tiff_family_header(header)) {
        return std::nullopt;
    }
    const ByteOrder order = header[0] == 'I' ? ByteOrder::little : ByteOrder::big;
    return TiffReader(source, order, read_u32(header.data() + 4, order));
}

std::optional<TiffIfd> TiffReader::read_ifd(std::uint64_t offset, std::uint32_t max_entries) const {
    std::array<std::uint8_t, 2> count_bytes{};
    if (!source_.read(offset, count_bytes)) {
        return std::nullopt;
    }
    const std::uint32_t count = std::min<std::uint32_t>(u16(count_bytes.data()), max_entries);
    // The table and the next offset after it, checked against the source before reading.
    const std::uint64_t table_size = count * entry_size + 4;
    // The count was just read at `offset`, so at least two bytes lie there and neither subtraction
    // wraps.
    if (source_.length() - offset - 2 < table_size) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> table(table_size);
    if (!source_.read(offset + 2, table)) {
        return std::nullopt;
    }
    TiffIfd ifd;
    ifd.entries.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::uint8_t* raw = table.data() + index * entry_size;
        TiffEntry entry;
        entry.tag = u16(raw);
        entry.type = u16(raw + 2);
        entry.count = u32(raw + 4);
        entry.raw_value = u32(raw + 8);
        entry.entry_offset = offset + 2 + index * entry_size;
        entry.value_size = std::uint64_t{entry.count} * tiff_type_size(entry.type);
        // Two SHORTs take 4 bytes and sit in the entry itself, 8 bytes after its tag; three take
        // 6, so the value field holds their offset instead.
        entry.value_offset = entry.value_size <= 4 ? entry.entry_offset + 8 : entry.raw_value;
        ifd.entries.push_back(entry);
    }
    ifd.next_ifd = u32(table.data() + count * entry_size);
    return ifd;
}

bool TiffReader::values_in_bounds(const TiffEntry& entry) const {
    return entry.value_offset <= source_.length() &&
           entry.value_size <= source_.length() - entry.value_offset;
}

std::optional<std::vector<std::uint8_t>> TiffReader::read_values(const TiffEntry& entry,
                                                                 std::uint64_t limit) const {
    // The size comes from the data's own count, so both checks must precede the allocation.
    if (!values_in_bounds(entry) || entry.value_size > limit) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> values(entry.value_size);
    if (!source_.read(entry.value_offset, values)) {
        return std::nullopt;
    }
    return values;
}

std::uint16_t TiffReader::u16(const std::uint8_t* bytes) const {
    return read_u16(bytes, order_);
}

std::uint32_t TiffReader::u32(const std::uint8_t* bytes) const {
    return read_u32(bytes, order_);
}

}  // namespace kestrane
