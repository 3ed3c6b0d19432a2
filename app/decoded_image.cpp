/*
 * Reworks decoded 8-bit pixels in memory: widens them to RGBA, shrinks them by area averaging and
 * turns them upright. Pictures are packed row after row with no padding, and everything but
 * expand_to_rgba expects four bytes per pixel, so widening comes first. fit_and_convert_rgba gets
 * its target from fitted_size and leaves the shrinking to reduce_box, which weighs source pixels
 * by their overlap with each output pixel. The functions share no state.
 */
#include "app/decoded_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrane {
namespace {

constexpr double largest_side = 4294967295.0;

std::uint32_t rounded_side(double value) {
    const double rounded = std::round(value);  // halves away from zero
    // Clamped before the cast, since converting an out-of-range double is undefined. The lower
    // bound keeps thin pictures visible: 10000 x 10 fitted to 256 gives a height of 0.256, which
    // rounds to 0 and becomes 1.
    return static_cast<std::uint32_t>(std::clamp(rounded, 1.0, largest_side));
}

// The source pixels one output pixel covers along one axis, with the length of each overlap.
struct Span {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t weight_index = 0;  // into AxisWeights::weights
};

// The weights of all spans lie end to end in one vector. Spans refer to them by index because a
// pointer would dangle when the vector grows.
struct AxisWeights {
    std::vector<Span> spans;
    std::vector<float> weights;
};

// Cuts the source axis into `target` equal stretches. For 5 to 2 the scale is 2.5: output 0 takes
// pixels 0 to 2 with weights 1, 1, 0.5, and output 1 takes pixels 2 to 4 with 0.5, 1, 1. Each
// span's weights add up to the scale, apart from rounding. `target` must not be zero.
AxisWeights axis_weights(std::uint32_t source, std::uint32_t target) {
    AxisWeights axis;
    axis.spans.reserve(target);
    const double scale = static_cast<double>(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        const double start = i * scale;
        const double end = std::min((i + 1) * scale, static_cast<double>(source));
        const auto first = static_cast<std::uint32_t>(start);
        const auto last = std::min(static_cast<std::uint32_t>(std::ceil(end)), source);
        // At least one pixel per span, even if rounding makes the stretch look empty.
        Span span{first, std::max(last, first + 1) - first,
                  static_cast<std::uint32_t>(axis.weights.size())};
        for (std::uint32_t j = 0; j < span.count; ++j) {
            const double lo = std::max(start, static_cast<double>(first + j));
            const double hi = std::min(end, static_cast<double>(first + j + 1));
            axis.weights.push_back(static_cast<float>(std::max(hi - lo, 0.0)));
        }
        axis.spans.push_back(span);
    }
    return axis;
}

bool is_opaque(const std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) {
            return false;
        }
    }
    return true;
}

// Adding a half before the truncating cast rounds to nearest, so 127.6 becomes 128; the clamp
// keeps the sum within a byte.
std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// One source row averaged horizontally into `out` (4 floats per output pixel); colour is
// premultiplied by alpha unless the picture is opaque.
void reduce_row(const std::uint8_t* row, const AxisWeights& across, bool opaque, float* out) {
    for (const Span& span : across.spans) {
        float r = 0, g = 0, b = 0, a = 0;
        const std::uint8_t* pixel = row + static_cast<std::size_t>(span.first) * 4;
        const float* weight = across.weights.data() + span.weight_index;
        for (std::uint32_t j = 0; j < span.count; ++j, pixel += 4) {
            const float w = weight[j];
            // Weighting by alpha keeps the hidden colour of transparent pixels out of the average.
            // Opaque red beside fully transparent green, merged into one pixel, stays pure red
            // with alpha 128.
            const float alpha_weight = opaque ? w : w * pixel[3];
            r += alpha_weight * pixel[0];
            g += alpha_weight * pixel[1];
            b += alpha_weight * pixel[2];
            a += w * pixel[3];
        }
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = a;
        out += 4;
    }
}

}  // namespace

// Scales both sides by the same ratio so that the longer one meets max_side: 6000 x 4000 into 256
// gives 256 x 171. A picture that already fits is never enlarged, and a max_side of 0 counts as 1.
PixelSize fitted_size(PixelSize source, std::uint32_t max_side) {
    const double side = max_side == 0 ? 1.0 : max_side;
    const double ratio = std::min(side / source.width, side / source.height);
    if (ratio >= 1.0) {
        return source;
    }
    return {rounded_side(source.width * ratio), rounded_side(source.height * ratio)};
}

// Averages across and then down, holding just two rows of floats instead of a whole intermediate
// picture. Both target sides must be non-zero, as the scales divide by them.
DecodedImage reduce_box(const DecodedImage& image, PixelSize target) {
    const AxisWeights across = axis_weights(image.width, target.width);
    const AxisWeights down = axis_weights(image.height, target.height);
    const bool opaque = is_opaque(image.rgba);
    const std::size_t out_row_floats = static_cast<std::size_t>(target.width) * 4;
    const std::size_t source_stride = static_cast<std::size_t>(image.width) * 4;

    DecodedImage result;
    result.width = target.width;
    result.height = target.height;
    result.rgba.resize(rgba_bytes(target.width, target.height));

    // Each output row sums the horizontally reduced source rows it covers; a source row on
    // the border of two output rows is reduced twice rather than kept, which costs little.
    std::vector<float> row_sums(out_row_floats);
    std::vector<float> accumulated(out_row_floats);
    // The source pixels under one output pixel, fractions included, which is also the sum of their
    // combined weights: 5 x 4 reduced to 2 x 2 gives 2.5 x 2 = 5.
    const float area = static_cast<float>(static_cast<double>(image.width) / target.width *
                                          image.height / target.height);
    for (std::uint32_t y = 0; y < target.height; ++y) {
        const Span& span = down.spans[y];
        std::fill(accumulated.begin(), accumulated.end(), 0.0f);
        for (std::uint32_t j = 0; j < span.count; ++j) {
            reduce_row(image.rgba.data() + (span.first + j) * source_stride, across, opaque,
                       row_sums.data());
            const float w = down.weights[span.weight_index + j];
            for (std::size_t k = 0; k < out_row_floats; ++k) {
                accumulated[k] += w * row_sums[k];
            }
        }
        std::uint8_t* out = result.rgba.data() + static_cast<std::size_t>(y) * out_row_floats;
        for (std::size_t k = 0; k < out_row_floats; k += 4) {
            const float alpha_sum = accumulated[k + 3];
            // Premultiplied sums divide by the alpha they carry; opaque ones by the area.
            const float divisor = opaque ? area : alpha_sum;
            // With transparency the divisor is zero when every covered pixel is fully transparent;
            // the output is then transparent black, and nothing is divided by zero.
            if (divisor <= 0.0f) {
                std::memset(out + k, 0, 4);
                continue;
            }
            out[k] = to_byte(accumulated[k] / divisor);
            out[k + 1] = to_byte(accumulated[k + 1] / divisor);
            out[k + 2] = to_byte(accumulated[k + 2] / divisor);
            // Alpha itself was not premultiplied, so its mean is taken over the area, unlike the
            // colours above.
            out[k + 3] = opaque ? 255 : to_byte(alpha_sum / area);
        }
    }
    return result;
}

DecodedImage fit_and_convert_rgba(DecodedImage image, DecodeMode mode, std::uint32_t max_side) {
    // Cleared first, so that the flag ends up true only if this call shrinks the picture.
    image.reduced = false;
    if (mode != DecodeMode::Thumbnail) {
        return image;
    }
    const PixelSize source{image.width, image.height};
    const PixelSize target = fitted_size(source, max_side);
    if (target == source) {
        return image;
    }
    DecodedImage result = reduce_box(image, target);
    result.reduced = true;
    return result;
}

// Walks the output pixels and works out which source pixel each one shows. The values 2 to 8 are
// the EXIF orientations that need a change; 1 is upright already, and 1, 0 and values above 8
// return the picture untouched.
DecodedImage apply_orientation(DecodedImage image, std::uint32_t orientation) {
    if (orientation < 2 || orientation > 8) {
        return image;
    }
    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    // Orientations 5 to 8 exchange rows and columns, so the output's width is the source's height.
    const bool swap = orientation >= 5;
    const std::uint32_t out_w = swap ? h : w;
    const std::uint32_t out_h = swap ? w : h;
    // A separate buffer, because turning in place would overwrite pixels not yet read.
    std::vector<std::uint8_t> out(image.rgba.size());
    const auto* source = image.rgba.data();
    for (std::uint32_t y = 0; y < out_h; ++y) {
        std::uint8_t* target = out.data() + static_cast<std::size_t>(y) * out_w * 4;
        for (std::uint32_t x = 0; x < out_w; ++x, target += 4) {
            std::uint32_t sx = x;
            std::uint32_t sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                // A clockwise quarter turn: in a 3 x 2 source, output (0, 0) reads (0, 1), so the
                // bottom-left corner moves to the top left. Case 8 turns the other way, and cases
                // 5 and 7 mirror along a diagonal.
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            std::memcpy(target, source + (static_cast<std::size_t>(sy) * w + sx) * 4, 4);
        }
    }
    image.rgba = std::move(out);
    image.width = out_w;
    image.height = out_h;
    return image;
}

// Expects width x height x `channels` packed bytes at the start of the buffer: grey, grey with
// alpha, or RGB.
void expand_to_rgba(DecodedImage& image, unsigned channels) {
    if (channels == 4) {
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    image.rgba.resize(pixels * 4);
    // Taken after the resize, which may move the buffer.
    std::uint8_t* data = image.rgba.data();
    // Widening in place runs from the last pixel, so no source byte is overwritten unread.
    for (std::size_t i = pixels; i-- > 0;) {
        const std::uint8_t* in = data + i * channels;
        // Built aside because source and destination can overlap: with three channels, pixel 1 is
        // read from bytes 3 to 5 and written to bytes 4 to 7.
        std::uint8_t pixel[4];
        switch (channels) {
            case 1:
                pixel[0] = pixel[1] = pixel[2] = in[0];
                pixel[3] = 255;
                break;
            case 2:
                pixel[0] = pixel[1] = pixel[2] = in[0];
                pixel[3] = in[1];
                break;
            default:
                pixel[0] = in[0];
                pixel[1] = in[1];
                pixel[2] = in[2];
                pixel[3] = 255;
                break;
        }
        std::memcpy(data + i * 4, pixel, 4);
    }
}

}  // namespace kestrane
