// The exact-copy search over a generated folder: 400 files of 5 MiB (2 GiB), all of one size and
// extension so that every file is a candidate, half of them byte-identical copies of the other
// half. Hashing and byte comparison are timed apart, then the whole search. The files are
// written once, stay in the page cache when memory allows, and are removed at exit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/duplicates.hpp"

namespace kestrane {
namespace {

constexpr std::size_t file_count = 400;
constexpr std::size_t file_size = 5 * 1024 * 1024;

struct Corpus {
    std::filesystem::path folder;
    std::vector<Photo> photos;
    std::vector<std::filesystem::path> originals;  // originals[i] and copies[i] are identical
    std::vector<std::filesystem::path> copies;

    Corpus() {
        folder = std::filesystem::temp_directory_path() / "kestrane-duplicates-bench";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::string bytes(file_size, '\0');
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (std::size_t i = 0; i < file_count / 2; ++i) {
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(bytes.data() + at, &state, 8);
            }
            originals.push_back(write("IMG_" + std::to_string(i) + ".JPG", bytes));
            copies.push_back(write("IMG_" + std::to_string(i) + " - Copy.JPG", bytes));
        }
        for (std::size_t i = 0; i < originals.size(); ++i) {
            add_photo(originals[i]);
            add_photo(copies[i]);
        }
    }
    ~Corpus() { std::filesystem::remove_all(folder); }

    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::ssize(bytes));
        return path;
    }

    void add_photo(const std::filesystem::path& path) {
        Photo photo;
        photo.files = std::make_shared<const std::vector<std::filesystem::path>>(1, path);
        photo.id = photos.size();
        photos.push_back(std::move(photo));
    }
};

Corpus& corpus() {
    static Corpus instance;
    return instance;
}

void hash_every_file(benchmark::State& state) {
    const Corpus& data = corpus();
    for (auto _ : state) {
        for (const Photo& photo : data.photos) {
            auto digest = hash_file(photo.main_file());
            if (!digest) {
                state.SkipWithError(digest.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(digest);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_count * file_size));
}

void compare_every_copy(benchmark::State& state) {
    const Corpus& data = corpus();
    for (auto _ : state) {
        for (std::size_t i = 0; i < data.originals.size(); ++i) {
            auto same = files_identical(data.originals[i], data.copies[i]);
            if (!same || !*same) {
                state.SkipWithError("a copy compared unequal");
                return;
            }
        }
    }
    // Both files of each pair are read.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_count * file_size));
}

void whole_search(benchmark::State& state) {
    const Corpus& data = corpus();
    for (auto _ : state) {
        DuplicateSearchResult result = answer_duplicate_search({data.photos, 1});
        if (result.copy_ids.size() != file_count / 2) {
            state.SkipWithError("wrong number of copies");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_count * file_size));
}

BENCHMARK(hash_every_file)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(compare_every_copy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(whole_search)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace kestrane
