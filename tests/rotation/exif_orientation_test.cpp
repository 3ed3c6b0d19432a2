/*
 * Tests the byte-level editing of the EXIF Orientation tag, 274, in TIFF data built in memory.
 * tiff turns a list of entries into such data, and edit_exif_orientation answers with a two-byte
 * overwrite at an offset, with a new IFD0 to append, or with an error text. The flag beside the
 * data asks for a right turn when true and a left turn when false. The append test applies the
 * change itself and hands the result to find_orientation, so the edit is also checked by reading
 * it back.
 */
#include "app/exif_orientation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An IFD entry before it is encoded. Naming just the tag, as in {271}, gives a single SHORT of
// value 1, which fills a table where the content does not matter.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type = 3;
    std::uint32_t count = 1;
    std::uint32_t value = 1;  // a SHORT sits in the first two bytes
};

// TIFF data with IFD0 at offset 8 holding `entries`, then the next-IFD offset and `tail`.
Bytes tiff(bool big_endian, const std::vector<Entry>& entries, std::uint32_t next_ifd = 0,
           std::size_t tail = 0) {
    Bytes out;
    // Writes the low 16 bits in the chosen byte order: 274 is 0x0112, so 01 12 for MM and 12 01
    // for II.
    auto put16 = [&](std::uint32_t v) {
        const std::uint8_t hi = static_cast<std::uint8_t>(v >> 8),
                           lo = static_cast<std::uint8_t>(v);
        out.push_back(big_endian ? hi : lo);
        out.push_back(big_endian ? lo : hi);
    };
    auto put32 = [&](std::uint32_t v) {
        put16(big_endian ? v >> 16 : v & 0xFFFF);
        put16(big_endian ? v & 0xFFFF : v >> 16);
    };
    out.push_back(big_endian ? 'M' : 'I');
    out.push_back(big_endian ? 'M' : 'I');
    put16(42);
    // IFD0 follows the 8-byte header, so the entry count is at 8 and the first 12-byte entry at
    // 10.
    put32(8);
    put16(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // One or two SHORTs fit in the four-byte value field and start at its left. put32 would
        // write a big-endian 1 as 00 00 00 01, and a reader would take the first two bytes as 0.
        if (e.type == 3 && e.count <= 2) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(next_ifd);
    out.resize(out.size() + tail, 0xAB);
    return out;
}

TEST(ExifOrientation, TurnWalksTheTable) {
    // value: after a turn right, after a turn left; 0 and 9 read as 1.
    const std::uint16_t table[10][3] = {{0, 6, 8}, {1, 6, 8}, {2, 7, 5}, {3, 8, 6}, {4, 5, 7},
                                        {5, 2, 4}, {6, 3, 1}, {7, 4, 2}, {8, 1, 3}, {9, 6, 8}};
    for (const auto& row : table) {
        EXPECT_EQ(turn_orientation(row[0], true), row[1]) << row[0];
        EXPECT_EQ(turn_orientation(row[0], false), row[2]) << row[0];
    }
    std::uint16_t value = 2;
    std::vector<std::uint16_t> walk;
    for (int i = 0; i < 4; ++i) {
        walk.push_back(value = turn_orientation(value, true));
    }
    EXPECT_EQ(walk, (std::vector<std::uint16_t>{7, 4, 5, 2}));  // a mirror stays a mirror
}

TEST(ExifOrientation, EditsAnInlineValueInPlaceInTheDataByteOrder) {
    struct Case {
        bool big_endian;
        std::uint32_t count;
        std::array<std::uint8_t, 2> expected;
    };
    for (const Case& c : {Case{false, 1, {6, 0}}, Case{true, 1, {0, 6}}, Case{false, 2, {6, 0}}}) {
        // Entry 271 comes first so that the offset has to count it: 8 for the header, 2 for the
        // count, 12 for that entry and 8 to the value field, which makes 30. Orientation 1 turned
        // right is 6. A count of 2 is still edited in place, as both SHORTs fit in the field.
        const Bytes data = tiff(c.big_endian, {{271, 2, 4, 0}, {274, 3, c.count, 1}});
        const auto edit = edit_exif_orientation(data, true);
        ASSERT_TRUE(edit.has_value()) << edit.error();
        const auto* in_place = std::get_if<OrientationEdit::InPlace>(&edit->change);
        ASSERT_NE(in_place, nullptr);
        EXPECT_EQ(in_place->offset, 8U + 2 + 12 + 8);
        EXPECT_EQ(in_place->value, c.expected);
    }
}

TEST(ExifOrientation, AppendsANewIfd0WithTheEntryInTagOrder) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::size_t tail;
        std::vector<std::uint16_t> tags_after;
    };
    // 274 is expected ahead of the first larger tag while the others keep their places, so {305,
    // 100} becomes {274, 305, 100} and is not sorted.
    const Case cases[] = {
        {"sorted, even length", {{271}, {272}, {282}, {34665}}, 0, {271, 272, 274, 282, 34665}},
        {"unsorted, odd length", {{305}, {100}}, 1, {274, 305, 100}},
        {"no entries", {}, 0, {274}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = tiff(false, c.entries, 0x01020304, c.tail);
        const auto edit = edit_exif_orientation(data, false);
        ASSERT_TRUE(edit.has_value()) << edit.error();
        const auto* added = std::get_if<OrientationEdit::NewIfd>(&edit->change);
        ASSERT_NE(added, nullptr);
        // The bytes start with the four that replace the IFD0 offset in the header. A zero pad
        // follows if the data has an odd length, then the new table. In the odd case the data has
        // 8 + 2 + 24 + 4 + 1 = 39 bytes, so the new IFD0 starts at 40.
        const Bytes& b = added->bytes;
        const std::size_t pad = data.size() % 2;
        const std::uint32_t start = b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24);
        EXPECT_EQ(start, data.size() + pad);
        ASSERT_EQ(b.size(), 4 + pad + 2 + 12 * c.tags_after.size() + 4);
        if (pad == 1) {
            EXPECT_EQ(b[4], 0);
        }
        // Applied as a caller would: the new IFD0 parses, with the value of a turn left.
        Bytes turned = data;
        // Growing to start already adds the pad as a zero, so the insertion skips the four offset
        // bytes and the pad.
        turned.resize(start);
        turned.insert(turned.end(), b.begin() + 4 + static_cast<std::ptrdiff_t>(pad), b.end());
        std::copy(b.begin(), b.begin() + 4, turned.begin() + 4);
        const std::size_t ifd = start;
        ASSERT_EQ(turned[ifd], c.tags_after.size());
        for (std::size_t i = 0; i < c.tags_after.size(); ++i) {
            const std::size_t entry = ifd + 2 + 12 * i;
            EXPECT_EQ(turned[entry] | (turned[entry + 1] << 8), c.tags_after[i]) << i;
        }
        // The old next-IFD offset, 0x01020304, has to be carried over, or the IFDs chained after
        // IFD0 would be lost.
        const std::size_t next = ifd + 2 + 12 * c.tags_after.size();
        EXPECT_EQ(Bytes(turned.begin() + static_cast<std::ptrdiff_t>(next), turned.end()),
                  (Bytes{4, 3, 2, 1}));
        const auto field = find_orientation(turned);
        ASSERT_TRUE(field.has_value() && field->has_value());
        EXPECT_EQ((*field)->value, 8);
    }
}

TEST(ExifOrientation, RefusesWhatItCannotEditSafely) {
    struct Case {
        const char* name;
        Bytes data;
        const char* reason;
    };
    // One entry makes 8 + 2 + 12 + 4 = 26 bytes. The whole table is accepted further down, which
    // shows that one_short fails for its missing last byte, part of the next-IFD offset.
    Bytes exact_end = tiff(false, {{271}});
    Bytes one_short(exact_end.begin(), exact_end.end() - 1);
    Bytes motorola_intel = tiff(false, {{271}});
    motorola_intel[1] = 'M';
    Bytes big_tiff = tiff(false, {{271}});
    big_tiff[2] = 43;
    // The entry count is a 16-bit field, so 0xFFFF entries without a 274 leave no way to count one
    // more.
    std::vector<Entry> full(0xFFFF, Entry{300});
    // In the second case 26 is the offset right behind the one-entry table, where the six tail
    // bytes hold the three SHORTs. The data is complete, so the refusal is about the value not
    // being inline.
    const Case cases[] = {
        {"LONG orientation", tiff(true, {{274, 4, 1, 6}}), unreadable_exif_text},
        {"three SHORTs stored elsewhere", tiff(false, {{274, 3, 3, 26}}, 0, 6),
         orientation_not_inline_text},
        {"no SHORT at all", tiff(false, {{274, 3, 0, 1}}), orientation_not_inline_text},
        {"table one byte short", one_short, unreadable_exif_text},
        {"header IM", motorola_intel, unreadable_exif_text},
        {"magic 43", big_tiff, unreadable_exif_text},
        {"shorter than a header", {'I', 'I', 42, 0, 8, 0, 0}, unreadable_exif_text},
        {"IFD0 past the end", {'I', 'I', 42, 0, 200, 0, 0, 0}, unreadable_exif_text},
        {"a full IFD0", tiff(false, full), exif_too_large_text},
    };
    ASSERT_TRUE(edit_exif_orientation(exact_end, true).has_value());
    for (const Case& c : cases) {
        const auto edit = edit_exif_orientation(c.data, true);
        ASSERT_FALSE(edit.has_value()) << c.name;
        EXPECT_EQ(edit.error(), c.reason) << c.name;
    }
}

}  // namespace
}  // namespace kestrane
