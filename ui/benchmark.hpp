// The benchmark mode: the real application measured on a real folder, one step per frame
// right after the frame, and its report with a PASS or FAIL verdict. The figures and the
// verdict are pure functions; the step is `App::benchmark_step`. UI thread only.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/decode_queue.hpp"
#include "app/photo.hpp"

namespace kestrane::ui {

using BenchmarkClock = std::chrono::steady_clock;

inline constexpr std::uint64_t benchmark_grid_entries = 50'000;
inline constexpr std::chrono::seconds benchmark_time_limit{51};
inline constexpr std::uint32_t benchmark_warm_up_steps = 30;
inline constexpr std::uint32_t benchmark_last_scroll_step = 180;
inline constexpr std::uint32_t benchmark_preload_step = 181;
inline constexpr std::uint32_t benchmark_report_step = 182;
inline constexpr float benchmark_scroll_per_step = 125;

struct BenchmarkState {
    std::optional<double> provisional_catalog_ms;
    std::optional<double> first_preview_ms;
    std::optional<double> first_viewport_ms;
    std::optional<double> final_metadata_ms;
    std::filesystem::path probe_dir;
    std::vector<float> cpu_samples_ms;
    std::vector<double> interval_samples_ms;
    BenchmarkClock::time_point started;
    BenchmarkClock::time_point last_frame;
    std::optional<BenchmarkClock::time_point> preload_started;
    // The viewer's fitted image of the entry moved to, whose arrival ends the preload figure.
    std::optional<ImageKey> preload_key;
    double list_construction_ms = 0;
    std::uint32_t step = 0;
    float scroll_target = 0;
    bool finished = false;
};

// Milliseconds between two instants of the monotonic clock.
[[nodiscard]] double elapsed_ms(BenchmarkClock::time_point from, BenchmarkClock::time_point to);

// An engine update was drained: the first with a complete catalog gives the final metadata
// figure, the first without one the provisional catalog figure.
void record_catalog_milestone(BenchmarkState& state, bool catalog_complete,
                              BenchmarkClock::time_point now);

// For every i in [first, end): a copy of photos[i mod n] with the id i, its file list shared.
// Empty when there are no photos.
[[nodiscard]] std::vector<Photo> replicate_grid_entries(const std::vector<Photo>& photos,
                                                        std::uint64_t first, std::uint64_t end);

// The whole text as a floating-point number; every finite or infinite value is accepted.
[[nodiscard]] std::optional<double> parse_budget_scale(std::string_view text);
// K from KESTRANE_BUDGET_SCALE: 1 when the variable is absent or does not parse.
[[nodiscard]] double budget_scale_from_environment();

// The element at floor(count × 95 / 100) of the list sorted in IEEE 754 total order, or
// infinity when the list is empty.
[[nodiscard]] double percentile_95(std::vector<double> samples);

struct BenchmarkFigures {
    double provisional_catalog_ms = INFINITY;
    double first_preview_ms = INFINITY;
    double first_viewport_ms = INFINITY;
    double final_metadata_ms = INFINITY;
    double list_construction_ms = INFINITY;
    float cpu_p95_ms = INFINITY;
    double interval_p95_ms = INFINITY;
    double preload_ms = INFINITY;
    std::uint64_t animations = 0;
};

[[nodiscard]] BenchmarkFigures benchmark_figures(const BenchmarkState& state,
                                                 BenchmarkClock::time_point now,
                                                 std::uint64_t animations);
// The eleven lines of performance.txt.
[[nodiscard]] std::string benchmark_report(const BenchmarkFigures& figures);
// Every judged figure strictly below its budget times `scale`.
[[nodiscard]] bool benchmark_passes(const BenchmarkFigures& figures, double scale);

}  // namespace kestrane::ui
