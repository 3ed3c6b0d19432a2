/*
 * Finds where a photo's EXIF data lies in the file, as a region that starts at its TIFF structure,
 * without parsing that structure. find_exif_block chooses a walker by the first 12 bytes of
 * content: a TIFF-family file is its own block, while the others are searched through JPEG
 * segments, PNG or WebP chunks, or HEIF boxes. The walkers hop from header to header and read
 * little of what lies between; only the HEIF meta box is loaded whole. Sizes found in the file are
 * measured against the bytes that are really there. Damage, a failed read and missing EXIF all
 * give the same empty answer.
 */
#include "app/exif_locator.hpp"

#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "app/tiff_reader.hpp"

namespace kestrane {
namespace {

// [SECTION] helpers

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes bytes, std::string_view text) {
    // The size test must come first: memcmp would otherwise read past the end of a short span.
    return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Big-endian. Nothing is checked here, so the caller must make sure that `bytes` holds `width`
// bytes. A width of 0 gives 0, which item_region relies on for fields that are absent.
std::uint64_t read_big(Bytes bytes, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) {
        value = (value << 8) | bytes[index];
    }
    return value;
}

// A region inside the file; none when it runs past the end.
std::optional<FileRegion> region_within(std::uint64_t offset, std::uint64_t length,
                                        std::uint64_t file_length) {
    // Written as a subtraction because offset + length could wrap; the first test keeps the
    // subtraction from going below zero. In a file of 100 bytes, offset 90 with length 10 passes
    // and length 11 does not.
    if (offset > file_length || length > file_length - offset || length == 0) {
        return std::nullopt;
    }
    return FileRegion{offset, length};
}

// Some writers put the JPEG APP1 signature before the TIFF structure of a PNG or WebP chunk.
std::optional<FileRegion> skip_exif_signature(const platform::FileReader& file, FileRegion region) {
    std::array<std::uint8_t, 6> head{};
    // The explicit length of 6 keeps the two NULs, which a plain literal would lose. A region that
    // is too short or cannot be read is returned unchanged.
    if (region.length >= head.size() && file.read_exactly(region.offset, head) &&
        starts_with(head, std::string_view("Exif\0\0", 6))) {
        region.offset += head.size();
        region.length -= head.size();
    }
    return region;
}

// [SECTION] PNG and WebP chunks

std::optional<FileRegion> find_png_exif(const platform::FileReader& file, std::uint64_t length) {
    // The first chunk follows the 8-byte PNG signature. Each chunk has 12 bytes around its data:
    // length, type and a closing checksum.
    std::uint64_t position = 8;
    std::array<std::uint8_t, 8> header{};
    while (position <= length && length - position >= 12 && file.read_exactly(position, header)) {
        const std::uint64_t size = read_big(header, 4);
        const Bytes type = Bytes(header).subspan(4);
        if (starts_with(type, "eXIf")) {
            const auto region = region_within(position + 8, size, length);
            return region ? skip_exif_signature(file, *region) : std::nullopt;
        }
        if (starts_with(type, "IEND")) {
            break;
        }
        // A chunk at 8 with 13 data bytes puts the next one at 33. The size has only 32 bits and
        // position is within the file, so the sum cannot wrap; one past the end stops the loop.
        position += 12 + size;
    }
    return std::nullopt;
}

std::optional<FileRegion> find_webp_exif(const platform::FileReader& file, std::uint64_t length) {
    // Chunks start after "RIFF", the RIFF size and "WEBP". That size is not consulted: the file's
    // length is the bound.
    std::uint64_t position = 12;
    std::array<std::uint8_t, 8> header{};
    while (position <= length && length - position >= 8 && file.read_exactly(position, header)) {
        const std::uint64_t size = read_u32(header.data() + 4, ByteOrder::little);
        if (starts_with(header, "EXIF")) {
            const auto region = region_within(position + 8, size, length);
            return region ? skip_exif_signature(file, *region) : std::nullopt;
        }
        // A chunk at 12 with 5 data bytes is followed by one at 12 + 8 + 5 + 1 = 26.
        position += 8 + size + (size & 1U);  // chunks are padded to an even size
    }
    return std::nullopt;
}

// [SECTION] HEIF boxes

// The meta box is read into memory; it holds only item descriptions, rarely a few KiB.
constexpr std::uint64_t meta_box_limit = 1 << 20;

// Offsets count from the start of the span given to box_at, not from the start of the file.
struct Box {
    std::uint64_t offset = 0;  // of its content
    std::uint64_t size = 0;    // of its content
    std::array<std::uint8_t, 4> type{};
};

// The box whose header starts at `position` of `bytes`, measured against their end.
std::optional<Box> box_at(Bytes bytes, std::uint64_t position) {
    if (position > bytes.size() || bytes.size() - position < 8) {
        return std::nullopt;
    }
    const Bytes header = bytes.subspan(position);
    std::uint64_t size = read_big(header, 4);
    std::uint64_t header_size = 8;
    // A size of 1 means that the real size follows the type as 64 bits; 0 means that the box runs
    // to the end of `bytes`.
    if (size == 1) {
        if (header.size() < 16) {
            return std::nullopt;
        }
        size = read_big(header.subspan(8), 8);
        header_size = 16;
    } else if (size == 0) {
        size = header.size();
    }
    // The size includes the header, so refusing smaller ones also guarantees that a walk moves on
    // by at least 8 bytes per box and ends.
    if (size < header_size || size > header.size()) {
        return std::nullopt;
    }
    Box box{position + header_size, size - header_size, {}};
    std::memcpy(box.type.data(), header.data() + 4, 4);
    return box;
}

// Children of a box held in memory, looked up by type.
std::optional<Box> child_box(Bytes bytes, const Box& parent, std::uint64_t skip,
                             std::string_view type) {
    // Cutting the view at the parent's end stops a child from reaching into the parent's
    // neighbours, and makes a child of size 0 end with its parent. `skip` steps over fields of the
    // parent that precede its children.
    const Bytes content = bytes.subspan(0, parent.offset + parent.size);
    for (std::uint64_t position = parent.offset + skip;;) {
        const auto box = box_at(content, position);
        if (!box) {
            return std::nullopt;
        }
        if (starts_with(box->type, type)) {
            return box;
        }
        position = box->offset + box->size;
    }
}

// A cursor over a box's content that fails, rather than reads past its end.
class BoxCursor {
  public:
    BoxCursor(Bytes bytes, const Box& box) : bytes_(bytes.subspan(box.offset, box.size)) {}
    std::optional<std::uint64_t> take(std::size_t width) {
        // position_ never passes the end, so the subtraction cannot wrap. A failed take leaves the
        // cursor where it was, and a narrower one may still succeed after it, so one good result
        // does not prove the earlier ones.
        if (width > bytes_.size() - position_) {
            return std::nullopt;
        }
        const std::uint64_t value = read_big(bytes_.subspan(position_), width);
        position_ += width;
        return value;
    }
    bool skip(std::uint64_t count) {
        if (count > bytes_.size() - position_) {
            return false;
        }
        position_ += static_cast<std::size_t>(count);
        return true;
    }
    [[nodiscard]] std::uint64_t position() const { return position_; }

  private:
    Bytes bytes_;
    std::size_t position_ = 0;
};

// The id of the first item of type "Exif" listed in the iinf box.
std::optional<std::uint32_t> exif_item_id(Bytes meta, const Box& iinf) {
    BoxCursor cursor(meta, iinf);
    const auto version = cursor.take(1);
    // Steps over the flags and the entry count, which is 2 bytes wide in version 0 and 4
    // otherwise. The count is not used: the walk below ends where the box does.
    if (!version || !cursor.take(3) || !cursor.take(*version == 0 ? 2 : 4)) {
        return std::nullopt;
    }
    for (std::uint64_t position = iinf.offset + cursor.position();;) {
        const auto infe = box_at(meta.subspan(0, iinf.offset + iinf.size), position);
        if (!infe) {
            return std::nullopt;
        }
        // Advanced before the checks, so that each `continue` below goes on to the next box.
        position = infe->offset + infe->size;
        if (!starts_with(infe->type, "infe")) {
            continue;
        }
        BoxCursor entry(meta, *infe);
        const auto entry_version = entry.take(1);
        // Entries before version 2 carry no four-character item type to compare. Version 2 has a
        // 16-bit id, later ones a 32-bit id.
        if (!entry_version || *entry_version < 2 || !entry.take(3)) {
            continue;
        }
        const auto id = entry.take(*entry_version == 2 ? 2 : 4);
        const auto protection = entry.take(2);
        const auto type = entry.take(4);
        if (id && protection && type && *type == 0x45786966) {  // "Exif"
            return static_cast<std::uint32_t>(*id);
        }
    }
}

// The file region of an item stored in the file itself (construction method 0, one extent).
std::optional<FileRegion> item_region(Bytes meta, const Box& iloc, std::uint32_t item,
                                      std::uint64_t file_length) {
    BoxCursor cursor(meta, iloc);
    const auto version = cursor.take(1);
    cursor.take(3);
    const auto sizes = cursor.take(1);
    const auto more_sizes = cursor.take(1);
    // Both size bytes are taken one byte at a time, so if the second is there the first is too,
    // and testing `more_sizes` covers both.
    if (!version || !more_sizes || *version > 2) {
        return std::nullopt;
    }
    // Each half byte is a field width in bytes: 0x44 means 4-byte offsets and 4-byte lengths. A
    // width of 0 makes take() return 0 without moving.
    const std::size_t offset_size = *sizes >> 4, length_size = *sizes & 15;
    const std::size_t base_size = *more_sizes >> 4;
    const std::size_t index_size = *version == 0 ? 0 : (*more_sizes & 15);
    const auto count = cursor.take(*version < 2 ? 2 : 4);
    for (std::uint64_t index = 0; count && index < *count; ++index) {
        const auto id = cursor.take(*version < 2 ? 2 : 4);
        // Version 0 has no construction method field, and its items lie in the file, which is what
        // method 0 means.
        const auto method = *version == 0 ? std::optional<std::uint64_t>(0) : cursor.take(2);
        const auto reference = cursor.take(2);
        const auto base = cursor.take(base_size);
        const auto extents = cursor.take(2);
        if (!id || !method || !reference || !base || !extents) {
            return std::nullopt;
        }
        // Other items must still be stepped over exactly, or the next id would be read from the
        // wrong place. At most 65535 extents of 45 bytes each cannot overflow the product.
        if (*id != item) {
            // Skipped in one step: extents of zero-width fields would take no bytes at all.
            if (!cursor.skip(*extents * (index_size + offset_size + length_size))) {
                return std::nullopt;
            }
            continue;
        }
        // Data split over several extents, held inside the meta box or kept in another file cannot
        // be given as one region of this file.
        if (*extents != 1 || (*method & 15) != 0 || *reference != 0 || !cursor.skip(index_size)) {
            return std::nullopt;
        }
        const auto offset = cursor.take(offset_size);
        const auto length = cursor.take(length_size);
        if (!offset || !length || *offset > UINT64_MAX - *base) {
            return std::nullopt;
        }
        // Base 1000 and offset 24 give 1024, counted from the start of the file. A start past the
        // end is refused by region_within, and the min() below keeps the subtraction from wrapping
        // before that.
        const std::uint64_t start = *base + *offset;
        // A length of 0 stands for the rest of the file.
        const std::uint64_t size =
            *length == 0 ? file_length - std::min(start, file_length) : *length;
        return region_within(start, size, file_length);
    }
    return std::nullopt;
}

// The Exif item's TIFF structure, from the meta box held in `meta`.
std::optional<FileRegion> exif_of_meta(const platform::FileReader& file, Bytes meta,
                                       std::uint64_t length) {
    const auto meta_box = box_at(meta, 0);
    if (!meta_box) {
        return std::nullopt;
    }
    // The 4 skipped bytes are the meta box's own version and flags, which come before its
    // children.
    const auto iinf = child_box(meta, *meta_box, 4, "iinf");
    const auto iloc = child_box(meta, *meta_box, 4, "iloc");
    const auto item = iinf ? exif_item_id(meta, *iinf) : std::nullopt;
    if (!iloc || !item) {
        return std::nullopt;
    }
    const auto region = item_region(meta, *iloc, *item, length);
    // The item begins with the offset of the TIFF header, counted after those 4 bytes.
    std::array<std::uint8_t, 4> skip{};
    if (!region || region->length < 4 || !file.read_exactly(region->offset, skip)) {
        return std::nullopt;
    }
    // A stored offset of 6, leaving room for an "Exif\0\0" signature, puts the TIFF header at byte
    // 10 of the item. An offset that leaves no byte after it is refused below.
    const std::uint64_t tiff_start = 4 + read_big(skip, 4);
    if (tiff_start >= region->length) {
        return std::nullopt;
    }
    return FileRegion{region->offset + tiff_start, region->length - tiff_start};
}

std::optional<FileRegion> find_heif_exif(const platform::FileReader& file, std::uint64_t length) {
    std::array<std::uint8_t, 16> header{};
    for (std::uint64_t position = 0; position < length;) {
        const auto got = file.read_at(position, header);
        if (!got) {
            return std::nullopt;
        }
        // Only the header is in memory: measure the box against the rest of the file.
        std::uint64_t size = *got >= 8 ? read_big(header, 4) : 0;
        // Near the end of the file the read may return fewer than 16 bytes, which is enough for a
        // plain box. With fewer than 8, size stays 0 and the check below ends the search.
        std::uint64_t header_size = 8;
        if (size == 1 && *got == header.size()) {
            size = read_big(Bytes(header).subspan(8), 8);
            header_size = 16;
        } else if (size == 0 && *got >= 8) {
            size = length - position;
        }
        // Also keeps the walk going forward and inside the file: position grows by at least 8 and
        // never passes length.
        if (size < header_size || size > length - position) {
            return std::nullopt;
        }
        if (starts_with(Bytes(header).subspan(4), "meta")) {
            // The size comes from the file, so it is limited before memory is allocated for it.
            if (size > meta_box_limit) {
                return std::nullopt;
            }
            std::vector<std::uint8_t> meta(size);
            if (!file.read_exactly(position, meta)) {
                return std::nullopt;
            }
            // `meta` starts with the box's own header, which exif_of_meta reads again at offset 0.
            return exif_of_meta(file, meta, length);
        }
        position += size;
    }
    return std::nullopt;
}

}  // namespace

// [SECTION] JPEG segments and the dispatch by content

std::optional<FileRegion> find_jpeg_exif_block(const platform::FileReader& file,
                                               std::uint64_t length) {
    std::array<std::uint8_t, 2> start{};
    // 13 bytes is the least that holds the start marker, a segment's marker and size, the
    // signature and one byte of data.
    if (length < 13 || !file.read_exactly(0, start) || start[0] != 0xFF || start[1] != 0xD8) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 4> marker{};
    std::array<std::uint8_t, 6> signature{};
    for (std::uint64_t position = 2; position + 10 < length;) {
        // 0xD9 ends the image and 0xDA starts the compressed data, so no segment headers can be
        // followed beyond either.
        if (!file.read_exactly(position, marker) || marker[0] != 0xFF || marker[1] == 0xD9 ||
            marker[1] == 0xDA) {
            return std::nullopt;
        }
        // The size counts its own 2 bytes but not the 2 of the marker. For a segment at 2 with
        // size 100, the TIFF structure starts at 12 and has 100 - 8 = 92 bytes, cut short if the
        // file ends sooner; the next segment is at 104.
        const std::uint64_t size = read_big(Bytes(marker).subspan(2), 2);
        if (marker[1] == 0xE1 && size >= 8) {
            if (!file.read_exactly(position + 4, signature)) {
                return std::nullopt;
            }
            // APP1 segments also carry other data, such as XMP, so one without this signature is
            // passed over and the search goes on.
            if (starts_with(signature, std::string_view("Exif\0\0", 6))) {
                return FileRegion{position + 10, std::min(length - position - 10, size - 8)};
            }
        }
        position += size + 2;
    }
    return std::nullopt;
}

std::optional<FileRegion> find_exif_block(const platform::FileReader& file, std::uint64_t length) {
    std::array<std::uint8_t, 12> head{};
    const auto got = file.read_at(0, head);
    if (!got) {
        return std::nullopt;
    }
    // Cut to the bytes really read, so that the zeros left in `head` by a short file are not taken
    // for content.
    const Bytes first = Bytes(head).subspan(0, *got);
    if (is_tiff_family_header(first)) {
        return region_within(0, length, length);
    }
    if (starts_with(first, "\xFF\xD8")) {
        return find_jpeg_exif_block(file, length);
    }
    if (starts_with(first, "\x89PNG\r\n\x1A\n")) {
        return find_png_exif(file, length);
    }
    if (starts_with(first, "RIFF") && first.size() == 12 && starts_with(first.subspan(8), "WEBP")) {
        return find_webp_exif(file, length);
    }
    // A HEIF file opens with a box, so its type comes after the 4-byte size.
    if (first.size() >= 8 && starts_with(first.subspan(4), "ftyp")) {
        return find_heif_exif(file, length);
    }
    return std::nullopt;
}

}  // namespace kestrane
