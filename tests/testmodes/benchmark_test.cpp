// The benchmark's figures, report and verdict.
#include <gtest/gtest.h>

#include "tests/support/environment.hpp"
#include "ui/benchmark.hpp"

namespace kestrane::ui {
namespace {

// Each judged figure sits just inside its limit, so a test can push a single one over and know
// which caused the verdict. An infinite final_metadata_ms still passes, as the first check in
// VerdictIsStrictAndScaled shows.
BenchmarkFigures passing_figures() {
    BenchmarkFigures figures;
    figures.provisional_catalog_ms = 999;
    figures.first_preview_ms = 499;
    figures.first_viewport_ms = INFINITY;  // reported, not judged
    figures.final_metadata_ms = INFINITY;
    figures.list_construction_ms = 999;
    figures.cpu_p95_ms = 16.6F;
    figures.interval_p95_ms = 16.6;
    figures.preload_ms = 49;
    return figures;
}

// The whole text has to be a number: "2x" and " 2" fall back to 1, just as unset and empty do.
// Zero and negative values are taken as they are, and "1e999" overflows to infinity.
TEST(Benchmark, BudgetScaleFromTheEnvironment) {
    struct Case {
        const char* text;
        double scale;
    };
    const std::vector<Case> cases = {
        {nullptr, 1}, {"2", 2},   {"2x", 1}, {"", 1},           {" 2", 1},
        {"0.5", 0.5}, {"-1", -1}, {"0", 0},  {"inf", INFINITY}, {"1e999", INFINITY},
        {"\xFF", 1},
    };
    for (const Case& c : cases) {
        testing::ScopedEnvironment environment({{"KESTRANE_BUDGET_SCALE", c.text}});
        EXPECT_EQ(budget_scale_from_environment(), c.scale) << (c.text ? c.text : "unset");
    }
}

TEST(Benchmark, VerdictIsStrictAndScaled) {
    EXPECT_TRUE(benchmark_passes(passing_figures(), 1));
    BenchmarkFigures at_limit = passing_figures();
    at_limit.interval_p95_ms = 16.7;
    // 16.6 passes at scale 1 and 16.7 does not, so reaching the limit already fails. Scale 2
    // doubles the limit to 33.4, which lets the same figure through.
    EXPECT_FALSE(benchmark_passes(at_limit, 1));
    EXPECT_TRUE(benchmark_passes(at_limit, 2));
    BenchmarkFigures no_cpu = passing_figures();
    no_cpu.cpu_p95_ms = INFINITY;
    // A figure that was not measured stays infinite, and no finite scale can lift a limit above
    // it.
    EXPECT_FALSE(benchmark_passes(no_cpu, 1000));
    BenchmarkFigures slow_preload = passing_figures();
    slow_preload.preload_ms = 50;
    EXPECT_FALSE(benchmark_passes(slow_preload, 1));
    // The scale stretches the 50 ms limit to 55 ms.
    EXPECT_TRUE(benchmark_passes(slow_preload, 1.1));
}

TEST(Benchmark, PercentileTakesTheElementAtNinetyFivePercent) {
    std::vector<double> samples;
    // Pushed in falling order, so the expected result depends on the function sorting: 95% of 150
    // is 142.5, cut to index 142, which holds 143 once sorted.
    for (int i = 150; i >= 1; --i) {
        samples.push_back(i);
    }
    EXPECT_EQ(percentile_95(samples), 143);  // index 142 of 150
    EXPECT_EQ(percentile_95({}), INFINITY);
    EXPECT_EQ(percentile_95({3}), 3);
    // Total order: a NaN sorts last, so it is never the 95th percentile of 150 samples.
    samples.front() = NAN;
    // The NaN replaced the 150 at the front, so the sorted values up to index 142 are unchanged.
    EXPECT_EQ(percentile_95(samples), 143);
}

// Just two milestones and two CPU samples are set, so the other timings print as inf. The p95 of
// two samples is at index 1 (1.9 cut down), hence 2.500, and 12.3456 rounds to 12.346.
TEST(Benchmark, ReportHasElevenLines) {
    BenchmarkState state;
    state.started = BenchmarkClock::now();
    state.provisional_catalog_ms = 12.3456;
    state.list_construction_ms = 4.5;
    state.cpu_samples_ms = {1.25F, 2.5F};
    const auto report = benchmark_report(benchmark_figures(state, state.started, 3));
    EXPECT_EQ(report,
              "Grid entries: 50000\n"
              "Provisional catalog: 12.346 ms\n"
              "First preview: inf ms\n"
              "First viewport: inf ms\n"
              "Final metadata: inf ms\n"
              "List construction: 4.500 ms\n"
              "Rendered frame CPU p95: 2.500 ms\n"
              "Frame interval p95: inf ms\n"
              "Preloaded next image: inf ms\n"
              "Animations loaded: 3\n"
              "Cache: runtime\n");
}

// The flag picks the milestone: false sets the provisional catalog, true the final metadata. The
// later updates at 9 and 30 ms must leave the recorded 5 and 20 alone.
TEST(Benchmark, MilestonesTakeTheFirstUpdateOfEachKind) {
    BenchmarkState state;
    state.started = BenchmarkClock::now();
    record_catalog_milestone(state, false, state.started + std::chrono::milliseconds(5));
    record_catalog_milestone(state, false, state.started + std::chrono::milliseconds(9));
    record_catalog_milestone(state, true, state.started + std::chrono::milliseconds(20));
    record_catalog_milestone(state, true, state.started + std::chrono::milliseconds(30));
    EXPECT_EQ(state.provisional_catalog_ms, 5);
    EXPECT_EQ(state.final_metadata_ms, 20);
}

TEST(Benchmark, EntriesRepeatThePhotosWithNewIds) {
    std::vector<Photo> photos;
    for (std::uint64_t i = 0; i < 12; ++i) {
        Photo photo;
        // Source ids start at 100, so an id copied from a photo could not pass for the entry's own
        // index.
        photo.id = 100 + i;
        photo.files = std::make_shared<const std::vector<std::filesystem::path>>(
            std::vector<std::filesystem::path>{"/p/" + std::to_string(i)});
        photo.total_size = i;
        photos.push_back(std::move(photo));
    }
    const auto entries = replicate_grid_entries(photos, 0, benchmark_grid_entries);
    ASSERT_EQ(entries.size(), benchmark_grid_entries);
    EXPECT_EQ(entries[49'999].id, 49'999U);
    EXPECT_EQ(entries[49'999].total_size, 7U);      // 4,166 full rounds, then the first 8
    // Comparing shared pointers compares addresses, so equal paths in a separate vector would fail
    // here.
    EXPECT_EQ(entries[12].files, photos[0].files);  // shared, not copied
    EXPECT_TRUE(replicate_grid_entries({}, 0, 10).empty());
}

}  // namespace
}  // namespace kestrane::ui
