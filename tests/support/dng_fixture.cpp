/*
 * Builds a DNG in memory by putting raw grey samples behind a TIFF structure from `make_tiff`. The
 * structure is made twice, because it has to name the position of samples that start where it
 * ends.
 */
#include "tests/support/dng_fixture.hpp"

#include <vector>

#include "tests/support/photo_fixtures.hpp"

namespace kestrane::testing {

std::string linear_dng(std::uint32_t width, std::uint32_t height, const std::string& preview) {
    std::vector<std::uint32_t> identity;
    for (int i = 0; i < 9; ++i) {
        identity.insert(identity.end(), {i % 4 == 0 ? 1u : 0u, 1u});
    }
    // Three samples of two bytes make 6 bytes a pixel, so 100 x 50 gives 30000. The product has to
    // fit in 32 bits.
    const std::uint32_t strip_bytes = width * height * 6;
    auto layout_with = [&](std::uint32_t strip_offset) {
        TiffLayout layout;
        layout.ifd0 = {TiffField::longs(254, {0}),
                       TiffField::longs(256, {width}),
                       TiffField::longs(257, {height}),
                       TiffField::shorts(258, {16, 16, 16}),
                       TiffField::shorts(259, {1}),
                       TiffField::shorts(262, {34892}),
                       TiffField::ascii(271, "Kestrane"),
                       TiffField::ascii(272, "Fixture"),
                       TiffField::longs(273, {strip_offset}),
                       TiffField::shorts(277, {3}),
                       TiffField::longs(278, {height}),
                       TiffField::longs(279, {strip_bytes}),
                       TiffField::shorts(284, {1})};
        layout.thumbnail = preview;  // IFD1's JPEG, placed right after the structure
        layout.ifd0.push_back(TiffField::bytes_of(50706, {1, 4, 0, 0}));
        layout.ifd0.push_back(TiffField::ascii(50708, "Kestrane Fixture"));
        TiffField matrix{50721, 10, identity, {}, 0};
        layout.ifd0.push_back(matrix);
        layout.ifd0.push_back(TiffField::shorts(50778, {21}));
        return make_tiff(layout);
    };
    // The strip offset takes the same four bytes whatever its value, so the probe with offset 0 is
    // as long as the final structure, preview included. Its size is therefore the position of the
    // first sample.
    const std::string probe = layout_with(0);
    std::string file = layout_with(static_cast<std::uint32_t>(probe.size()));
    // A mid-grey linear picture: 0x3000 in little-endian samples.
    file.reserve(file.size() + strip_bytes);
    // Three samples a pixel and two bytes a turn add up to `strip_bytes`.
    for (std::uint32_t i = 0; i < width * height * 3; ++i) {
        file.push_back(static_cast<char>(0x00));
        file.push_back(static_cast<char>(0x30));
    }
    return file;
}

}  // namespace kestrane::testing
