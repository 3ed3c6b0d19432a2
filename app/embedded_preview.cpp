/*
 * Turns a list of measured previews into one decoded picture by trying them in order of preference
 * until one succeeds. decode_embedded_preview gets the order from attempt_order and passes each
 * candidate to a single PreviewDecoder, which reads the bytes, decodes them and then fits and
 * turns the image. The decoder lives for the whole call, so the orientation and the sensor size
 * are looked up at most once however many candidates fail. A failure only moves on to the next
 * candidate, and the last error is the one reported.
 */
#include "app/embedded_preview.hpp"

#include <algorithm>

#include "app/decode_budget.hpp"
#include "app/jpeg_decoding.hpp"
#include "app/metadata.hpp"
#include "app/unicode.hpp"
#include "platform/file_reader.hpp"
#include "platform/system_codecs.hpp"

namespace kestrane {
namespace {

constexpr std::size_t preview_read_chunk = 1024 * 1024;

using Decoded = std::expected<DecodedImage, std::string>;

// The bytes of one preview: its stated length when the file holds that much, else read in
// chunks up to its end-of-image marker, at most preview_read_limit bytes.
std::expected<std::vector<std::uint8_t>, std::string> read_preview(const platform::FileReader& file,
                                                                   std::uint64_t file_length,
                                                                   const EmbeddedJpeg& candidate) {
    // Guards the subtraction: an offset at or past the end leaves 0 bytes instead of wrapping to a
    // huge number.
    const std::uint64_t available =
        file_length > candidate.offset ? file_length - candidate.offset : 0;
    // A stated length that runs past the file's end is ignored, and the end marker is looked for
    // instead.
    if (candidate.length && *candidate.length <= available) {
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min(*candidate.length, preview_read_limit)));
        auto got = file.read_at(candidate.offset, bytes);
        if (!got) {
            return std::unexpected(got.error().text());
        }
        // The read may return fewer bytes than asked for; the unfilled tail must not reach the
        // decoder.
        bytes.resize(*got);
        return bytes;
    }
    std::vector<std::uint8_t> bytes;
    JpegEndFinder finder;
    std::optional<std::size_t> end;
    const std::uint64_t limit = std::min(available, preview_read_limit);
    while (bytes.size() < limit && !end && !finder.malformed()) {
        const std::size_t start = bytes.size();
        bytes.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(start + preview_read_chunk, limit)));
        auto got = file.read_at(candidate.offset + start, std::span(bytes).subspan(start));
        if (!got) {
            return std::unexpected(got.error().text());
        }
        bytes.resize(start + *got);
        if (*got == 0) {
            break;
        }
        // The finder is given the whole buffer, not just the new chunk, and its answer counts from
        // the stream's start. For an end at 1.5 MiB, two chunks are read and the buffer is then
        // cut to 1.5 MiB. Without an end, all bytes read are returned and the decoder judges them.
        end = finder.advance(bytes);
    }
    if (end) {
        bytes.resize(*end);
    }
    return bytes;
}

// The order candidates are tried in: the start, the larger ones, then the smaller ones.
std::vector<std::size_t> attempt_order(const std::vector<EmbeddedJpeg>& candidates, DecodeMode mode,
                                       std::uint32_t max_side) {
    // Needs at least one candidate, or the index would wrap. With longer sides 160, 1024 and 4000
    // and a max_side of 800, a thumbnail gives the order 1, 2, 0; full mode gives 2, 1, 0. If none
    // reaches max_side, the largest stays the start.
    std::size_t start = candidates.size() - 1;
    if (mode == DecodeMode::Thumbnail) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].longer_side() >= max_side) {
                start = i;
                break;
            }
        }
    }
    std::vector<std::size_t> order;
    for (std::size_t i = start; i < candidates.size(); ++i) {
        order.push_back(i);
    }
    for (std::size_t i = start; i-- > 0;) {
        order.push_back(i);
    }
    return order;
}

// Compares long side with long and short with short, so orientation does not matter: 4000 x 6000
// reaches 6000 x 4000, but 6000 x 3376 does not.
bool reaches(PixelSize preview, PixelSize sensor) {
    return std::max(preview.width, preview.height) >= std::max(sensor.width, sensor.height) &&
           std::min(preview.width, preview.height) >= std::min(sensor.width, sensor.height);
}

class PreviewDecoder {
  public:
    PreviewDecoder(const std::filesystem::path& path, DecodeMode mode, std::uint32_t max_side)
        : path_(path),
          mode_(mode),
          max_side_(max_side),
          orientation_(exif_orientation_of_file(path)) {}

    Decoded decode(const EmbeddedJpeg& candidate, bool largest) {
        auto file = platform::FileReader::open(path_);
        if (!file) {
            return std::unexpected(file.error().text());
        }
        auto length = file->size();
        if (!length) {
            return std::unexpected(length.error().text());
        }
        auto stream = read_preview(*file, *length, candidate);
        if (!stream) {
            return std::unexpected(stream.error());
        }
        auto decoding = decode_jpeg(*stream, mode_, max_side_, DctScaling::cover_box);
        if (!decoding) {
            return std::unexpected(decoding.error());
        }
        // Frees the compressed bytes, up to 64 MiB, before the fitting and turning that follow.
        stream->clear();
        stream->shrink_to_fit();
        const PixelSize frame = decoding->frame;
        // Has to be worked out before the image is moved from below.
        const bool scaled =
            PixelSize{decoding->held.image.width, decoding->held.image.height} != frame;
        DecodedImage image =
            finish_decode(std::move(decoding->held), mode_, max_side_, orientation_);
        // The sensor check stands last so that the system codec is asked only when nothing else
        // has already marked the image as reduced.
        image.reduced = image.reduced || scaled || !largest || !reaches_sensor(frame);
        return image;
    }

  private:
    bool reaches_sensor(PixelSize frame) {
        if (!sensor_read_) {
            if (auto size = platform::system_image_size(path_)) {
                sensor_ = {size->width, size->height};
            }
            // Set after a failure too, so an unreadable sensor size is not asked for again with
            // the next candidate.
            sensor_read_ = true;
        }
        // An unknown sensor (0 x 0) is never reached.
        return sensor_.width != 0 && reaches(frame, sensor_);
    }

    // Held by reference, so the caller's path must outlive the decoder.
    const std::filesystem::path& path_;
    DecodeMode mode_;
    std::uint32_t max_side_;
    std::uint32_t orientation_;
    PixelSize sensor_;
    bool sensor_read_ = false;
};

}  // namespace

std::expected<DecodedImage, std::string> decode_embedded_preview(
    const std::filesystem::path& path, const std::vector<EmbeddedJpeg>& candidates, DecodeMode mode,
    std::uint32_t max_side) {
    const std::string shown = to_valid_utf8(path.native());
    if (candidates.empty()) {
        return std::unexpected("No embedded preview in " + shown);
    }
    PreviewDecoder decoder(path, mode, max_side);
    std::string last_error;
    for (std::size_t index : attempt_order(candidates, mode, max_side)) {
        const EmbeddedJpeg& candidate = candidates[index];
        // Compared by value, which singles out the last entry because find_embedded_jpegs leaves
        // one entry per offset.
        auto image = decoder.decode(candidate, candidate == candidates.back());
        if (image) {
            return image;
        }
        last_error = image.error();
    }
    return std::unexpected("Cannot decode the preview of " + shown + ": " + last_error);
}

}  // namespace kestrane
