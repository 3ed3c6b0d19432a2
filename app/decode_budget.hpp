// The process-wide budget of decoded bytes in flight: every decode reserves what its header
// says it will hold at its peak (decoder buffers, conversion and turned copies) before it
// allocates, and gives it back when it is done, so that four decoders together stay bounded
// however large the files they meet. Any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "app/decoded_image.hpp"

namespace kestrane {

// Bytes that all decodes in flight may hold together.
inline constexpr std::uint64_t decode_budget_bytes = 1024ull * 1024 * 1024;
// What one decode's decoder may allocate: 512 MiB.
inline constexpr std::uint64_t decoder_allocation_limit = 512ull * 1024 * 1024;
// The largest RGBA picture that can become a texture: 256 MiB.
inline constexpr std::uint64_t largest_texture_bytes = 256ull * 1024 * 1024;
// The largest frame any decoding path accepts: 2^27 pixels.
inline constexpr std::uint64_t largest_frame_pixels = 134217728;

class DecodeBudget;

// Bytes held from the budget; given back when it ends.
class BudgetReservation {
  public:
    BudgetReservation() = default;
    BudgetReservation(BudgetReservation&& other) noexcept;
    BudgetReservation& operator=(BudgetReservation&& other) noexcept;
    BudgetReservation(const BudgetReservation&) = delete;
    BudgetReservation& operator=(const BudgetReservation&) = delete;
    ~BudgetReservation();

    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }

  private:
    friend class DecodeBudget;
    BudgetReservation(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    void release();
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

class DecodeBudget {
  public:
    explicit DecodeBudget(std::uint64_t capacity) : capacity_(capacity) {}

    // Reserves `bytes`, waiting while other decodes hold too much; more than the whole budget
    // fails at once with the budget's error text. A thread holds one reservation at a time,
    // so waiting can never close a circle.
    [[nodiscard]] std::expected<BudgetReservation, std::string> reserve(std::uint64_t bytes);

    [[nodiscard]] std::uint64_t capacity() const { return capacity_; }
    [[nodiscard]] std::uint64_t in_flight() const;
    // The most bytes held at once since the last reset_peak.
    [[nodiscard]] std::uint64_t peak() const;
    void reset_peak();

  private:
    friend class BudgetReservation;
    void give_back(std::uint64_t bytes);

    const std::uint64_t capacity_;
    mutable std::mutex mutex_;  // guards in_flight_ and peak_
    std::condition_variable released_;
    std::uint64_t in_flight_ = 0;
    std::uint64_t peak_ = 0;
};

// The one budget all decoding paths of the process share.
[[nodiscard]] DecodeBudget& decode_budget();

// "Image exceeds the decoding budget": the text of a frame that no path accepts.
[[nodiscard]] std::string budget_error_text();
// The decoders' text for a decode that would allocate more than their limit.
[[nodiscard]] std::string memory_limit_error_text();
// "Image too large to show", in the interface language: a full-size picture that could never
// become a texture.
[[nodiscard]] std::string too_large_to_show_text();

// The checks every path makes on a header before it allocates: both sides non-zero and at
// most 2^27 pixels; in Full mode, at most 256 MiB of RGBA. Answers the refusal's text.
[[nodiscard]] std::optional<std::string> refuse_frame(PixelSize frame, DecodeMode mode);

// Reserves from the process budget what a decode will hold at its peak: `decoder_bytes`
// inside the decoder beside its RGBA `output`, then room for the copies made from that
// output (the turned picture in Full mode; the box-fitted one and its turned copy in
// Thumbnail mode). More than `decoder_limit` for decoder and output together fails at once.
[[nodiscard]] std::expected<BudgetReservation, std::string> reserve_for_decode(
    std::uint64_t decoder_bytes, PixelSize output, DecodeMode mode, std::uint32_t max_side,
    std::uint64_t decoder_limit = decoder_allocation_limit);

// A decoded picture with the budget it still holds while it is reduced and turned.
struct HeldImage {
    DecodedImage image;
    BudgetReservation reservation;
};

// The common last steps of every path: fitted into the box in Thumbnail mode (marking it
// reduced), then turned by the EXIF orientation; the reservation ends with it.
[[nodiscard]] DecodedImage finish_decode(HeldImage held, DecodeMode mode, std::uint32_t max_side,
                                         std::uint32_t orientation);

}  // namespace kestrane
