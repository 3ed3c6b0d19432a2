// Animated GIF files as a list of frames within a memory budget, for the viewer. Any thread;
// the decoder threads call it, no state is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/decoder_threads.hpp"

namespace kestrane {

// Frame budgets, counted as width x height x 4 x frames at the size being built.
inline constexpr std::uint64_t native_animation_budget = 67'108'864;  // 64 MiB
inline constexpr std::uint64_t sized_animation_budget = 16'777'216;   // 16 MiB
// A canvas larger than this is not composed at all (the image library's own limit).
inline constexpr std::uint64_t max_gif_canvas_bytes = 536'870'912;

// The frames of the GIF file at `path`, fitted into a square of `max_side`, halved while they
// exceed `budget` bytes. None, so that the file is shown as a still picture, when it cannot be
// read or decoded, has an empty canvas or fewer than two frames, or would have to shrink to 63
// pixels or less on its longer side to fit.
[[nodiscard]] std::optional<AnimationFrames> decode_gif_animation(const std::filesystem::path& path,
                                                                  std::uint32_t max_side,
                                                                  std::uint64_t budget);

}  // namespace kestrane
