// The EXIF Orientation value and its edit inside TIFF data (a whole TIFF file, or the TIFF
// data of a JPEG's APP1 "Exif" segment or of a PNG's eXIf chunk). Pure functions over bytes:
// nothing here touches a file. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kestrane {

// An Orientation value as quarter turns clockwise after an optional left-right mirror.
struct OrientationSteps {
    int quarter_turns = 0;  // 0 to 3
    bool mirrored = false;
};

// Values other than 1 to 8 read as value 1.
[[nodiscard]] OrientationSteps orientation_steps(std::uint16_t value);

// The Orientation value after one more quarter turn, clockwise when `right`. Pure.
[[nodiscard]] std::uint16_t turn_orientation(std::uint16_t value, bool right);

// Where IFD0 keeps its Orientation value.
struct OrientationField {
    std::uint64_t offset = 0;  // of the 2 value bytes, from the start of the TIFF data
    std::uint16_t value = 1;
    bool big_endian = false;

    // `new_value` as the 2 bytes the data's byte order gives it.
    [[nodiscard]] std::array<std::uint8_t, 2> encode(std::uint16_t new_value) const;
};

// The Orientation field of IFD0, none when IFD0 has no Orientation entry. Refused: data that is
// no TIFF structure or whose IFD0 does not fit in it, and an Orientation entry that is not one
// inline SHORT (its value then lies elsewhere, and editing the entry would corrupt it).
[[nodiscard]] std::expected<std::optional<OrientationField>, std::string> find_orientation(
    std::span<const std::uint8_t> tiff);

// How to turn TIFF data by a quarter turn without moving any of its bytes.
struct OrientationEdit {
    // Write `value` at `offset` from the start of the TIFF data.
    struct InPlace {
        std::uint64_t offset = 0;
        std::array<std::uint8_t, 2> value{};
    };
    // A new IFD0 with an Orientation entry: the first 4 bytes are its offset, to be written at
    // offset 4; the rest (an optional pad byte, then the IFD) goes right after the data's end.
    struct NewIfd {
        std::vector<std::uint8_t> bytes;
    };
    std::variant<InPlace, NewIfd> change;
};

[[nodiscard]] std::expected<OrientationEdit, std::string> edit_exif_orientation(
    std::span<const std::uint8_t> tiff, bool right);

// Reasons of a refusal, also used by the callers that build files around the data.
inline constexpr const char* unreadable_exif_text = "unreadable EXIF";
inline constexpr const char* exif_too_large_text = "its EXIF is too large to hold an orientation";
inline constexpr const char* orientation_not_inline_text =
    "its EXIF orientation entry holds more than one value";

}  // namespace kestrane
