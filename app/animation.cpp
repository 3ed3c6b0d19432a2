#include "app/animation.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "app/decode_budget.hpp"
#include "app/decoded_image.hpp"
#include "app/gif_reader.hpp"
#include "platform/file_reader.hpp"

namespace kestrane {
namespace {

// Frames shorter than this are a relic of old encoders that meant "as fast as you can";
// they are played at a tenth of a second.
constexpr std::uint32_t shortest_delay_ms = 11;
constexpr std::uint32_t substitute_delay_ms = 100;
// Halving stops before the longer side would drop to this or below.
constexpr std::uint32_t smallest_longer_side = 63;

// The file read through 8 KiB at a time.
class BufferedFile {
  public:
    explicit BufferedFile(platform::FileReader reader) : reader_(std::move(reader)) {}

    std::size_t read(std::span<std::uint8_t> out) {
        std::size_t done = 0;
        while (done < out.size()) {
            if (start_ == end_ && !refill()) {
                break;
            }
            const std::size_t count = std::min(out.size() - done, end_ - start_);
            std::memcpy(out.data() + done, buffer_.data() + start_, count);
            start_ += count;
            done += count;
        }
        return done;
    }

  private:
    bool refill() {
        auto count = reader_.read_at(offset_, buffer_);
        if (!count || *count == 0) {
            return false;
        }
        offset_ += *count;
        start_ = 0;
        end_ = *count;
        return true;
    }

    platform::FileReader reader_;
    std::uint64_t offset_ = 0;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

std::expected<GifReader, std::string> open_gif(const std::filesystem::path& path) {
    auto reader = platform::FileReader::open(path);
    if (!reader) {
        return std::unexpected(reader.error().text());
    }
    return GifReader::open([file = BufferedFile(std::move(*reader))](
                               std::span<std::uint8_t> out) mutable { return file.read(out); });
}

Repeat repeat_of(std::optional<std::uint16_t> loop_count) {
    if (!loop_count || *loop_count == 0) {
        return Repeat::infinite();
    }
    return Repeat::finite(std::uint32_t{*loop_count} + 1);
}

std::uint64_t frame_cost(PixelSize size) {
    return std::max(rgba_bytes(size.width, size.height), min_frame_cost);
}

std::vector<std::uint8_t> resized(std::vector<std::uint8_t> rgba, PixelSize from, PixelSize to) {
    const DecodedImage source{std::move(rgba), from.width, from.height, false};
    return reduce_box(source, to).rgba;
}

// The frame the canvas shows now, at `size`.
std::vector<std::uint8_t> frame_of(const DecodedImage& canvas, PixelSize size) {
    if (size == PixelSize{canvas.width, canvas.height}) {
        return canvas.rgba;
    }
    return reduce_box(canvas, size).rgba;
}

// The frames decoded so far at their common size.
struct FrameList {
    PixelSize size;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint32_t> delays_ms;

    // Halves the frames while one more would take them over `budget`; false when the
    // animation cannot be shown within it.
    bool make_room(std::uint64_t budget) {
        while (frame_cost(size) * (frames.size() + 1) > budget) {
            const PixelSize half{size.width / 2, size.height / 2};
            if (half.width == 0 || half.height == 0 ||
                std::max(half.width, half.height) <= smallest_longer_side) {
                return false;
            }
            for (auto& frame : frames) {
                frame = resized(std::move(frame), size, half);
            }
            size = half;
        }
        return true;
    }
};

// What the road holds at its peak: the canvas, what a disposal must restore (at most a
// canvas), the frames within their budget, and the halved copy of one of them.
std::uint64_t peak_bytes(PixelSize canvas, std::uint64_t budget) {
    return 2 * rgba_bytes(canvas.width, canvas.height) + budget + budget / 4;
}

}  // namespace

AnimationTimeline animation_timeline(const std::vector<std::uint32_t>& delays_ms, Repeat repeat) {
    AnimationTimeline timeline;
    timeline.repeat = repeat;
    timeline.frame_ends_ms.reserve(delays_ms.size());
    std::uint64_t end = 0;
    for (std::uint32_t delay : delays_ms) {
        end += std::max<std::uint32_t>(delay, 1);
        timeline.frame_ends_ms.push_back(end);
    }
    return timeline;
}

std::expected<AnimationFrames, std::string> decode_animation(const std::filesystem::path& path,
                                                             std::uint32_t max_side,
                                                             std::uint64_t budget) {
    auto gif = open_gif(path);
    if (!gif) {
        return std::unexpected(gif.error());
    }
    const PixelSize canvas_size = gif->canvas();
    const std::uint64_t canvas_pixels = std::uint64_t{canvas_size.width} * canvas_size.height;
    // The canvas is decoded whole for every frame, whatever the frames' budget: one larger
    // than any still picture may be is refused before it is allocated.
    if (canvas_pixels == 0) {
        return std::unexpected(std::string("GIF canvas is empty"));
    }
    if (canvas_pixels > largest_frame_pixels) {
        return std::unexpected(budget_error_text());
    }
    auto reservation = decode_budget().reserve(peak_bytes(canvas_size, budget));
    if (!reservation) {
        return std::unexpected(reservation.error());
    }
    DecodedImage canvas{
        std::vector<std::uint8_t>(rgba_bytes(canvas_size.width, canvas_size.height)),
        canvas_size.width, canvas_size.height, false};
    FrameList list{fitted_size(canvas_size, max_side), {}, {}};
    for (;;) {
        auto frame = gif->next_frame(canvas);
        if (!frame) {
            return std::unexpected(frame.error());
        }
        if (!*frame) {
            break;
        }
        if (list.frames.size() == max_animation_frames) {
            return std::unexpected(std::string("GIF file holds too many frames"));
        }
        if (!list.make_room(budget)) {
            return std::unexpected(std::string("GIF animation exceeds its memory budget"));
        }
        const std::uint32_t delay = (*frame)->delay_ms;
        list.delays_ms.push_back(delay < shortest_delay_ms ? substitute_delay_ms : delay);
        list.frames.push_back(frame_of(canvas, list.size));
    }
    if (list.frames.size() < 2) {
        return std::unexpected(std::string("GIF file holds fewer than two frames"));
    }
    AnimationFrames animation;
    animation.timeline = animation_timeline(list.delays_ms, repeat_of(gif->loop_count()));
    animation.width = list.size.width;
    animation.height = list.size.height;
    animation.bytes = rgba_bytes(list.size.width, list.size.height) * list.frames.size();
    animation.frames = std::move(list.frames);
    return animation;
}

}  // namespace kestrane
