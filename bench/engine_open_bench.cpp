// Opening a folder through the engine thread: listing, grouping into photos, ids, the reply.
// The folder holds generated files: RAW+JPEG pairs and lone JPEG files, plus a few others.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "app/channel.hpp"
#include "app/engine.hpp"
#include "platform/files.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// A folder of `file_count` generated files, made once per size for the whole run.
const testing::TempFolder& generated_folder(int file_count) {
    static std::map<int, std::unique_ptr<testing::TempFolder>> folders;
    auto& folder = folders[file_count];
    if (!folder) {
        folder = std::make_unique<testing::TempFolder>();
        for (int i = 0; i < file_count; ++i) {
            const std::string stem = "IMG_" + std::to_string(i / 2);
            // Two thirds of the stems are RAW+JPEG pairs, the rest lone JPEG and PNG files.
            const bool paired = (i / 2) % 3 != 0;
            const std::string name = stem + (i % 2 == 0 ? ".JPG" : (paired ? ".CR2" : "_b.png"));
            folder->write(name, name);
        }
    }
    return *folder;
}

void BM_EngineOpen(benchmark::State& state) {
    const auto& folder = generated_folder(static_cast<int>(state.range(0)));
    auto commands = bounded_channel<EngineCommand>(32);
    auto updates = unbounded_channel<EngineUpdate>();
    auto requests = unbounded_channel<PhotoInfoBatch>();
    auto results = bounded_channel<PhotoInfoResults>(1);
    auto copy_requests = bounded_channel<DuplicateSearchRequest>(1);  // never asked for here
    auto copy_results = bounded_channel<DuplicateSearchResult>(1);
    if (!start_engine_thread({std::move(commands.receiver),
                              std::move(updates.sender),
                              std::move(requests.sender),
                              std::move(results.receiver),
                              std::move(copy_results.receiver),
                              std::move(copy_requests.sender),
                              RepaintCallback(),
                              {}})) {
        state.SkipWithError("cannot start the engine");
        return;
    }
    std::size_t photos = 0;
    for (auto _ : state) {
        if (!commands.sender.try_send({EngineCommand::Open{folder.path()}})) {
            state.SkipWithError("cannot send");
            break;
        }
        std::optional<EngineUpdate> reply;
        do {
            reply = updates.receiver.receive();
        } while (reply && reply->listing);
        if (!reply) {
            state.SkipWithError("engine gone");
            break;
        }
        photos = reply->photos.size();
        (void)requests.receiver.try_receive();  // the catalog info thread's share, dropped
    }
    state.counters["photos"] = static_cast<double>(photos);
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    commands.sender.close();
    while (updates.receiver.receive()) {
    }
}

// The listing alone, for comparison: what the file system costs of an Open.
void BM_ListFolder(benchmark::State& state) {
    const auto& folder = generated_folder(static_cast<int>(state.range(0)));
    std::size_t files = 0;
    for (auto _ : state) {
        auto listing = platform::FolderListing::open(folder.path());
        files = 0;
        while (listing) {
            auto next = listing->next();
            if (!next || !*next) {
                break;
            }
            ++files;
        }
    }
    state.counters["files"] = static_cast<double>(files);
}

BENCHMARK(BM_ListFolder)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineOpen)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrane
