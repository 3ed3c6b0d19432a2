/*
 * Charges each decode's expected peak memory to one shared byte count and makes a decode that does
 * not fit wait. reserve_for_decode turns picture sizes into bytes; the reservation it gets travels
 * in a HeldImage to finish_decode and, when it ends, returns its bytes and wakes the waiters. The
 * counters are touched only under the budget's mutex, while refuse_frame judges a header without
 * reserving anything.
 */
#include "app/decode_budget.hpp"

#include <algorithm>
#include <utility>

#include "app/translation.hpp"

namespace kestrane {

BudgetReservation::BudgetReservation(BudgetReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BudgetReservation& BudgetReservation::operator=(BudgetReservation&& other) noexcept {
    // Without this test a self-assignment would give back bytes that are still in use.
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

BudgetReservation::~BudgetReservation() {
    release();
}

void BudgetReservation::release() {
    if (budget_ != nullptr) {
        budget_->give_back(bytes_);
        budget_ = nullptr;
        bytes_ = 0;
    }
}

std::expected<BudgetReservation, std::string> DecodeBudget::reserve(std::uint64_t bytes) {
    // Must come before the wait: a request above the capacity would never meet the condition, even
    // with nothing in flight.
    if (bytes > capacity_) {
        return std::unexpected(budget_error_text());
    }
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return in_flight_ + bytes <= capacity_; });
    in_flight_ += bytes;
    peak_ = std::max(peak_, in_flight_);
    return BudgetReservation(this, bytes);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        in_flight_ -= bytes;
    }
    // Waiters ask for different amounts, so all are woken: a single woken one might still not fit
    // while another would.
    released_.notify_all();
}

std::uint64_t DecodeBudget::in_flight() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

std::uint64_t DecodeBudget::peak() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void DecodeBudget::reset_peak() {
    std::lock_guard lock(mutex_);
    // Restarts from what is held now, not from zero, so the peak is never below the bytes in
    // flight.
    peak_ = in_flight_;
}

DecodeBudget& decode_budget() {
    static DecodeBudget budget(decode_budget_bytes);
    return budget;
}

std::string budget_error_text() {
    return "Image exceeds the decoding budget";
}

std::string memory_limit_error_text() {
    return "Image exceeds the decoder memory limit of 512 MiB";
}

std::string too_large_to_show_text() {
    return translate_with_args("Image too large to show", {});
}

std::optional<std::string> refuse_frame(PixelSize frame, DecodeMode mode) {
    // Widened first, because 65536 x 65536 would wrap to 0 in 32 bits.
    const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
    if (pixels == 0 || pixels > largest_frame_pixels) {
        return budget_error_text();
    }
    if (mode == DecodeMode::Full && rgba_bytes(frame.width, frame.height) > largest_texture_bytes) {
        return too_large_to_show_text();
    }
    return std::nullopt;
}

std::expected<BudgetReservation, std::string> reserve_for_decode(std::uint64_t decoder_bytes,
                                                                 PixelSize output, DecodeMode mode,
                                                                 std::uint32_t max_side,
                                                                 std::uint64_t decoder_limit) {
    const std::uint64_t output_bytes = rgba_bytes(output.width, output.height);
    if (decoder_bytes + output_bytes > decoder_limit) {
        return std::unexpected(memory_limit_error_text());
    }
    // For a 4000 x 3000 output, Full mode adds another 48,000,000 bytes; Thumbnail mode at 256
    // fits it to 256 x 192 and adds only 2 x 196,608. These copies do not count towards
    // decoder_limit.
    std::uint64_t copies = output_bytes;
    if (mode == DecodeMode::Thumbnail) {
        const PixelSize fitted = fitted_size(output, max_side);
        copies = 2 * rgba_bytes(fitted.width, fitted.height);
    }
    return decode_budget().reserve(decoder_bytes + output_bytes + copies);
}

DecodedImage finish_decode(HeldImage held, DecodeMode mode, std::uint32_t max_side,
                           std::uint32_t orientation) {
    // Only the image is moved out; the reservation stays in `held` and so covers both steps.
    DecodedImage fitted = fit_and_convert_rgba(std::move(held.image), mode, max_side);
    const bool reduced = fitted.reduced;
    DecodedImage turned = apply_orientation(std::move(fitted), orientation);
    turned.reduced = reduced;
    return turned;
}

}  // namespace kestrane
