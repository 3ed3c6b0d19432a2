// Files made to break decoders: each gives an error text, nothing crashes, and the decoded
// bytes in flight never leave the process budget.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "app/channel.hpp"
#include "app/decode_budget.hpp"
#include "app/decoding.hpp"
#include "app/embedded_preview.hpp"
#include "app/jpeg_decoding.hpp"
#include "platform/fault_injection.hpp"
#include "platform/thread.hpp"
#include "tests/decode/fixtures.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// Writes the high byte first, so 60000 (0xEA60) is stored as EA 60. The string is overwritten in
// place and does not grow: the caller must make sure that `at + 1` lies inside it.
void put_be16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

// The upper half goes first, so four bytes from `at` on are replaced and must exist already.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    put_be16(bytes, at, static_cast<std::uint16_t>(value >> 16));
    put_be16(bytes, at + 2, static_cast<std::uint16_t>(value & 0xFFFF));
}

// A small PNG whose IHDR says `width` x `height` (the chunk's CRC mended, so libpng accepts it).
std::string huge_png(std::uint32_t width = 65535, std::uint32_t height = 65535) {
    std::string png = png_file(quadrants(16, 16), PngKind::rgb8);
    // The offsets follow from the PNG layout: 8 bytes of signature, 4 of chunk length and 4 of
    // chunk type put the width at 16 and the height at 20.
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    std::uint32_t crc = 0xFFFFFFFFU;
    // A chunk's CRC covers its type and its data but not its length, hence bytes 12 to 28: four of
    // type and the 13 of IHDR data.
    for (std::size_t i = 12; i < 12 + 4 + 13; ++i) {
        crc ^= static_cast<std::uint8_t>(png[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // `0U - (crc & 1U)` is all ones when the lowest bit is set and zero otherwise, so the
            // polynomial is mixed in only when a one is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    // The CRC sits right after the data, at 12 + 4 + 13 = 29, and is stored inverted. With the old
    // value left there, a decoder could refuse the file for its checksum and the size limits would
    // not be tested.
    put_be32(png, 29, ~crc);
    return png;
}

std::string huge_jpeg() {
    std::string jpeg = jpeg_file(quadrants(16, 16), JpegKind::s444);
    // FF C0 starts a baseline frame header: marker (2 bytes), length (2), precision (1), then
    // height at +5 and width at +7. The search relies on the fixture writing a baseline JPEG;
    // other frame kinds use another marker.
    const std::size_t frame = jpeg.find("\xFF\xC0");
    put_be16(jpeg, frame + 5, 60000);
    put_be16(jpeg, frame + 7, 60000);
    return jpeg;
}

std::string huge_gif() {
    std::string gif = gif_file(quadrants(16, 16));
    // Bytes 6 to 9 hold the logical screen's width and height, two bytes each, so both become
    // 65535. The frame inside keeps its own 16 x 16 descriptor.
    gif.replace(6, 4, "\xFF\xFF\xFF\xFF");
    return gif;
}

std::string huge_tiff() {
    TiffLayout layout;
    // Describes uncompressed 8-bit RGB in one strip of 65535 rows. The strip claims only 65535 * 3
    // = 196605 bytes, the size of a single row, and starts at offset 8, just behind the TIFF
    // header. No such pixel data is supplied.
    layout.ifd0 = {TiffField::longs(256, {65535}),     TiffField::longs(257, {65535}),
                   TiffField::shorts(258, {8, 8, 8}),  TiffField::shorts(259, {1}),
                   TiffField::shorts(262, {2}),        TiffField::longs(273, {8}),
                   TiffField::shorts(277, {3}),        TiffField::longs(278, {65535}),
                   TiffField::longs(279, {65535u * 3})};
    return make_tiff(layout);
}

std::string huge_bmp() {
    std::string bmp = bmp_file(quadrants(16, 16));
    // Width and height are 32-bit little-endian fields at 18 and 22, so FF FF 00 00 reads as
    // 65535. The explicit length 8 is needed because the literal contains zero bytes, at which a
    // plain C string would end.
    bmp.replace(18, 8, "\xFF\xFF\0\0\xFF\xFF\0\0", 8);
    return bmp;
}

// A progressive JPEG whose last scan is repeated until it has far more scans than any
// encoder writes: without a limit each one costs a pass over every coefficient.
std::string scan_bomb() {
    const std::string jpeg = jpeg_file(quadrants(256, 256), JpegKind::progressive);
    // Searching from the back finds the header of the final scan. Inside compressed data an FF
    // byte is followed by a stuffed 00 or a restart marker, so FF DA cannot turn up there by
    // chance.
    const std::size_t last_scan = jpeg.rfind("\xFF\xDA");
    const std::string scan = jpeg.substr(last_scan, jpeg.size() - 2 - last_scan);
    // The two-byte end marker is cut off here and put back after the last copy; otherwise a
    // decoder would stop before it reached the repeated scans.
    std::string bomb = jpeg.substr(0, jpeg.size() - 2);
    for (int i = 0; i < 2000; ++i) {
        bomb += scan;
    }
    return bomb + "\xFF\xD9";
}

// `make` builds the bytes only when a test calls it, so listing the cases encodes nothing.
// `file_name` is separate from the content, which lets a case carry a misleading extension.
struct HostileCase {
    const char* name;
    const char* file_name;
    std::function<std::string()> make;
    const char* expected = "";  // a part of the error text
};

// `huge_png` is wrapped in a lambda because default arguments are lost when a function is stored
// in a `std::function` without parameters. The BMP expects a different text from the other huge
// headers: it is refused for missing data, not for the budget. The last case gives JPEG bytes a
// PNG name and must still end in the budget error.
std::vector<HostileCase> header_cases() {
    const char* budget = "Image exceeds the decoding budget";
    return {
        {"png 65535 x 65535", "a.png", [] { return huge_png(); }, budget},
        {"jpeg 60000 x 60000", "a.jpg", huge_jpeg, budget},
        {"gif 65535 x 65535", "a.gif", huge_gif, budget},
        {"tiff 65535 x 65535", "a.tif", huge_tiff, budget},
        {"bmp 65535 x 65535", "a.bmp", huge_bmp, "truncated BMP"},
        {"progressive scan bomb", "a.jpg", scan_bomb, "more than 500 scans"},
        {"jpeg named png, 60000 x 60000", "a.png", huge_jpeg, budget},
    };
}

TEST(Hostile, HugeHeadersAndBombsAreRefusedBeforeAllocating) {
    TempFolder folder;
    for (const HostileCase& c : header_cases()) {
        const auto path = folder.write(c.file_name, c.make());
        for (DecodeMode mode : {DecodeMode::Full, DecodeMode::Thumbnail}) {
            SCOPED_TRACE(std::string(c.name) +
                         (mode == DecodeMode::Full ? ", full" : ", thumbnail"));
            // The peak is a high-water mark of the shared budget, so it has to be cleared before
            // each decode; otherwise one case would be judged by what an earlier one held.
            decode_budget().reset_peak();
            auto image = decode_image(path, mode, 256);
            ASSERT_FALSE(image.has_value());
            EXPECT_FALSE(image.error().empty());
            EXPECT_NE(image.error().find(c.expected), std::string::npos) << image.error();
            // Nothing near the header's size was ever held.
            EXPECT_LT(decode_budget().peak(), 64u * 1024 * 1024);
            // A failed decode must hand back whatever it reserved. A leak here would shrink the
            // budget for all later decodes in the process.
            EXPECT_EQ(decode_budget().in_flight(), 0u);
        }
    }
}

// The lambdas copy `picture` because it is a local variable and they are called after this
// function has returned. The raw case builds its own, larger preview instead.
std::vector<HostileCase> truncatable_cases() {
    const DecodedImage picture = quadrants(256, 192, true);
    return {
        {"jpeg", "a.jpg", [=] { return jpeg_file(picture, JpegKind::s420); }},
        {"progressive jpeg", "a.jpg", [=] { return jpeg_file(picture, JpegKind::progressive); }},
        {"png", "a.png", [=] { return png_file(picture, PngKind::rgba8); }},
        {"gif", "a.gif", [=] { return gif_file(picture); }},
        {"webp", "a.webp", [=] { return webp_file(picture, WebpKind::lossless); }},
        {"tiff", "a.tif", [=] { return tiff_file(picture, 8); }},
        {"bmp", "a.bmp", [=] { return bmp_file(picture); }},
        {"jxl", "a.jxl", [=] { return jxl_file(picture, true); }},
        {"heic", "a.heic", [=] { return heif_file(picture, false); }},
        {"raw preview", "a.nef",
         [=] { return raw_like_tiff({jpeg_file(quadrants(1200, 900), JpegKind::s444)}); }},
    };
}

TEST(Hostile, TruncatedFilesGiveAnErrorText) {
    TempFolder folder;
    for (const HostileCase& c : truncatable_cases()) {
        const std::string whole = c.make();
        if (whole.empty()) {
            continue;  // no encoder here
        }
        // A 3000-byte file, for example, is tried at 2000, 40 and 0 bytes. `substr` clamps its
        // count, so a fixture of 40 bytes or fewer would be written whole and would decode;
        // fixtures must stay longer than that.
        for (std::size_t length : {whole.size() * 2 / 3, std::size_t{40}, std::size_t{0}}) {
            const auto path = folder.write(c.file_name, whole.substr(0, length));
            for (DecodeMode mode : {DecodeMode::Full, DecodeMode::Thumbnail}) {
                SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(length));
                auto image = decode_image(path, mode, 64);
                ASSERT_FALSE(image.has_value());
                EXPECT_FALSE(image.error().empty());
                EXPECT_EQ(decode_budget().in_flight(), 0u);
            }
        }
    }
}

TEST(Hostile, AnUnreadableFileGivesTheSystemsText) {
    TempFolder folder;
    const auto path = folder.write("a.png", png_file(quadrants(16, 16), PngKind::rgb8));
    platform::faults::Scope scope;
    // The PNG on disk is valid, so the injected EIO is the only reason for the first decode to
    // fail.
    platform::faults::fail(platform::faults::Op::read_file, EIO);
    auto image = decode_image(path, DecodeMode::Full, 0);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), platform::SysError{EIO}.text());
    // This file does not exist, and the text must be that of ENOENT, not of the EIO set up above.
    auto missing = decode_image(folder / "gone.webp", DecodeMode::Thumbnail, 256);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), platform::SysError{ENOENT}.text());
}

TEST(Hostile, APreviewWithoutALengthIsReadOnlyToItsEnd) {
    TempFolder folder;
    // The file's structures point at a 160-pixel thumbnail only; the large preview is found by
    // the scan, with no length, and 70 MB of other data follow it.
    std::string file = raw_like_tiff({jpeg_file(quadrants(160, 120), JpegKind::s444)});
    // The zero bytes keep the large preview apart from the TIFF part, so that no structure of the
    // file leads to it.
    file += std::string(1000, '\0') + jpeg_file(quadrants(1200, 900), JpegKind::s444);
    file += std::string(70u * 1000 * 1000, 'A');
    const auto path = folder.write("a.cr2", file);
    decode_budget().reset_peak();
    auto image = decode_image(path, DecodeMode::Thumbnail, 1024);
    ASSERT_TRUE(image.has_value()) << image.error();
    // The 1200 x 900 preview is scaled down to the requested 1024. A width of 160 here would mean
    // that the decoder had settled for the small thumbnail.
    EXPECT_EQ(image->width, 1024u);
    EXPECT_TRUE(quadrants_match(*image, quadrants_after(1), 8));
    // The trailing data alone is 70 MB, more than twice this bound, so reserving room for
    // everything up to the end of the file would fail here.
    EXPECT_LT(decode_budget().peak(), 32u * 1024 * 1024);
}

TEST(Hostile, APreviewLengthPastTheEndOfTheFileIsNotTrusted) {
    TempFolder folder;
    const std::string jpeg = jpeg_file(quadrants(1200, 900), JpegKind::s444);
    std::string file = raw_like_tiff({jpeg});
    // Rewrite the stated length (514, IFD0's last field) to run far past the end.
    const std::size_t length_field = file.find(std::string("\x02\x02\x04\0\x01\0\0\0", 8));
    // The pattern is a little-endian TIFF entry: tag 0x0202 (514), type 4 (a 32-bit number), count
    // 1. Its value follows at +8. If the fixture's layout changes, this stops the test before it
    // overwrites other bytes.
    ASSERT_NE(length_field, std::string::npos);
    // Reads as 0x7FFFFFFF, about 2 GiB, in little-endian order. The preview itself is whole, so
    // both modes must still decode it.
    file.replace(length_field + 8, 4, "\xFF\xFF\xFF\x7F");
    const auto path = folder.write("a.orf", file);
    for (DecodeMode mode : {DecodeMode::Full, DecodeMode::Thumbnail}) {
        auto image = decode_image(path, mode, 1024);
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(image->width, mode == DecodeMode::Full ? 1200u : 1024u);
    }
}

TEST(JpegStreamEnd, TheEndIsTheImagesOwnEndMarker) {
    const std::string jpeg = jpeg_file(quadrants(64, 48), JpegKind::progressive);
    const std::string inner = jpeg_file(quadrants(16, 16), JpegKind::s444);
    // An EXIF-like segment holding a whole JPEG (with its own end marker) before the frame.
    const std::string nested =
        jpeg.substr(0, 2) + jpeg_segment(0xE1, "Exif" + inner) + jpeg.substr(2);
    // Views the string's bytes without copying them; the result is the offset just past the end
    // marker, or nothing when no complete image is found.
    auto end_of = [](const std::string& bytes) {
        return jpeg_stream_end(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    EXPECT_EQ(end_of(jpeg), jpeg.size());
    // D9 bytes without an FF of their own do not extend the image.
    EXPECT_EQ(end_of(jpeg + std::string(5000, '\xD9')), jpeg.size());
    // The inner JPEG's end marker comes earlier and the added one later, so taking the first or
    // the last FF D9 in the data would both give a wrong length.
    EXPECT_EQ(end_of(nested + "\xFF\xD9 trailing"), nested.size());
    // With its last byte cut off, the end marker is incomplete and the stream has no end.
    EXPECT_EQ(end_of(jpeg.substr(0, jpeg.size() - 1)), std::nullopt);
    EXPECT_EQ(end_of("not a jpeg"), std::nullopt);
}

TEST(DecodeBudget, AReservationWaitsWhileOthersHoldTheBudget) {
    DecodeBudget budget(100);
    // More than the whole capacity can never be granted, so the call has to fail at once instead
    // of waiting forever.
    EXPECT_FALSE(budget.reserve(101).has_value());
    auto first = budget.reserve(80);
    ASSERT_TRUE(first.has_value());
    auto [sender, receiver] = bounded_channel<std::uint64_t>(1);
    // 80 + 50 is over 100, so this thread blocks inside `reserve`. It then reports the bytes in
    // flight while it still holds its own reservation.
    auto waiter = platform::ScopedThread::start([&budget, sender = std::move(sender)]() mutable {
        auto second = budget.reserve(50);
        (void)sender.send(second ? budget.in_flight() : 0);
    });
    ASSERT_TRUE(waiter.has_value());
    // The second reservation cannot be granted while the first holds 80 of 100.
    EXPECT_FALSE(receiver.try_receive().has_value());
    EXPECT_EQ(budget.in_flight(), 80u);
    *first = BudgetReservation();
    // Blocks until the waiter reports. Exactly 50 shows that the first 80 had been given back
    // before the second reservation was granted.
    EXPECT_EQ(receiver.receive(), std::optional<std::uint64_t>(50));
    // The second reservation ends with the thread's function, so the join must come before the
    // check for zero.
    waiter->join();
    EXPECT_EQ(budget.in_flight(), 0u);
    EXPECT_EQ(budget.peak(), 80u);
}

TEST(DecodeBudget, FourDecodersAtOnceStayWithinTheBudget) {
    TempFolder folder;
    DecodedImage grey;
    grey.width = 4000;
    grey.height = 3000;
    grey.rgba.assign(rgba_bytes(grey.width, grey.height), 90);
    const std::vector<std::filesystem::path> paths = {
        folder.write("large.png", png_file(grey, PngKind::rgb8)),
        folder.write("bomb.jpg", scan_bomb()), folder.write("huge.png", huge_png())};
    // The source picture takes 4000 * 3000 * 4 = 48 million bytes and is not needed once the files
    // are written.
    grey = DecodedImage();
    decode_budget().reset_peak();
    auto [sender, receiver] = unbounded_channel<std::string>();
    std::vector<platform::ScopedThread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
        // Each thread starts at a different offset in the list, so different files are decoded
        // side by side; with three paths, threads 0 and 3 both begin with the large picture.
        // `paths` is shared by reference and must outlive the threads, while each thread owns a
        // copy of the sender.
        auto thread = platform::ScopedThread::start([&paths, sender, t]() mutable {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const auto& path = paths[(i + t) % paths.size()];
                auto image = decode_image(path, DecodeMode::Thumbnail, 256);
                (void)sender.send(path.filename().string() + (image ? " ok" : " refused"));
            }
        });
        ASSERT_TRUE(thread.has_value());
        threads.push_back(std::move(*thread));
    }
    // The receiving loop ends only when no sender is left. Keeping this one would make it wait
    // forever after the threads have finished.
    sender = {};
    std::map<std::string, int> outcomes;
    while (auto outcome = receiver.receive()) {
        ++outcomes[*outcome];
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four threads times three files give twelve reports. A count below 4 would mean that a decode
    // gave another result under load than it does alone.
    EXPECT_EQ(outcomes,
              (std::map<std::string, int>{
                  {"large.png ok", 4}, {"bomb.jpg refused", 4}, {"huge.png refused", 4}}));
    // Each large decode held its whole picture; all of them together never more than the budget.
    EXPECT_GE(decode_budget().peak(), rgba_bytes(4000, 3000));
    EXPECT_LE(decode_budget().peak(), decode_budget().capacity());
    EXPECT_EQ(decode_budget().in_flight(), 0u);
}

TEST(DecodeBudget, AFullSizePictureThatCouldNotBeATextureIsRefusedFromItsHeader) {
    TempFolder folder;
    // 8192 x 8200 pixels: just over 256 MiB of RGBA, within the frame limit of 2^27 pixels.
    const auto path = folder.write("a.png", huge_png(8192, 8200));
    decode_budget().reset_peak();
    auto full = decode_image(path, DecodeMode::Full, 0);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), "Image too large to show");
    // A peak of zero shows that the refusal came before anything was reserved.
    EXPECT_EQ(decode_budget().peak(), 0u);
    // 8192 * 8192 * 4 is exactly 256 MiB, so the limit itself is still allowed; the 8200 rows
    // above exceed it by 262144 bytes.
    const auto exact = folder.write("b.png", huge_png(8192, 8192));
    auto at_limit = decode_image(exact, DecodeMode::Full, 0);
    ASSERT_FALSE(at_limit.has_value());  // its pixel data is missing, but it got that far
    EXPECT_NE(at_limit.error(), "Image too large to show");
}

}  // namespace
}  // namespace kestrane
