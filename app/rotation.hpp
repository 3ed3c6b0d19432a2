// Lossless quarter turns of photo files, and taking them back. `rotation_class` is a pure test
// of the extension that any thread may call (the grid and the viewer choose their tooltips by
// it); everything else writes the user's files and runs on the engine thread only, one call at
// a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace kestrane {

// How a file is turned, by its extension alone.
enum class RotationClass : std::uint8_t {
    ExifOrientation = 0,  // JPEG and TIFF: the EXIF Orientation value is written
    PixelRewrite = 1,     // PNG and BMP: the pixels are turned and the file encoded again
    DisplayOnly = 2,      // everything else: never written, turned on screen only
};

[[nodiscard]] RotationClass rotation_class(const std::filesystem::path& path);

// The file as a turn left it: an undo writes nothing back into a file that has changed since.
struct TurnedFileState {
    std::uint64_t size = 0;
    platform::FileTime modified;
    platform::FileIdentity identity;

    friend bool operator==(const TurnedFileState&, const TurnedFileState&) = default;
};

// The bytes an in-place edit overwrote, at their file offset.
struct OverwrittenBytes {
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 2> bytes{};
};

// What a turn written to a file needs to be taken back exactly.
struct RotationUndo {
    std::optional<std::string> old_bytes;         // the whole old content of a rewritten file
    std::optional<OverwrittenBytes> overwritten;  // or the old bytes of an in-place edit
    platform::FileTime old_write_time;
    bool right = true;
    std::optional<TurnedFileState> turned_state;  // none when it could not be read back
};

// A turn that changed the file. `problem` tells of a step after the new content was written
// that failed (setting the time, flushing): the file is turned all the same.
struct RotationDone {
    RotationUndo undo;
    std::optional<std::string> problem;  // "<path>: <system text>"
};

// Turns one file a quarter turn, clockwise when `right`. Errors read "<path>: <reason>", the
// reason translated; the file is then as it was (a TIFF file may keep an unreferenced IFD at
// its end).
[[nodiscard]] std::expected<RotationDone, std::string> rotate_file(
    const std::filesystem::path& path, bool right);

// What an undo of a turn came to.
struct TurnBack {
    enum class Outcome : std::uint8_t {
        restored,  // old content and time are back
        failed,    // nothing or only part was restored: the undo may be tried again
        changed,   // the file is gone or changed since the turn: nothing was written
    };
    Outcome outcome = Outcome::restored;
    std::optional<std::string> error;  // "<path>: <reason>" unless restored cleanly
};

// Writes back the exact old bytes and last-write time. On a partial failure the record learns
// what the file now is, so that a retry finds it as this undo left it.
[[nodiscard]] TurnBack turn_file_back(const std::filesystem::path& path, RotationUndo& undo);

// The whole content of a photo replaced through ".<name>.kestrane-turn" beside it, keeping its
// permission bits. An error is the bare reason; the photo then holds its old content.
[[nodiscard]] std::expected<void, std::string> replace_photo_contents(
    const std::filesystem::path& path, std::string_view content);

// The last-write time a turn gives a file last written at `before`: `step_nanoseconds` later,
// or earlier when later would change the whole second (steps below a second only, and never
// before 1970), so that the catalog's seconds stay while the cache key's nanoseconds change.
[[nodiscard]] platform::FileTime turned_write_time(platform::FileTime before,
                                                   std::int64_t step_nanoseconds);

}  // namespace kestrane
