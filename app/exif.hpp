// A parsed EXIF block: the fields of the primary image (IFD0 and its Exif sub-IFD), looked
// up by tag. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/tiff_reader.hpp"

namespace kestrane {

enum class IfdContext : std::uint8_t { primary, exif };

namespace exif_tag {
inline constexpr std::uint16_t orientation = 0x0112;
inline constexpr std::uint16_t date_time = 0x0132;
inline constexpr std::uint16_t exif_ifd = 0x8769;
inline constexpr std::uint16_t date_time_original = 0x9003;
}  // namespace exif_tag

struct ExifField {
    std::uint16_t tag = 0;
    IfdContext context = IfdContext::primary;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    ByteOrder order = ByteOrder::little;
    // The value bytes; left empty for a field too large to keep (it still exists).
    std::vector<std::uint8_t> values;

    // The values of a BYTE, SHORT or LONG field; empty for any other type.
    [[nodiscard]] std::vector<std::uint32_t> integers() const;
    // The strings of an ASCII field, split at NUL bytes; empty for any other type.
    [[nodiscard]] std::vector<std::string> strings() const;
};

struct Exif {
    std::vector<ExifField> fields;

    [[nodiscard]] const ExifField* find(std::uint16_t tag, IfdContext context) const;
};

// Parses the TIFF structure that starts at offset 0 of `source`. Fails when the header, an
// IFD of the primary image or any of their entries' values lies past the end of the source
// (so a prefix that ends early fails), and when the Exif sub-IFD leads back into an IFD
// already read.
[[nodiscard]] std::optional<Exif> parse_exif(const ByteSource& source);

}  // namespace kestrane
