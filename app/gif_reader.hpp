// Reading a GIF file frame by frame through giflib's record calls: only the canvas, one line
// of the frame being read and what its disposal must restore are held at a time, never the
// frames of the whole file. Any thread; one reader belongs to the thread that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "app/decoded_image.hpp"

namespace kestrane {

struct GifFrame {
    std::uint32_t delay_ms = 0;  // as the file says it, in steps of 10 ms
};

class GifReader {
  public:
    // Fills the start of `out` with the next bytes of the file and answers how many; fewer
    // than asked only at the end or on a read error.
    using Input = std::move_only_function<std::size_t(std::span<std::uint8_t> out)>;

    // Reads the header and the canvas; giflib's text when it is no GIF file.
    [[nodiscard]] static std::expected<GifReader, std::string> open(Input input);

    GifReader(GifReader&&) noexcept;
    GifReader& operator=(GifReader&&) noexcept;
    ~GifReader();

    [[nodiscard]] PixelSize canvas() const;

    // The loop count of the file's application extension seen so far (0: for ever); none
    // when the file has given none.
    [[nodiscard]] std::optional<std::uint16_t> loop_count() const;

    // Undoes the previous frame as its disposal asks, then composes the next frame onto
    // `canvas` (canvas-sized RGBA, transparent where nothing was drawn yet), clipped to the
    // canvas: data of rows and columns outside it is skipped, not decoded. None after the
    // last frame.
    [[nodiscard]] std::expected<std::optional<GifFrame>, std::string> next_frame(
        DecodedImage& canvas);

  private:
    struct State;
    explicit GifReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kestrane
