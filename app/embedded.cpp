/*
 * Finds JPEG streams inside a larger file and takes their frame size from the markers alone. In
 * find_embedded_jpegs the 92-byte head selects either the RAF header or the TIFF IFDs as the
 * source of candidates. Their offsets and lengths are mere claims until measure_jpeg has walked
 * the stream and accepted it. When the largest accepted frame is too small, a scan of the raw
 * bytes adds its own hits to the same vector. Repeated offsets must go before the size order is
 * applied, since both steps sort that vector and the last sort decides what callers see.
 */
#include "app/embedded.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrane {
namespace {

// [SECTION] measuring one stream

constexpr std::uint64_t unlimited_steps = UINT64_MAX;

// Marker steps a measurement may still take; shared by the measurements of one scan.
struct StepBudget {
    // Even the unlimited default ends, because each marker step moves at least one byte towards a
    // fixed end.
    std::uint64_t steps = unlimited_steps;
};

// C4, C8 and CC lie between these codes but are not frame headers, so they are left out and
// measure_jpeg steps over them by their length. D9 and DA end the search because the image or its
// scan data would come before any frame header.
bool is_unsupported_frame_or_end(std::uint8_t marker) {
    switch (marker) {
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
        case 0xD9:
        case 0xDA:
            return true;
        default:
            return false;
    }
}

// Walks from marker to marker with a 9-byte window. Before each read in the loop, position + 9 <=
// end <= file_length holds; the checks before the loop set this up and the check at its foot
// renews it.
std::optional<EmbeddedJpeg> measure_jpeg(const ByteSource& source, std::uint64_t offset,
                                         std::optional<std::uint64_t> length, StepBudget& budget) {
    const std::uint64_t file_length = source.length();
    std::uint64_t end = file_length;
    if (length) {
        // Saturates instead of wrapping, so a huge stated length fails the comparison with the
        // file's length rather than passing as a small end.
        end = (*length > UINT64_MAX - offset) ? UINT64_MAX : offset + *length;
    }
    if (end > file_length || offset > end || end - offset < 4) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 9> bytes{};
    // The 11 bytes are the two of the start marker plus one full window.
    if (!source.read(offset, std::span(bytes).first(2)) || bytes[0] != 0xFF || bytes[1] != 0xD8 ||
        end - offset < 11) {
        return std::nullopt;
    }
    for (std::uint64_t position = offset + 2;;) {
        if (budget.steps == 0 || !source.read(position, bytes) || bytes[0] != 0xFF) {
            return std::nullopt;
        }
        --budget.steps;
        const std::uint8_t marker = bytes[1];
        if (marker >= 0xC0 && marker <= 0xC2) {
            // The window holds FF, the marker, two length bytes, one precision byte, then height
            // and width, high byte first: 0F A0 gives 15 * 256 + 160 = 4000.
            const std::uint32_t height = (bytes[5] << 8) | bytes[6];
            const std::uint32_t width = (bytes[7] << 8) | bytes[8];
            if (!is_plausible_frame(width, height)) {
                return std::nullopt;
            }
            return EmbeddedJpeg{offset, length, width, height};
        }
        if (is_unsupported_frame_or_end(marker)) {
            return std::nullopt;
        }
        // These markers stand alone, with no length field after them; reading one would jump by
        // whatever bytes follow.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            position += 2;
        } else if (marker == 0xFF) {
            // FF may be repeated as fill before a marker code. Moving one byte makes the second FF
            // the start of the next window.
            position += 1;
        } else {
            // The stated length counts its own two bytes but not the marker's two: a length of 00
            // 10 moves on by 18.
            position += 2 + ((std::uint64_t{bytes[2]} << 8) | bytes[3]);
        }
        if (position > end || end - position < 9) {
            return std::nullopt;
        }
    }
}

// [SECTION] candidates from the file's own structures

struct JpegCandidate {
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;
};

// These limits bound the work a damaged or looping directory structure can cause.
constexpr std::size_t max_ifds = 64;
constexpr std::uint32_t max_ifd_entries = 2048;
constexpr std::uint32_t max_sub_ifds = 16;

// What one IFD's entries say about JPEG streams; remembered afresh for every IFD.
struct IfdJpegFields {
    // Optional, so that a missing field is told apart from a stored 0. An offset and a length are
    // paired only within one IFD.
    std::optional<std::uint32_t> jpeg_offset, jpeg_length, strip_offset, strip_length;
    bool jpeg_compression = false;
};

// A single offset fits in the entry itself; with two or more, raw_value is the position of an
// array of 4-byte offsets. Offsets past the first 16 are ignored, and an unreadable array adds
// nothing.
void push_sub_ifds(const TiffReader& reader, const TiffEntry& entry,
                   std::vector<std::uint64_t>& pending) {
    if (entry.count == 1) {
        pending.push_back(entry.raw_value);
        return;
    }
    const std::uint32_t count = std::min(entry.count, max_sub_ifds);
    std::vector<std::uint8_t> offsets(std::size_t{count} * 4);
    if (!reader.source().read(entry.raw_value, offsets)) {
        return;
    }
    for (std::uint32_t index = 0; index < count; ++index) {
        pending.push_back(reader.u32(offsets.data() + std::size_t{index} * 4));
    }
}

void take_ifd_entry(const TiffReader& reader, const TiffEntry& entry, IfdJpegFields& fields,
                    std::vector<JpegCandidate>& candidates, std::vector<std::uint64_t>& pending) {
    const std::uint32_t value = entry.first_inline_value(reader.byte_order());
    switch (entry.tag) {
        case 46:  // a preview JPEG stored as one UNDEFINED field
            // A field of at most 4 bytes is stored inside the entry, so raw_value would then be
            // data and not an offset.
            if (entry.type == tiff_type::undefined && entry.count > 4) {
                candidates.push_back({entry.raw_value, entry.count});
            }
            break;
        case 259:
            // Compression 6 and 7 are TIFF's two JPEG schemes. A strip holding lossless JPEG also
            // gets through here and is refused later, at marker C3.
            fields.jpeg_compression = value == 6 || value == 7;
            break;
        case 273:
            // Only a single strip can be taken as one continuous stream; with more, the value
            // would point to a table.
            if (entry.count == 1) {
                fields.strip_offset = value;
            }
            break;
        case 279:
            if (entry.count == 1) {
                fields.strip_length = value;
            }
            break;
        case 330:
            if ((entry.type == tiff_type::ifd || entry.type == tiff_type::long_) &&
                entry.count >= 1) {
                push_sub_ifds(reader, entry, pending);
            }
            break;
        case 513:
            fields.jpeg_offset = value;
            break;
        case 514:
            fields.jpeg_length = value;
            break;
        default:
            break;
    }
}

std::vector<JpegCandidate> collect_tiff_jpeg_candidates(const ByteSource& file) {
    std::vector<JpegCandidate> candidates;
    const std::optional<TiffReader> reader = TiffReader::open(file);
    if (!reader) {
        return candidates;
    }
    // Used as a stack: the next IFD is pushed last and so read first, before the sub-IFDs found on
    // the way.
    std::vector<std::uint64_t> pending = {reader->first_ifd()};
    std::vector<std::uint64_t> visited;
    while (!pending.empty()) {
        const std::uint64_t offset = pending.back();
        pending.pop_back();
        // Offset 0 ends a chain, and the visited list breaks cycles. After 64 IFDs the remaining
        // offsets are drained without being read.
        if (offset == 0 || visited.size() >= max_ifds ||
            std::find(visited.begin(), visited.end(), offset) != visited.end()) {
            continue;
        }
        visited.push_back(offset);
        const std::optional<TiffIfd> ifd = reader->read_ifd(offset, max_ifd_entries);
        if (!ifd) {
            continue;
        }
        IfdJpegFields fields;
        for (const TiffEntry& entry : ifd->entries) {
            take_ifd_entry(*reader, entry, fields, candidates, pending);
        }
        if (fields.jpeg_offset && fields.jpeg_length) {
            candidates.push_back({*fields.jpeg_offset, *fields.jpeg_length});
        }
        if (fields.jpeg_compression && fields.strip_offset && fields.strip_length) {
            candidates.push_back({*fields.strip_offset, *fields.strip_length});
        }
        pending.push_back(ifd->next_ifd);
    }
    return candidates;
}

// Needs a head of at least 92 bytes, since the last field read covers bytes 88 to 91. A RAF file
// yields this one candidate and its IFDs are not searched.
std::vector<JpegCandidate> seed_candidates(const ByteSource& file,
                                           std::span<const std::uint8_t> head) {
    if (std::memcmp(head.data(), "FUJIFILMCCD-RAW ", 16) == 0) {
        return {{read_u32(head.data() + 84, ByteOrder::big),
                 read_u32(head.data() + 88, ByteOrder::big)}};
    }
    return collect_tiff_jpeg_candidates(file);
}

// [SECTION] the scan for FF D8 FF

constexpr std::uint64_t scan_chunk = 4'194'304;
// Two extra bytes let a signature that starts on a chunk's last byte be seen whole. A full chunk
// has 4194306 bytes and is tested at positions 0 to 4194303; the next begins at 4194304, so no
// position is tested twice.
constexpr std::uint64_t scan_overlap = 2;
// Bounds that keep a crafted file from stalling the scan: marker steps per hit and in all,
// and measured streams kept. Real previews need a few dozen steps each.
constexpr std::uint64_t steps_per_hit = 512;
constexpr std::uint64_t steps_per_scan = 1 << 20;
constexpr std::size_t max_scanned_streams = 256;

// Adds to what the candidates gave and keeps it when a read fails or a limit is reached. Hits
// carry no length. The search resumes one byte after a hit, so a thumbnail nested inside a preview
// is found too.
void scan_for_jpegs(const platform::FileReader& file, std::uint64_t file_length,
                    std::vector<EmbeddedJpeg>& found) {
    std::vector<std::uint8_t> chunk;
    StepBudget scan_budget{steps_per_scan};
    std::size_t kept = 0;
    for (std::uint64_t start = 0; start < file_length; start += scan_chunk) {
        chunk.resize(std::min(file_length - start, scan_chunk + scan_overlap));
        if (!file.read_exactly(start, chunk)) {
            return;
        }
        const FileRegionSource source(file, 0, file_length, chunk, start);
        for (std::size_t position = 0; position + 2 < chunk.size(); ++position) {
            // The search stops two bytes short of the chunk's end, which keeps next[1] and next[2]
            // inside it.
            const auto* next = static_cast<const std::uint8_t*>(
                std::memchr(chunk.data() + position, 0xFF, chunk.size() - 2 - position));
            if (next == nullptr) {
                break;
            }
            position = static_cast<std::size_t>(next - chunk.data());
            if (next[1] != 0xD8 || next[2] != 0xFF) {
                continue;
            }
            // A hit may use up to 512 steps but no more than the scan has left, so the subtraction
            // below cannot go under zero.
            StepBudget hit_budget{std::min(steps_per_hit, scan_budget.steps)};
            const std::uint64_t before = hit_budget.steps;
            auto measured = measure_jpeg(source, start + position, std::nullopt, hit_budget);
            scan_budget.steps -= before - hit_budget.steps;
            if (measured) {
                found.push_back(*measured);
                if (++kept == max_scanned_streams) {
                    return;
                }
            }
            if (scan_budget.steps == 0) {
                return;
            }
        }
    }
}

// [SECTION] orders

std::vector<EmbeddedJpeg> verify_jpeg_candidates(const ByteSource& file,
                                                 const std::vector<JpegCandidate>& candidates) {
    std::vector<EmbeddedJpeg> found;
    for (const JpegCandidate& candidate : candidates) {
        StepBudget budget;
        if (auto measured = measure_jpeg(file, candidate.offset, candidate.length, budget)) {
            found.push_back(*measured);
        }
    }
    return found;
}

// One entry per offset; at a shared offset the one whose length the file states wins.
void remove_repeated_offsets(std::vector<EmbeddedJpeg>& found) {
    // std::unique keeps the first of equal neighbours, so the entry with a length has to sort
    // ahead of the one without.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.offset != b.offset) {
            return a.offset < b.offset;
        }
        return a.length.has_value() && !b.length.has_value();
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const auto& a, const auto& b) { return a.offset == b.offset; }),
                found.end());
}

void put_in_size_order(std::vector<EmbeddedJpeg>& found) {
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.longer_side() != b.longer_side()) {
            return a.longer_side() < b.longer_side();
        }
        return a.offset < b.offset;
    });
}

constexpr std::uint32_t scan_threshold = 1024;
constexpr std::size_t head_size = 92;

}  // namespace

// Widened to 64 bits so the product cannot wrap. 16384 x 8192 is exactly the limit and passes.
bool is_plausible_frame(std::uint32_t width, std::uint32_t height) {
    return width != 0 && height != 0 && std::uint64_t{width} * height <= max_frame_area;
}

std::optional<EmbeddedJpeg> jpeg_sof_size(const ByteSource& source, std::uint64_t offset,
                                          std::optional<std::uint64_t> length) {
    StepBudget budget;
    return measure_jpeg(source, offset, length, budget);
}

std::optional<EmbeddedJpeg> jpeg_sof_size(const platform::FileReader& file,
                                          std::uint64_t file_length, std::uint64_t offset,
                                          std::optional<std::uint64_t> length) {
    return jpeg_sof_size(FileRegionSource(file, 0, file_length), offset, length);
}

std::vector<EmbeddedJpeg> find_embedded_jpegs(const std::filesystem::path& path) {
    auto file = platform::FileReader::open(path);
    if (!file) {
        return {};
    }
    // An unknown size becomes 0; measure_jpeg then refuses every candidate, the scan has nothing
    // to read and the result is empty.
    const std::uint64_t file_length = file->size().value_or(0);
    std::array<std::uint8_t, head_size> head{};
    if (!file->read_exactly(0, head)) {
        return {};
    }
    const FileRegionSource source(*file, 0, file_length, head);
    std::vector<EmbeddedJpeg> found = verify_jpeg_candidates(source, seed_candidates(source, head));
    // The empty test must come first, as max_element would return end(). A largest frame of 160 x
    // 120 starts the scan, one of 1616 x 1080 does not.
    if (found.empty() || std::max_element(found.begin(), found.end(), [](auto& a, auto& b) {
                             return a.longer_side() < b.longer_side();
                         })->longer_side() < scan_threshold) {
        scan_for_jpegs(*file, file_length, found);
    }
    remove_repeated_offsets(found);
    put_in_size_order(found);
    return found;
}

}  // namespace kestrane
