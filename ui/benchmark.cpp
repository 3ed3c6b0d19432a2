/*
 * Measures the running application against time budgets and writes the outcome as result files.
 * App::benchmark_step moves BenchmarkState forward by at most one step per call: it waits for the
 * first figures, swaps the displayed photos for a large replicated grid, scrolls through it
 * collecting frame times, then times the arrival of the next viewer image. benchmark_figures
 * condenses the state into single values, with infinity for a missing milestone or an empty sample
 * list, and both the report and the verdict work from those. The preload step must directly follow
 * the last scroll step, because scrolling only increments the counter.
 */
#include "ui/benchmark.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/unicode.hpp"
#include "ui/app.hpp"
#include "ui/result_files.hpp"
#include "ui/viewer_geometry.hpp"

namespace kestrane::ui {
namespace {

// Spells non-finite values itself, since the text printf gives for NaN differs between C
// libraries. A milestone that was not reached is infinity and reads "inf ms" in the report.
std::string milliseconds_text(double value) {
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (std::isnan(value)) {
        return "NaN";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

// Strict, so a figure equal to its budget fails. NaN compares false and infinity is not below even
// an infinite budget, so a missing figure fails at any scale.
bool below(double value, double budget) {
    return value < budget;
}

}  // namespace

double elapsed_ms(BenchmarkClock::time_point from, BenchmarkClock::time_point to) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from);
    const auto seconds = nanoseconds.count() / 1'000'000'000;
    const auto rest = nanoseconds.count() % 1'000'000'000;
    return double(seconds) * 1000 + double(rest) / 1'000'000;
}

void record_catalog_milestone(BenchmarkState& state, bool catalog_complete,
                              BenchmarkClock::time_point now) {
    // Both branches require an empty figure, so a milestone keeps the time of its earliest
    // recording.
    if (catalog_complete && !state.final_metadata_ms) {
        state.final_metadata_ms = elapsed_ms(state.started, now);
    } else if (!state.provisional_catalog_ms) {
        state.provisional_catalog_ms = elapsed_ms(state.started, now);
    }
}

std::vector<Photo> replicate_grid_entries(const std::vector<Photo>& photos, std::uint64_t first,
                                          std::uint64_t end) {
    std::vector<Photo> entries;
    // Without this guard an empty source would divide by zero in the modulo, and a reversed range
    // would wrap the unsigned size passed to reserve.
    if (photos.empty() || end <= first) {
        return entries;
    }
    entries.reserve(end - first);
    for (std::uint64_t i = first; i < end; ++i) {
        // With 3 photos and the range [0, 5) the sources are 0, 1, 2, 0, 1. The new id keeps
        // repeated photos distinct.
        Photo copy = photos[i % photos.size()];
        copy.id = i;
        entries.push_back(std::move(copy));
    }
    return entries;
}

std::optional<double> parse_budget_scale(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // A value beyond the range reads as its infinity or its zero, as a float parser gives.
        return std::strtod(std::string(text).c_str(), nullptr);
    }
    // Parsing "1.5x" stops at the x, so result.ptr falls short of the end and the text is refused.
    if (result.ec != std::errc{} || result.ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

double budget_scale_from_environment() {
    const char* text = std::getenv("KESTRANE_BUDGET_SCALE");
    if (text == nullptr) {
        return 1;
    }
    const std::string_view view(text);
    // Text that conversion to valid UTF-8 would alter is treated like an absent variable.
    if (to_valid_utf8(view) != view) {
        return 1;
    }
    return parse_budget_scale(view).value_or(1);
}

// Takes the list by value because sorting reorders it. For 150 samples the index is 14250 / 100 =
// 142, which leaves seven samples after it. std::strong_order also places NaN, whereas a plain
// less-than would break the ordering std::sort requires.
double percentile_95(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end(),
              [](double a, double b) { return std::strong_order(a, b) < 0; });
    const std::size_t index = samples.size() * 95 / 100;
    return index < samples.size() ? samples[index] : INFINITY;
}

BenchmarkFigures benchmark_figures(const BenchmarkState& state, BenchmarkClock::time_point now,
                                   std::uint64_t animations) {
    BenchmarkFigures figures;
    figures.provisional_catalog_ms = state.provisional_catalog_ms.value_or(INFINITY);
    figures.first_preview_ms = state.first_preview_ms.value_or(INFINITY);
    figures.first_viewport_ms = state.first_viewport_ms.value_or(INFINITY);
    figures.final_metadata_ms = state.final_metadata_ms.value_or(INFINITY);
    figures.list_construction_ms = state.list_construction_ms;
    // Widening the floats for the shared percentile function and narrowing the result again loses
    // nothing, as the result is one of the samples or infinity.
    figures.cpu_p95_ms = static_cast<float>(percentile_95(
        std::vector<double>(state.cpu_samples_ms.begin(), state.cpu_samples_ms.end())));
    figures.interval_p95_ms = percentile_95(state.interval_samples_ms);
    figures.preload_ms = state.preload_started ? elapsed_ms(*state.preload_started, now) : INFINITY;
    figures.animations = animations;
    return figures;
}

std::string benchmark_report(const BenchmarkFigures& figures) {
    const auto line = [](std::string_view label, double value) {
        return std::string(label) + milliseconds_text(value) + " ms\n";
    };
    // The grid size is written out here and has to follow benchmark_grid_entries if that constant
    // changes.
    return "Grid entries: 50000\n" + line("Provisional catalog: ", figures.provisional_catalog_ms) +
           line("First preview: ", figures.first_preview_ms) +
           line("First viewport: ", figures.first_viewport_ms) +
           line("Final metadata: ", figures.final_metadata_ms) +
           line("List construction: ", figures.list_construction_ms) +
           line("Rendered frame CPU p95: ", figures.cpu_p95_ms) +
           line("Frame interval p95: ", figures.interval_p95_ms) +
           line("Preloaded next image: ", figures.preload_ms) +
           "Animations loaded: " + std::to_string(figures.animations) + "\nCache: runtime\n";
}

// First viewport and final metadata are reported but not judged. A scale of 2 turns the 16.7 ms
// frame budgets into 33.4 ms.
bool benchmark_passes(const BenchmarkFigures& figures, double scale) {
    return below(figures.provisional_catalog_ms, 1000 * scale) &&
           below(figures.first_preview_ms, 500 * scale) &&
           below(figures.list_construction_ms, 1000 * scale) &&
           below(double(figures.cpu_p95_ms), 16.7 * scale) &&
           below(figures.interval_p95_ms, 16.7 * scale) && below(figures.preload_ms, 50 * scale);
}

// [SECTION] The step of the App

void App::benchmark_step(MainWindow& window) {
    BenchmarkState& state = *benchmark_state_;
    const auto now = BenchmarkClock::now();
    // Checked before the waiting conditions below, so a run that cannot progress still ends.
    if (now - state.started >= benchmark_time_limit) {
        (void)write_result_file(state.probe_dir / fail_file_name, "Benchmark timed out");
        state.finished = true;
        window.close_window();
        return;
    }
    window.request_repaint();
    const std::uint64_t ready = textures_->ready_count();
    if (ready > 0 && !state.first_preview_ms) {
        state.first_preview_ms = elapsed_ms(state.started, now);
    }
    // More than 11 means at least twelve ready textures; without them the run stays at step 0
    // until the time limit.
    if (ready > 11 && !state.first_viewport_ms) {
        state.first_viewport_ms = elapsed_ms(state.started, now);
    }
    if (busy_.busy || !busy_.pending_sorts.empty() || copy_search_running_ ||
        !state.first_viewport_ms || !state.final_metadata_ms) {
        return;
    }
    if (state.step == 0) {
        // An empty list leaves nothing to replicate: the run then ends by the time-out.
        if (textures_->pending_count() != 0 || displayed_.photos.empty()) {
            return;
        }
        const auto t0 = BenchmarkClock::now();
        const std::vector<Photo> clone = displayed_.photos;
        displayed_.photos = replicate_grid_entries(clone, 0, benchmark_grid_entries);
        // Turns run parallel to photos, so they are resized together; the preload step later reads
        // turns[1].
        displayed_.turns.assign(benchmark_grid_entries, 0);
        grid_layout_.dirty = true;
        state.list_construction_ms = elapsed_ms(t0, BenchmarkClock::now());
        state.last_frame = BenchmarkClock::now();
        state.step = 1;
    } else if (state.step <= benchmark_last_scroll_step) {
        // Steps 31 to 180 are sampled, giving 150 intervals. CPU times that are not positive are
        // left out, so that list can be shorter.
        if (state.step > benchmark_warm_up_steps) {
            const double cpu = window.previous_frame_cpu_time().count();
            if (cpu > 0) {
                state.cpu_samples_ms.push_back(static_cast<float>(cpu * 1000));
            }
            state.interval_samples_ms.push_back(elapsed_ms(state.last_frame, now));
        }
        state.last_frame = now;
        state.scroll_target = float(state.step) * benchmark_scroll_per_step;
        ++state.step;
    } else if (state.step == benchmark_preload_step) {
        if (!viewer_open_) {
            open_viewer();
        }
        displayed_.current_index = 0;
        if (displayed_.photos.size() < 2) {
            return;
        }
        // From here the viewer's own preloading of the next photo is what is timed.
        const Photo& next = displayed_.photos[1];
        const ImVec4 area = gallery_rect_;
        // Stored once so that request_benchmark_preload and benchmark_preload_settled use the same
        // path and size.
        state.preload_key = ImageKey{
            fit_file(*next.files),
            viewer_decode_size(*next.files, next.aspect_ratio, displayed_.turns[1], area.z - area.x,
                               area.w - area.y, window.pixels_per_point())};
        displayed_.current_index = 1;
        state.preload_started = now;
        state.step = benchmark_report_step;
    } else if (benchmark_preload_settled(state)) {
        // Uses the time read at the top of this call, so building the report does not count
        // towards the preload figure.
        const BenchmarkFigures figures =
            benchmark_figures(state, now, textures_->animation_count());
        const std::string report = benchmark_report(figures);
        std::error_code ignored;
        std::filesystem::create_directories(state.probe_dir, ignored);
        (void)write_result_file(state.probe_dir / performance_file_name, report);
        const bool passed = benchmark_passes(figures, budget_scale_from_environment());
        (void)write_result_file(state.probe_dir / (passed ? pass_file_name : fail_file_name),
                                report);
        state.finished = true;
        window.close_window();
    }
}

void App::request_benchmark_preload() {
    if (benchmark_state_ && benchmark_state_->preload_key && !benchmark_state_->finished) {
        const ImageKey& key = *benchmark_state_->preload_key;
        (void)textures_->request_image(key.path, key.size);
    }
}

// A failed decode settles the wait as well as a finished one, so the report is still written.
bool App::benchmark_preload_settled(const BenchmarkState& state) {
    if (!state.preload_key) {
        return true;
    }
    return textures_->find_image(*state.preload_key).has_value() ||
           textures_->errors().contains(*state.preload_key);
}

}  // namespace kestrane::ui
