/*
 * Extracts the EXIF block and, for a JPEG, the frame size, while reading as little as possible.
 * read_metadata loads one prefix, and its first bytes choose between a JPEG segment walk, a TIFF
 * parse and a search for an EXIF block in other containers. The JPEG and TIFF routes try the bytes
 * in memory first and return to the file only when these do not suffice. The functions at the end
 * turn a parsed block into a capture time or an orientation, with a default or an empty result
 * where a field is absent.
 */
#include "app/metadata.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "app/embedded.hpp"
#include "app/exif_locator.hpp"
#include "app/tiff_reader.hpp"
#include "platform/file_reader.hpp"

namespace kestrane {
namespace {

// read_tiff takes a first read shorter than this to mean that the file has ended.
constexpr std::size_t first_prefix = 65'536;
constexpr std::size_t second_prefix = 262'144;

using platform::FileReader;

// [SECTION] JPEG route

struct JpegFindings {
    std::optional<FileRegion> exif;
    std::optional<FrameSize> frame_size;
    // Set when the walk meets the end of the prefix before the end of the file. read_jpeg then
    // replaces both other fields with what the file walk finds.
    bool needs_file_walk = false;
};

bool is_exif_signature(const std::uint8_t* bytes) {
    // Reads six bytes without a length check; the walk calls it only once p + 10 is known to lie
    // within the prefix.
    return std::memcmp(bytes, "Exif\0\0", 6) == 0;
}

// JPEG stores its numbers high byte first: 01 E0 gives 480.
std::uint64_t big16(const std::uint8_t* bytes) {
    return (std::uint64_t{bytes[0]} << 8) | bytes[1];
}

// The walk over the prefix already in memory; it asks for the file walk when a segment it
// needs lies beyond the prefix.
JpegFindings walk_jpeg_prefix(std::span<const std::uint8_t> prefix, std::uint64_t length) {
    JpegFindings found;
    const std::uint64_t n = prefix.size();
    // Starts at 2 to step over the FF D8 that read_metadata has already matched, and stops as soon
    // as both parts are found.
    for (std::uint64_t p = 2; !(found.exif && found.frame_size);) {
        // The file's end is tested before the prefix's end, because only the second is worth a
        // file walk. With p = 65,534 and a full 64 KiB prefix, a longer file needs the walk, while
        // a file of exactly 65,536 bytes is simply finished.
        if (p + 4 > length) {
            break;
        }
        if (p + 4 > n) {
            found.needs_file_walk = true;
            break;
        }
        if (prefix[p] != 0xFF) {
            break;
        }
        const std::uint8_t marker = prefix[p + 1];
        // These markers stand alone without a length field; reading one would take the next
        // marker's bytes for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        // An extra FF is padding before a marker. Moving by one byte lets the second FF serve as
        // the start of the real marker.
        if (marker == 0xFF) {
            p += 1;
            continue;
        }
        // The image ends or its compressed scan data begins, so no further header segments can be
        // stepped through from here.
        if (marker == 0xD9 || marker == 0xDA) {
            break;
        }
        // The length counts its own two bytes but not the two of the marker: a segment at 2 with
        // length 16 is followed by one at 20. Even a length of 0 moves the walk on by two bytes,
        // so it cannot loop in place.
        const std::uint64_t s = big16(&prefix[p + 2]);
        const std::uint64_t next = p + s + 2;
        // Eight is the two length bytes plus the six of the signature; a smaller segment cannot
        // hold EXIF, and s - 8 below would wrap.
        if (marker == 0xE1 && s >= 8) {
            if (p + 10 > n) {
                found.needs_file_walk = true;
                break;
            }
            if (is_exif_signature(&prefix[p + 4])) {
                // The region starts behind the signature and is cut at the end of the file. A
                // segment at 2 with length 108 gives offset 12 and 100 bytes.
                found.exif = FileRegion{p + 10, std::min(length - (p + 10), s - 8)};
            }
        } else if (marker >= 0xC0 && marker <= 0xC2) {
            // One precision byte follows the length, which puts the height at p + 5 and the width
            // at p + 7, so nine bytes from p must be in memory.
            if (p + 9 > n) {
                found.needs_file_walk = true;
                break;
            }
            const auto height = static_cast<std::uint32_t>(big16(&prefix[p + 5]));
            const auto width = static_cast<std::uint32_t>(big16(&prefix[p + 7]));
            // An implausible size ends the walk without a frame size but keeps an EXIF region
            // found before it.
            if (!is_plausible_frame(width, height)) {
                break;
            }
            found.frame_size = FrameSize{width, height};
        } else if ((marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            // Any other kind of frame ends the walk without a size. C4, C8 and CC fall in the same
            // number range but start no frame, so they are stepped over like ordinary segments.
            break;
        }
        p = next;
    }
    return found;
}

std::optional<Exif> parse_exif_region(const FileReader& file, const FileRegion& region,
                                      std::span<const std::uint8_t> prefix) {
    // A region wholly inside the prefix is parsed in place; one that reaches past it is read again
    // in full, and a short read means no EXIF.
    if (region.offset + region.length <= prefix.size()) {
        return parse_exif(MemorySource(prefix.subspan(region.offset, region.length)));
    }
    std::vector<std::uint8_t> bytes(region.length);
    if (!file.read_exactly(region.offset, bytes)) {
        return std::nullopt;
    }
    return parse_exif(MemorySource(bytes));
}

PhotoMetadata read_jpeg(const FileReader& file, std::span<const std::uint8_t> prefix) {
    const auto length = file.size();
    if (!length) {
        return {};
    }
    JpegFindings found = walk_jpeg_prefix(prefix, *length);
    if (found.needs_file_walk) {
        // The file walk starts afresh, so its answers replace those of the prefix walk, including
        // one that was already found.
        found.exif = find_jpeg_exif_block(file, *length);
        const auto frame = jpeg_sof_size(file, *length, 0, std::nullopt);
        found.frame_size =
            frame ? std::optional(FrameSize{frame->width, frame->height}) : std::nullopt;
    }
    PhotoMetadata metadata;
    metadata.frame_size = found.frame_size;
    if (found.exif) {
        metadata.exif = parse_exif_region(file, *found.exif, prefix);
    }
    return metadata;
}

// [SECTION] TIFF and container routes

// A TIFF-family file is parsed from its 64 KiB prefix, then from 256 KiB, and only then by
// positioned reads over the whole file; a file shorter than a prefix is parsed once.
PhotoMetadata read_tiff(const FileReader& file, std::span<const std::uint8_t> first) {
    std::optional<Exif> exif = parse_exif(MemorySource(first));
    if (exif || first.size() < first_prefix) {
        return {std::move(exif), std::nullopt};
    }
    // The first 65,536 bytes are copied over, so the read only has to fetch the 196,608 that
    // follow them.
    std::vector<std::uint8_t> buffer(second_prefix);
    std::copy(first.begin(), first.end(), buffer.begin());
    const auto more = file.read_at(first.size(), std::span(buffer).subspan(first.size()));
    if (!more) {
        return {};
    }
    const std::size_t n = first.size() + *more;
    // Limited to the bytes obtained; the rest of the buffer holds only the zeros it was created
    // with.
    exif = parse_exif(MemorySource(std::span(buffer).first(n)));
    if (exif || n < second_prefix) {
        return {std::move(exif), std::nullopt};
    }
    const auto length = file.size();
    if (!length) {
        return {};
    }
    const std::span<const std::uint8_t> cached(buffer.data(), n);
    return {parse_exif(FileRegionSource(file, 0, *length, cached)), std::nullopt};
}

PhotoMetadata read_container(const FileReader& file, std::span<const std::uint8_t> prefix) {
    const auto length = file.size();
    if (!length) {
        return {};
    }
    // Whatever is neither JPEG nor TIFF ends up here, so finding no block is an ordinary result
    // and not an error.
    const auto region = find_exif_block(file, *length);
    if (!region) {
        return {};
    }
    return {parse_exif(FileRegionSource(file, region->offset, region->length, prefix)),
            std::nullopt};
}

// [SECTION] dates

// Digits at the given positions of a 19-byte "YYYY:MM:DD hh:mm:ss" text, as a number.
std::int64_t number_at(const std::string& text, std::size_t from, std::size_t digits) {
    // Checks neither bounds nor digits, so has_date_shape must have accepted the text. In
    // "2024:05:17 08:30:00", two digits from position 5 give 5.
    std::int64_t value = 0;
    for (std::size_t index = from; index < from + digits; ++index) {
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

bool has_date_shape(const std::string& text) {
    // Text after the 19th character is ignored. A blank date with spaces in place of its digits
    // fails the digit test.
    if (text.size() < 19) {
        return false;
    }
    for (std::size_t index = 0; index < 19; ++index) {
        const char c = text[index];
        const bool ok = (index == 4 || index == 7 || index == 13 || index == 16) ? c == ':'
                        : index == 10                                            ? c == ' '
                                      : (c >= '0' && c <= '9');
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Rounds down where C++ division rounds towards zero: -1 / 400 is 0, but the era of year -1 has to
// be -1. The divisor must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Days from 1970-01-01 in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March, which puts the leap day at the very end. 1970-01-01 becomes
    // year 1969, month 10: era 4, year 369 of the era, day 306 of the year, and 584,388 + 135,080
    // - 719,468 = 0.
    const std::int64_t y = month < 3 ? year - 1 : year;
    const std::int64_t m = month < 3 ? month + 9 : month - 3;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - 400 * era;
    // The 153 formula gives the days before month m, counted from March: 0 for March, 31 for
    // April, 61 for May.
    const std::int64_t doy = floor_div(153 * m + 2, 5) + day - 1;
    const std::int64_t doe = 365 * yoe + floor_div(yoe, 4) - floor_div(yoe, 100) + doy;
    return 146'097 * era + doe - 719'468;
}

}  // namespace

PhotoMetadata read_metadata(const std::filesystem::path& path) {
    const auto file = FileReader::open(path);
    if (!file) {
        return {};
    }
    // Left uninitialised: only the bytes read are ever looked at.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(first_prefix);
    const auto got = file->read_at(0, std::span(buffer.get(), first_prefix));
    if (!got) {
        return {};
    }
    const std::size_t n = *got;
    const std::span<const std::uint8_t> prefix(buffer.get(), n);
    // The length is tested first because bytes past n were never written.
    if (n >= 2 && buffer[0] == 0xFF && buffer[1] == 0xD8) {
        return read_jpeg(*file, prefix);
    }
    if (n >= 4 && is_tiff_family_header(prefix)) {
        return read_tiff(*file, prefix);
    }
    return read_container(*file, prefix);
}

std::optional<std::int64_t> exif_capture_time(const Exif& exif) {
    const ExifField* field = exif.find(exif_tag::date_time_original, IfdContext::exif);
    if (field == nullptr) {
        field = exif.find(exif_tag::date_time, IfdContext::primary);
    }
    if (field == nullptr) {
        return std::nullopt;
    }
    const std::vector<std::string> strings = field->strings();
    // The shape test must precede the number_at calls below, which index the text unchecked.
    if (strings.empty() || !has_date_shape(strings.front())) {
        return std::nullopt;
    }
    const std::string& text = strings.front();
    const std::int64_t days =
        days_from_civil(number_at(text, 0, 4), number_at(text, 5, 2), number_at(text, 8, 2));
    // "1970:01:02 01:00:00" gives 1 * 86,400 + 3,600 = 90,000.
    return days * 86'400 + number_at(text, 11, 2) * 3'600 + number_at(text, 14, 2) * 60 +
           number_at(text, 17, 2);
}

std::uint32_t exif_orientation(const Exif& exif) {
    const ExifField* field = exif.find(exif_tag::orientation, IfdContext::primary);
    if (field == nullptr) {
        return 1;
    }
    const std::vector<std::uint32_t> values = field->integers();
    return values.empty() ? 1 : values.front();
}

std::uint32_t exif_orientation_of_file(const std::filesystem::path& path) {
    const PhotoMetadata metadata = read_metadata(path);
    return metadata.exif ? exif_orientation(*metadata.exif) : 1;
}

bool is_quarter_turn(std::uint32_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

}  // namespace kestrane
