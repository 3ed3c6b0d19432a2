// Animated GIF files as animations: the frames read one at a time and composed onto the
// canvas, shrunk by halves while together they would hold more than their budget, and the
// timeline that plays them. Any thread: plain records, and functions that share nothing
// between calls.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrane {

// How often an animation plays: for ever, or `count` passes and then stays on its last frame.
struct Repeat {
    enum class Kind : std::uint32_t { Infinite = 0, Finite = 1 };
    Kind kind = Kind::Infinite;
    std::uint32_t count = 0;  // passes, for Finite

    [[nodiscard]] static Repeat infinite() { return {}; }
    [[nodiscard]] static Repeat finite(std::uint32_t passes) { return {Kind::Finite, passes}; }
    friend bool operator==(const Repeat&, const Repeat&) = default;
};

struct AnimationTimeline {
    // The end of each frame in milliseconds from the start of a pass; strictly increasing.
    std::vector<std::uint64_t> frame_ends_ms;
    Repeat repeat;
};

// The timeline of frames shown for `delays_ms` each; a delay of 0 lasts 1 ms.
[[nodiscard]] AnimationTimeline animation_timeline(const std::vector<std::uint32_t>& delays_ms,
                                                   Repeat repeat);

// The frames of an animation, ready for upload.
struct AnimationFrames {
    // Straight (not premultiplied) RGBA rows from the top, width x height x 4 bytes each, in
    // display order.
    std::vector<std::vector<std::uint8_t>> frames;
    AnimationTimeline timeline;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t bytes = 0;  // the frames' RGBA bytes together
};

// Decoded frame bytes an animation may hold: at native size, and at any other size.
inline constexpr std::uint64_t native_animation_budget = 64ULL * 1024 * 1024;
inline constexpr std::uint64_t sized_animation_budget = 16ULL * 1024 * 1024;
// The most frames an animation keeps, and what each frame counts against the budget at
// least, so that a file of countless tiny frames cannot hold the decoder or the UI.
inline constexpr std::size_t max_animation_frames = 4096;
inline constexpr std::uint64_t min_frame_cost = 4096;

// The budget of a request of `size` (0: native size).
[[nodiscard]] constexpr std::uint64_t animation_budget(std::uint32_t size) {
    return size == 0 ? native_animation_budget : sized_animation_budget;
}

// Decodes the GIF file at `path` as an animation fitted into `max_side` (never enlarged)
// whose frames hold at most `budget` bytes, halving its sides while they would hold more.
// The error says why the file cannot be shown as an animation (unreadable, a canvas larger
// than any still picture may be, a broken frame, too many frames, too large even at 64
// pixels on its longer side, fewer than two frames); such a file is shown as a still picture.
[[nodiscard]] std::expected<AnimationFrames, std::string> decode_animation(
    const std::filesystem::path& path, std::uint32_t max_side, std::uint64_t budget);

}  // namespace kestrane
