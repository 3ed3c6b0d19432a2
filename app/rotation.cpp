/*
 * Turns photo files by a quarter turn and takes such turns back. A turn first reads the file and
 * builds a plan in memory, without touching the disk; the plan holds two bytes to overwrite, a new
 * IFD to append to a TIFF file, or a whole new content, and each has its own write function. Once
 * the write has taken effect, the last-write time is moved on and the file's state is recorded.
 * turn_file_back compares the file with that record before it writes, so the record must be taken
 * after the last change.
 */
#include "app/rotation.hpp"

#include <algorithm>
#include <ctime>
#include <span>
#include <vector>

#include "app/exif_orientation.hpp"
#include "app/file_kinds.hpp"
#include "app/pixel_turn.hpp"
#include "app/translation.hpp"
#include "app/unicode.hpp"
#include "platform/file_read.hpp"
#include "platform/file_replace.hpp"
#include "platform/file_writer.hpp"

namespace kestrane {
namespace {

// [SECTION] texts and small helpers

constexpr const char* never_written_text = "this format is never written";
constexpr const char* truncated_jpeg_text = "truncated JPEG";
constexpr const char* unreadable_jpeg_text = "unreadable JPEG";
constexpr const char* truncated_exif_text = "truncated EXIF";
constexpr const char* changed_since_text = "the file has changed since it was turned";
constexpr const char* gone_text = "the file is no longer there";

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;
// A microsecond first; then the resolutions of exFAT (10 ms) and FAT (2 s), whose volumes
// would round the smaller steps away.
constexpr std::array<std::int64_t, 3> time_steps = {1'000, 10'000'000, 2'000'000'000};

std::string displayed(const std::filesystem::path& path) {
    return to_valid_utf8(path.native());
}

std::string path_error(const std::filesystem::path& path, std::string_view reason) {
    return displayed(path) + ": " + std::string(reason);
}

std::string translated(std::string_view english) {
    return std::string(translate(ui_is_french(), english));
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Each char goes through uint8_t first, since a signed char would turn 0xE1 into a negative
// number: the bytes 0x01 0x2C give 256 + 44 = 300. The caller makes sure that at + 1 lies inside
// the data.
std::uint64_t be16(std::string_view data, std::uint64_t at) {
    return (static_cast<std::uint64_t>(static_cast<std::uint8_t>(data[at])) << 8) |
           static_cast<std::uint8_t>(data[at + 1]);
}

std::optional<TurnedFileState> state_of(const std::filesystem::path& path) {
    const auto status = platform::file_status(path);
    if (!status) {
        return std::nullopt;
    }
    return TurnedFileState{status->size, status->modified, status->identity};
}

// [SECTION] what a turn writes

// The new content of the file, or the two bytes to write in place.
struct TurnWrite {
    // Exactly one of the three is set in a plan; rotate_file tests in_place, then tiff_ifd, and
    // takes new_content for granted after that.
    std::optional<std::string> new_content;
    std::optional<OverwrittenBytes> in_place;  // new bytes at their file offset
    std::optional<Bytes> tiff_ifd;             // a TIFF file's new IFD0 edit (offset + IFD)
};

using TurnPlan = std::expected<TurnWrite, std::string>;  // error: the bare reason

// Edit offsets count from the start of the TIFF data, and base is where that data begins in the
// file.
TurnWrite in_place_at(std::uint64_t base, const OrientationEdit::InPlace& edit) {
    return TurnWrite{std::nullopt, OverwrittenBytes{base + edit.offset, edit.value}, std::nullopt};
}

// The APP1 segment of a JPEG without EXIF: a big-endian TIFF with the Orientation alone.
std::string new_exif_segment(bool right) {
    // The segment has 36 bytes and its length field says 34, since a JPEG segment length counts
    // itself but not the two marker bytes. The TIFF data starts at index 10 with "MM" and 42, then
    // the offset 8 of an IFD with one entry: tag 0x0112, type 3 (SHORT), count 1.
    std::string segment = {'\xFF', '\xE1', 0, 34, 'E', 'x', 'i', 'f', 0,    0,    'M', 'M',
                           0,      42,     0, 0,  0,   8,   0,   1,   0x01, 0x12, 0,   3,
                           0,      0,      0, 1,  0,   0,   0,   0,   0,    0,    0,   0};
    // Index 29 is the low byte of the big-endian value. A photo without EXIF counts as upright, so
    // one turn gives 6 (shown turned clockwise) or 8 (counterclockwise).
    segment[29] = right ? 6 : 8;
    return segment;
}

// Where the segments of a JPEG say its EXIF block is, or where a new one goes.
struct JpegLayout {
    std::optional<std::uint64_t> exif_at;  // the APP1 marker's offset
    std::uint64_t exif_length = 0;         // its segment length field
    std::uint64_t insert_at = 2;
};

// Goes from segment to segment by their length fields until an EXIF block, the image data or the
// end marker. On each pass at + 2 <= size holds, so the two marker bytes can be read.
std::expected<JpegLayout, std::string> walk_jpeg(std::string_view data) {
    const std::uint64_t size = data.size();
    if (size < 4) {
        return std::unexpected(truncated_jpeg_text);
    }
    JpegLayout layout;
    std::uint64_t at = 2;
    for (;;) {
        if (static_cast<std::uint8_t>(data[at]) != 0xFF) {
            return std::unexpected(unreadable_jpeg_text);
        }
        const auto marker = static_cast<std::uint8_t>(data[at + 1]);
        // 0xDA starts the scan, whose compressed data has no segment lengths to follow, and 0xD9
        // ends the image. This stands before the length check because a file may end right after
        // 0xD9.
        if (marker == 0xDA || marker == 0xD9) {
            return layout;
        }
        if (at + 4 > size) {
            return std::unexpected(truncated_jpeg_text);
        }
        const std::uint64_t length = be16(data, at + 2);
        // APP1 also carries other data such as XMP, so the six signature bytes decide. The
        // explicit size 6 keeps the two zero bytes in the compared text.
        if (marker == 0xE1 && at + 10 <= size &&
            data.substr(at + 4, 6) == std::string_view("Exif\0\0", 6)) {
            layout.exif_at = at;
            layout.exif_length = length;
            return layout;
        }
        // JFIF wants its APP0 segment directly after the start marker, so a new EXIF segment goes
        // behind it: an APP0 of length 16 at offset 2 gives offset 20.
        if (at == 2 && marker == 0xE0) {
            layout.insert_at = at + 2 + length;
        }
        // The length leaves out the marker, and even a length of 0 moves on by two, so the loop
        // ends. Passing the test below also proves that insert_at lies inside the data.
        const std::uint64_t next = at + 2 + length;
        if (next + 2 > size) {
            return std::unexpected(truncated_jpeg_text);
        }
        at = next;
    }
}

TurnPlan plan_jpeg(std::string_view data, bool right) {
    const auto layout = walk_jpeg(data);
    if (!layout) {
        return std::unexpected(layout.error());
    }
    if (!layout->exif_at) {
        std::string content(data.substr(0, layout->insert_at));
        content += new_exif_segment(right);
        content += data.substr(layout->insert_at);
        return TurnWrite{std::move(content), std::nullopt, std::nullopt};
    }
    const std::uint64_t p = *layout->exif_at;
    const std::uint64_t end = p + 2 + layout->exif_length;
    // The TIFF data starts at p + 10, after the marker, the length and the six signature bytes. A
    // length below 8 would end the segment before that point and make the size computed below wrap
    // around.
    if (end < p + 10 || end > data.size()) {
        return std::unexpected(truncated_exif_text);
    }
    const auto edit = edit_exif_orientation(as_bytes(data.substr(p + 10, end - p - 10)), right);
    if (!edit) {
        return std::unexpected(edit.error());
    }
    if (const auto* in_place = std::get_if<OrientationEdit::InPlace>(&edit->change)) {
        return in_place_at(p + 10, *in_place);
    }
    const Bytes& block = std::get<OrientationEdit::NewIfd>(edit->change).bytes;
    // The block is a four-byte IFD0 offset followed by the IFD. The offset replaces four header
    // bytes, so only the rest adds to the length: 200 with a block of 34 bytes gives 230. The
    // length field has 16 bits, hence the limit.
    const std::uint64_t new_length = layout->exif_length + block.size() - 4;
    if (new_length > 0xFFFF) {
        return std::unexpected(exif_too_large_text);
    }
    // The TIFF data keeps every byte at its offset; only the IFD0 offset in its header changes
    // and the new IFD0 follows its old end, inside the grown segment.
    std::string content(data.substr(0, p + 2));
    content += static_cast<char>(new_length >> 8);
    content += static_cast<char>(new_length & 0xFF);
    // Six signature bytes and the first four of the TIFF header; the old IFD0 offset at p + 14 to
    // p + 17 is left out, and the block's first four bytes take its place.
    content += data.substr(p + 4, 10);
    content += as_text(std::span(block).first(4));
    content += data.substr(p + 18, end - p - 18);
    content += as_text(std::span(block).subspan(4));
    content += data.substr(end);
    return TurnWrite{std::move(content), std::nullopt, std::nullopt};
}

TurnPlan plan_tiff(std::string_view data, bool right) {
    const auto edit = edit_exif_orientation(as_bytes(data), right);
    if (!edit) {
        return std::unexpected(edit.error());
    }
    if (const auto* in_place = std::get_if<OrientationEdit::InPlace>(&edit->change)) {
        return in_place_at(0, *in_place);
    }
    return TurnWrite{std::nullopt, std::nullopt,
                     std::get<OrientationEdit::NewIfd>(edit->change).bytes};
}

TurnPlan plan_turn(const std::filesystem::path& path, std::string_view data, bool right) {
    switch (rotation_class(path)) {
        case RotationClass::DisplayOnly:
            return std::unexpected(never_written_text);
        case RotationClass::PixelRewrite: {
            const bool png = extension_key(path.native()) == "png";
            auto turned = png ? turn_png(as_bytes(data), right, std::time(nullptr))
                              : turn_bmp(as_bytes(data), right);
            if (!turned) {
                return std::unexpected(turned.error());
            }
            return TurnWrite{std::string(as_text(*turned)), std::nullopt, std::nullopt};
        }
        case RotationClass::ExifOrientation:
            break;
    }
    // The content chooses the format here, not the extension: a JPEG stream named .tif takes the
    // JPEG path, and everything else must parse as TIFF.
    if (data.size() >= 2 && data.substr(0, 2) == "\xFF\xD8") {
        return plan_jpeg(data, right);
    }
    return plan_tiff(data, right);
}

// [SECTION] writing

// What writing a planned turn came to: `written` once the turn has taken effect in the file.
struct WriteResult {
    // Kept apart from the error because both can hold at once: a failed flush after the write
    // leaves a turned file and a problem to tell.
    bool written = false;
    std::optional<std::string> error;  // the bare reason
};

WriteResult failed(const platform::SysError& error) {
    return {false, error.text()};
}

WriteResult written_but(const platform::SysError& error) {
    return {true, error.text()};
}

WriteResult write_in_place(const std::filesystem::path& path, const OverwrittenBytes& bytes) {
    auto file = platform::FileWriter::open_existing(path);
    if (!file) {
        return failed(file.error());
    }
    if (auto done = file->write_at(bytes.offset, bytes.bytes); !done) {
        return failed(done.error());
    }
    if (auto synced = file->sync(); !synced) {
        return written_but(synced.error());
    }
    return {true, std::nullopt};
}

// The new IFD0 goes to the end first and is flushed; only then does the header point at it,
// so that a failure on the way leaves the old IFD0 in use.
WriteResult append_tiff_ifd(const std::filesystem::path& path, std::uint64_t file_size,
                            std::span<const std::uint8_t> block) {
    auto file = platform::FileWriter::open_existing(path);
    if (!file) {
        return failed(file.error());
    }
    if (auto done = file->write_at(file_size, block.subspan(4)); !done) {
        return failed(done.error());
    }
    if (auto synced = file->sync(); !synced) {
        return failed(synced.error());
    }
    // Bytes 4 to 7 of a TIFF header hold the offset of IFD0; this write switches readers to the
    // new one.
    if (auto done = file->write_at(4, block.first(4)); !done) {
        return failed(done.error());
    }
    if (auto synced = file->sync(); !synced) {
        return written_but(synced.error());
    }
    return {true, std::nullopt};
}

WriteResult replace_whole(const std::filesystem::path& path, std::string_view content,
                          const platform::FileIdentity& before) {
    auto replaced = replace_photo_contents(path, content);
    if (replaced) {
        return {true, std::nullopt};
    }
    // The replacement reports a failure to flush the folder after its rename: the file is then
    // already the new one.
    const auto now = state_of(path);
    // A changed identity shows that the rename took effect. If the state can't be read, the turn
    // counts as not written.
    return {now && now->identity != before, replaced.error()};
}

// Moves the last-write time on from `before`, reading it back: a volume with coarse times
// rounds a small step away, and the next larger step is tried.
std::optional<std::string> set_turned_time(const std::filesystem::path& path,
                                           platform::FileTime before) {
    // Each step counts from the old time, not from the previous try, so the steps don't add up.
    for (std::int64_t step : time_steps) {
        if (auto set = platform::set_modified_time(path, turned_write_time(before, step)); !set) {
            return set.error().text();
        }
        const auto status = platform::file_status(path);
        if (!status) {
            return status.error().text();
        }
        if (status->modified != before) {
            break;
        }
    }
    return std::nullopt;
}

std::optional<std::string> joined(std::optional<std::string> first,
                                  std::optional<std::string> second) {
    if (first && second) {
        return *first + "; " + *second;
    }
    return first ? first : second;
}

}  // namespace

RotationClass rotation_class(const std::filesystem::path& path) {
    const std::string key = extension_key(path.native());
    if (is_jpeg_extension(path) || key == "tif" || key == "tiff") {
        return RotationClass::ExifOrientation;
    }
    if (key == "png" || key == "bmp") {
        return RotationClass::PixelRewrite;
    }
    return RotationClass::DisplayOnly;
}

platform::FileTime turned_write_time(platform::FileTime before, std::int64_t step_nanoseconds) {
    const std::int64_t fraction = before.nanoseconds;
    const bool within_second = step_nanoseconds < nanoseconds_per_second;
    std::int64_t total = fraction + step_nanoseconds;
    // A fraction of 999,999,500 plus 1,000 would reach the next second, so the step goes back to
    // 999,998,500 and the seconds stay. Steps of a second or more go forward, and so do times
    // before 1970.
    if (before.seconds >= 0 && within_second && total >= nanoseconds_per_second) {
        total = fraction - step_nanoseconds;
    }
    std::int64_t seconds = before.seconds + total / nanoseconds_per_second;
    total %= nanoseconds_per_second;
    // Division rounds toward zero, so a negative total borrows a second: 400,000,000 minus
    // 600,000,000 leaves -200,000,000, which becomes 800,000,000 in the second before.
    if (total < 0) {
        total += nanoseconds_per_second;
        seconds -= 1;
    }
    return {seconds, static_cast<std::uint32_t>(total)};
}

std::expected<void, std::string> replace_photo_contents(const std::filesystem::path& path,
                                                        std::string_view content) {
    const std::string_view name = file_name_of(path.native());
    if (name.empty()) {
        return std::unexpected("no file name");
    }
    // The temporary stands in the photo's own folder, so that the final rename stays within one
    // volume.
    const std::filesystem::path temporary =
        path.parent_path() / ("." + to_valid_utf8(name) + ".kestrane-turn");
    if (auto replaced = platform::replace_file_contents(path, temporary, content); !replaced) {
        return std::unexpected(replaced.error().text());
    }
    return {};
}

std::expected<RotationDone, std::string> rotate_file(const std::filesystem::path& path,
                                                     bool right) {
    const auto before = platform::file_status(path);
    if (!before) {
        return std::unexpected(path_error(path, before.error().text()));
    }
    const auto old_content = platform::read_file_contents(path);
    if (!old_content) {
        return std::unexpected(path_error(path, old_content.error().text()));
    }
    const auto plan = plan_turn(path, *old_content, right);
    if (!plan) {
        return std::unexpected(path_error(path, translated(plan.error())));
    }
    RotationDone done;
    done.undo.old_write_time = before->modified;
    done.undo.right = right;
    WriteResult write;
    if (plan->in_place) {
        const std::uint64_t at = plan->in_place->offset;
        done.undo.overwritten =
            OverwrittenBytes{at,
                             {static_cast<std::uint8_t>((*old_content)[at]),
                              static_cast<std::uint8_t>((*old_content)[at + 1])}};
        write = write_in_place(path, *plan->in_place);
    } else {
        // A TIFF file with an appended IFD has grown, and overwriting bytes can't shorten it, so
        // its undo also keeps the whole content.
        done.undo.old_bytes = *old_content;
        write = plan->tiff_ifd ? append_tiff_ifd(path, old_content->size(), *plan->tiff_ifd)
                               : replace_whole(path, *plan->new_content, before->identity);
    }
    if (!write.written) {
        return std::unexpected(path_error(path, write.error.value_or(std::string())));
    }
    // From here on the file is turned: what fails now is told, never taken for "nothing done".
    const auto time_problem = set_turned_time(path, before->modified);
    // Read after the time is set, or the record would hold an outdated time and turn_file_back
    // would refuse the undo.
    done.undo.turned_state = state_of(path);
    const auto problem = joined(write.error, time_problem);
    if (problem) {
        done.problem = path_error(path, *problem);
    }
    return done;
}

TurnBack turn_file_back(const std::filesystem::path& path, RotationUndo& undo) {
    using Outcome = TurnBack::Outcome;
    const auto status = platform::file_status(path);
    if (!status && status.error().is_not_found()) {
        return {Outcome::changed, path_error(path, translated(gone_text))};
    }
    if (!status) {
        return {Outcome::failed, path_error(path, status.error().text())};
    }
    const TurnedFileState now{status->size, status->modified, status->identity};
    // Without a recorded state nothing proves that the file is still the one the turn left, so it
    // counts as changed.
    if (!undo.turned_state || now != *undo.turned_state) {
        return {Outcome::changed, path_error(path, translated(changed_since_text))};
    }
    WriteResult write;
    if (undo.old_bytes) {
        write = replace_whole(path, *undo.old_bytes, status->identity);
    } else if (undo.overwritten) {
        write = write_in_place(path, *undo.overwritten);
    }
    // A record with neither kind of old bytes leaves the written flag false without a failure, and
    // only the time is then set back.
    if (!write.written && (undo.old_bytes || undo.overwritten)) {
        return {Outcome::failed, path_error(path, write.error.value_or(std::string()))};
    }
    std::optional<std::string> problem = write.error;
    // The time goes last because the writes above would move it again.
    if (auto set = platform::set_modified_time(path, undo.old_write_time); !set) {
        problem = joined(problem, set.error().text());
        // The old content is back: a retry must find the file as this attempt left it.
        undo.turned_state = state_of(path);
        return {Outcome::failed, path_error(path, *problem)};
    }
    if (problem) {
        return {Outcome::restored, path_error(path, *problem)};
    }
    return {Outcome::restored, std::nullopt};
}

}  // namespace kestrane
