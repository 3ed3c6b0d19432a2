// Thumbnail decoding at 256 pixels over a corpus of 12-megapixel JPEG files of about 4 MB (as
// cameras write them), generated into a temporary folder at start, beside a bare TurboJPEG
// decode at 1/8 scale of the same files; and RAW thumbnails from embedded previews beside a
// full LibRaw decode.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/decoding.hpp"
#include "app/file_bytes.hpp"
#include "app/system_decoding.hpp"
#include "tests/support/dng_fixture.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

// At these sizes one photo takes 36,000,000 bytes as RGB before it is encoded.
constexpr int corpus_files = 12;
constexpr int photo_width = 4000;
constexpr int photo_height = 3000;

// A photo-like picture: smooth light falling across the frame, fine texture and sensor noise,
// so that a quality-92 4:2:2 JPEG of it weighs about what a camera writes.
std::vector<std::uint8_t> photo_pixels(unsigned seed, int width, int height) {
    // The seed fixes the noise, so repeated runs with the same standard library encode the same
    // pictures. The values are drawn in loop order; reordering the loops would change the files.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 5.0f);
    // The cast comes first so that the whole product is computed as size_t.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Light stays between 60 and 180, with one wave about 3,000 pixels wide; the seed
            // shifts it sideways, so the photos differ in more than their noise.
            const float light = 120 + 60 * std::sin(x * 0.0021f + seed) * std::cos(y * 0.0017f);
            const float texture = 25 * std::sin(x * 0.37f + y * 0.11f) * std::sin(y * 0.29f);
            std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                // The channels are weighted 0.8, 0.95 and 1.1. Before noise the values lie between
                // 60 * 0.8 - 25 = 23 and 180 * 1.1 + 25 = 223, so clamping is rare, but converting
                // an out-of-range float to a byte would be undefined.
                const float value = light * (0.8f + 0.15f * c) + texture + noise(random);
                p[c] = static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
            }
        }
    }
    return rgb;
}

std::string encode_photo(unsigned seed, int width, int height, int quality) {
    const auto rgb = photo_pixels(seed, width, height);
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With `out` null and no flags, TurboJPEG allocates the output itself, so it has to be
    // released with tjFree, after the copy into `file`. The pitch of 0 stands for tightly packed
    // rows.
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_422, quality,
                0);
    std::string file(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    return file;
}

struct Corpus {
    testing::TempFolder folder;
    std::vector<std::filesystem::path> jpegs;
    std::vector<std::filesystem::path> raws;
    std::uint64_t jpeg_bytes = 0;

    Corpus() {
        for (int i = 0; i < corpus_files; ++i) {
            const std::string jpeg =
                encode_photo(static_cast<unsigned>(i), photo_width, photo_height, 92);
            jpeg_bytes += jpeg.size();
            jpegs.push_back(folder.write("photo-" + std::to_string(i) + ".jpg", jpeg));
        }
        // RAW files as cameras write them: the sensor data and a 1620 x 1080 preview.
        for (int i = 0; i < 2; ++i) {
            // Seeds 100 and 101 keep the previews different from the JPEG photos, which use 0 to
            // 11.
            const std::string preview = encode_photo(100 + i, 1620, 1080, 90);
            raws.push_back(folder.write("raw-" + std::to_string(i) + ".dng",
                                        testing::linear_dng(photo_width, photo_height, preview)));
        }
    }
};

// The corpus is built at the first call, and other threads arriving meanwhile wait for it. Each
// benchmark fetches its files before its loop, which keeps the generation out of the measured
// time.
Corpus& corpus() {
    static Corpus instance;
    return instance;
}

void report_corpus(benchmark::State& state) {
    // Decimal megabytes, averaged over the JPEG files; the RAW files are not counted in
    // `jpeg_bytes`.
    state.counters["MB_per_file"] = static_cast<double>(corpus().jpeg_bytes) / corpus_files / 1e6;
}

void ThumbnailPath(benchmark::State& state) {
    const auto& files = corpus().jpegs;
    // Four threads start at files 0, 3, 6 and 9 of the twelve, so they do not all begin with the
    // same one.
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 3;
    for (auto _ : state) {
        auto image = decode_image(files[next++ % files.size()], DecodeMode::Thumbnail, 256);
        // The photos are wider than high, so the width is the side expected to reach 256. A wrong
        // size ends the run as an error instead of giving a time for different work.
        if (!image || image->width != 256) {
            state.SkipWithError("thumbnail failed");
            break;
        }
        // Keeps the compiler from treating the pixels as unused and dropping work that produces
        // them.
        benchmark::DoNotOptimize(image->rgba.data());
    }
    state.SetItemsProcessed(state.iterations());
    report_corpus(state);
}

// The reference: the file read and decoded by TurboJPEG at 1/8 scale to RGBA, nothing else.
void BareTurboJpegEighth(benchmark::State& state) {
    const auto& files = corpus().jpegs;
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * 3;
    // The decompressor and the pixel buffer belong to one thread and are reused. As the photos are
    // all of one size, only the first iteration has to allocate the buffer.
    tjhandle handle = tjInitDecompress();
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        auto bytes = read_file_bytes(files[next++ % files.size()], 64u << 20);
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        // The test of `bytes` must come first, as the header call dereferences it.
        if (!bytes || tjDecompressHeader3(handle, bytes->data(), bytes->size(), &width, &height,
                                          &subsampling, &colorspace) != 0) {
            state.SkipWithError("header failed");
            break;
        }
        // Rounded up as TurboJPEG does when scaling: 4000 x 3000 gives 500 x 375. For sizes that
        // are not multiples of 8, rounding down would ask for less than the 1/8 scale yields.
        const int scaled_width = (width + 7) / 8, scaled_height = (height + 7) / 8;
        pixels.resize(static_cast<std::size_t>(scaled_width) * scaled_height * 4);
        if (tjDecompress2(handle, bytes->data(), bytes->size(), pixels.data(), scaled_width, 0,
                          scaled_height, TJPF_RGBA, 0) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // The error exits leave the loop with break and not return, so the handle is released on those
    // paths too.
    tjDestroy(handle);
    state.SetItemsProcessed(state.iterations());
    report_corpus(state);
}

void RawThumbnailFromPreview(benchmark::State& state) {
    const auto& files = corpus().raws;
    // Starts at the first file without a thread offset, because this benchmark is registered for a
    // single thread.
    std::size_t next = 0;
    for (auto _ : state) {
        auto image = decode_image(files[next++ % files.size()], DecodeMode::Thumbnail, 256);
        if (!image) {
            state.SkipWithError(image.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(image->rgba.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void RawFullLibRawDecode(benchmark::State& state) {
    const auto& files = corpus().raws;
    std::size_t next = 0;
    for (auto _ : state) {
        // Goes straight to the system codecs in full mode, on the same files as
        // RawThumbnailFromPreview, so the two times can be set side by side.
        auto image = decode_with_system_codecs(files[next++ % files.size()], DecodeMode::Full, 0);
        if (!image) {
            state.SkipWithError(image.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(image->rgba.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Wall-clock time is what shows the gain from four threads; CPU time would hide it.
BENCHMARK(ThumbnailPath)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareTurboJpegEighth)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RawThumbnailFromPreview)->Unit(benchmark::kMillisecond);
// Four iterations decode each of the two RAW files twice, in place of a count chosen by the
// library.
BENCHMARK(RawFullLibRawDecode)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace kestrane
