// Grid thumbnails per second from four decoder threads over a generated corpus of
// 12-megapixel JPEG files of about 4 MB each: with an empty thumbnail cache (every photo
// decoded and stored) and with a warm one (every thumbnail read back from its cache file).
// The files stay in the page cache after they are written, so this measures decoding and the
// cache, not the disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/decoder_threads.hpp"
#include "tests/decode/fixtures.hpp"
#include "tests/support/decoder_pool.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

constexpr int photo_count = 32;
constexpr std::uint32_t photo_width = 4000;
constexpr std::uint32_t photo_height = 3000;
constexpr std::uint32_t grid_side = 256;

// Gradients under fine noise, so that the encoder makes a file of a camera's size.
DecodedImage textured_picture(std::uint32_t seed) {
    DecodedImage picture;
    picture.width = photo_width;
    picture.height = photo_height;
    picture.rgba.resize(rgba_bytes(photo_width, photo_height));
    std::uint32_t state = seed * 2654435761U + 1;
    std::uint8_t* pixel = picture.rgba.data();
    for (std::uint32_t y = 0; y < photo_height; ++y) {
        for (std::uint32_t x = 0; x < photo_width; ++x, pixel += 4) {
            state ^= state << 13U;
            state ^= state >> 17U;
            state ^= state << 5U;
            const std::uint32_t noise = state % 20U;
            pixel[0] = static_cast<std::uint8_t>((x * 255 / photo_width + noise) & 0xFFU);
            pixel[1] = static_cast<std::uint8_t>((y * 255 / photo_height + noise) & 0xFFU);
            pixel[2] = static_cast<std::uint8_t>(((x + y) / 32 + noise) & 0xFFU);
            pixel[3] = 255;
        }
    }
    return picture;
}

struct Corpus {
    testing::TempFolder folder;
    std::vector<std::filesystem::path> photos;
    std::uint64_t bytes = 0;

    Corpus() {
        for (int i = 0; i < photo_count; ++i) {
            const std::string jpeg = testing::jpeg_file(
                textured_picture(static_cast<std::uint32_t>(i)), testing::JpegKind::s420, 90);
            bytes += jpeg.size();
            photos.push_back(folder.write("IMG_" + std::to_string(1000 + i) + ".JPG", jpeg));
        }
    }
};

const Corpus& corpus() {
    static const Corpus shared;  // made once, removed when the program ends
    return shared;
}

// Asks for every photo's grid thumbnail and waits for all of them; false when one failed.
bool thumbnails_of(testing::DecoderPool& decoders,
                   const std::vector<std::filesystem::path>& photos) {
    for (const auto& photo : photos) {
        decoders.ask(photo, grid_side);
    }
    bool all_still = true;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        auto result = decoders.results.receiver.receive_for(std::chrono::minutes(5));
        all_still = all_still && result && std::holds_alternative<TextureImage>(result->outcome);
    }
    return all_still;
}

void report(benchmark::State& state, const Corpus& files) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.photos.size()));
    state.counters["photo_MB"] =
        static_cast<double>(files.bytes) / files.photos.size() / (1024.0 * 1024.0);
}

// Every iteration starts with an empty cache: each thumbnail is decoded and stored.
void cold_cache_thumbnails(benchmark::State& state) {
    const Corpus& files = corpus();
    for (auto _ : state) {
        state.PauseTiming();
        {
            testing::TempFolder data;
            auto decoders =
                std::make_unique<testing::DecoderPool>(thumbnail_cache_folder(data.path()));
            state.ResumeTiming();
            if (!thumbnails_of(*decoders, files.photos)) {
                state.SkipWithError("a thumbnail failed");
            }
            state.PauseTiming();
            decoders.reset();
        }
        state.ResumeTiming();
    }
    report(state, files);
}

// Every thumbnail is in the cache before the first iteration.
void warm_cache_thumbnails(benchmark::State& state) {
    const Corpus& files = corpus();
    testing::TempFolder data;
    testing::DecoderPool decoders(thumbnail_cache_folder(data.path()));
    if (!thumbnails_of(decoders, files.photos)) {
        state.SkipWithError("a thumbnail failed");
    }
    for (auto _ : state) {
        if (!thumbnails_of(decoders, files.photos)) {
            state.SkipWithError("a thumbnail failed");
        }
    }
    report(state, files);
}

BENCHMARK(cold_cache_thumbnails)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(warm_cache_thumbnails)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane
