// The photo-info pass over a generated folder of 1,000 camera-style JPEG files, on the
// calling thread alone and on four scoped threads. Each file carries 128 KiB of picture data
// after its headers, so that the first 64 KiB read is a whole one as with camera files. The
// files stay in the page cache after the first run: this measures the pass, not the disk.
#include <benchmark/benchmark.h>

#include "app/catalog.hpp"
#include "app/photo_info.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

constexpr int photo_count = 1000;

struct Corpus {
    testing::TempFolder folder;
    std::vector<Photo> photos;

    Corpus() {
        const std::string jpeg = testing::encode_jpeg(640, 480) + std::string(128 << 10, '\x5A');
        const auto styles = testing::camera_styles();
        std::vector<FolderEntry> entries;
        for (int i = 0; i < photo_count; ++i) {
            const auto& style = styles[static_cast<std::size_t>(i) % styles.size()];
            const std::string tiff =
                testing::camera_exif(style, static_cast<std::uint32_t>(i % 8 + 1),
                                     "2024:03:01 10:00:00", "2024:03:01 10:00:00");
            const auto path = folder.write("IMG_" + std::to_string(1000 + i) + ".JPG",
                                           testing::with_exif_segment(jpeg, tiff));
            entries.push_back({path, 0, 0});
        }
        photos = group_into_photos(entries);
    }
};

const Corpus& corpus() {
    static const Corpus shared;  // made once, removed when the program ends
    return shared;
}

void photo_info_pass(benchmark::State& state) {
    const Corpus& files = corpus();
    const auto processors = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_photo_infos(files.photos, processors));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.photos.size()));
    state.counters["threads"] = info_thread_count(processors, files.photos.size());
}

BENCHMARK(photo_info_pass)
    ->Arg(1)
    ->Arg(4)
    ->ArgName("processors")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane
