// The TIFF structure walk shared by the EXIF reader, the embedded-preview finder and the
// orientation editor: the header, the entries of one IFD with where each lies, and their
// values, all read by offset from a byte source and checked against its length first.
// Any thread; a reader holds no state beyond the header it read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_reader.hpp"

namespace kestrane {

// A stretch of bytes read by offset: a buffer in memory or a region of an open file.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::uint64_t length() const = 0;
    // Fills `out` from `offset`; false when the bytes end first or the read fails.
    [[nodiscard]] virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

// Bytes held in memory; the caller keeps them alive.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] std::uint64_t length() const override { return bytes_.size(); }
    [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  private:
    std::span<const std::uint8_t> bytes_;
};

// `length` bytes of an open file from `start`. Reads that fall inside `cached`, bytes of the
// file from offset `cached_at` already in memory, are served from there.
class FileRegionSource final : public ByteSource {
  public:
    FileRegionSource(const platform::FileReader& file, std::uint64_t start, std::uint64_t length,
                     std::span<const std::uint8_t> cached = {}, std::uint64_t cached_at = 0)
        : file_(file), start_(start), length_(length), cached_(cached), cached_at_(cached_at) {}
    [[nodiscard]] std::uint64_t length() const override { return length_; }
    [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  private:
    const platform::FileReader& file_;
    std::uint64_t start_;
    std::uint64_t length_;
    std::span<const std::uint8_t> cached_;
    std::uint64_t cached_at_;
};

enum class ByteOrder : std::uint8_t { little, big };

// Field types by their TIFF numbers.
namespace tiff_type {
inline constexpr std::uint16_t byte = 1;
inline constexpr std::uint16_t ascii = 2;
inline constexpr std::uint16_t short_ = 3;
inline constexpr std::uint16_t long_ = 4;
inline constexpr std::uint16_t undefined = 7;
inline constexpr std::uint16_t ifd = 13;
}  // namespace tiff_type

// Bytes per value of a field type; 0 for a type this reader does not know.
[[nodiscard]] std::uint32_t tiff_type_size(std::uint16_t type);

// One IFD entry and where it lies, offsets counted from the start of the TIFF structure.
struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t raw_value = 0;     // the entry's 4-byte value field as a number
    std::uint64_t entry_offset = 0;  // the entry's first byte (its tag)
    std::uint64_t value_offset = 0;  // the values: inside the entry when they fit in 4 bytes
    std::uint64_t value_size = 0;    // count × type size, in 64-bit arithmetic

    // The first value of a SHORT entry sits in the value field's first two bytes.
    [[nodiscard]] std::uint32_t first_inline_value(ByteOrder order) const;
};

struct TiffIfd {
    std::vector<TiffEntry> entries;
    std::uint32_t next_ifd = 0;  // 0 ends the chain
};

class TiffReader {
  public:
    // Reads the header ("II" or "MM", the magic, the offset of IFD0). Besides the magic 42
    // in either byte order it takes the little-endian variants "IIRO", "IIRS" and "IIU".
    [[nodiscard]] static std::optional<TiffReader> open(const ByteSource& source);

    [[nodiscard]] ByteOrder byte_order() const { return order_; }
    [[nodiscard]] std::uint32_t first_ifd() const { return first_ifd_; }
    [[nodiscard]] const ByteSource& source() const { return source_; }

    // The IFD at `offset`: its first `max_entries` entries and the next IFD's offset. None
    // when the entry table or the next offset lies past the end of the source.
    [[nodiscard]] std::optional<TiffIfd> read_ifd(std::uint64_t offset,
                                                  std::uint32_t max_entries = 0xFFFF) const;

    [[nodiscard]] bool values_in_bounds(const TiffEntry& entry) const;
    // The entry's value bytes; none when they lie past the end or exceed `limit`.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> read_values(const TiffEntry& entry,
                                                                       std::uint64_t limit) const;

    [[nodiscard]] std::uint16_t u16(const std::uint8_t* bytes) const;
    [[nodiscard]] std::uint32_t u32(const std::uint8_t* bytes) const;

  private:
    TiffReader(const ByteSource& source, ByteOrder order, std::uint32_t first_ifd)
        : source_(source), order_(order), first_ifd_(first_ifd) {}
    const ByteSource& source_;
    ByteOrder order_;
    std::uint32_t first_ifd_;
};

// True for the first four bytes of a TIFF-family file: "II*\0", "MM\0*", "IIU\0", "IIRO",
// "IIRS".
[[nodiscard]] bool is_tiff_family_header(std::span<const std::uint8_t> first_bytes);

[[nodiscard]] std::uint16_t read_u16(const std::uint8_t* bytes, ByteOrder order);
[[nodiscard]] std::uint32_t read_u32(const std::uint8_t* bytes, ByteOrder order);

}  // namespace kestrane
