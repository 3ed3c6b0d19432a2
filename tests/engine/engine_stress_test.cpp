#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/support/engine_harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int photo_count = 1000;

std::string numbered(const char* prefix, int i, const char* extension) {
    return prefix + std::to_string(i) + extension;
}

// Another program at work in the folder while the engine sorts: it adds new photos and renames
// others, never over an existing name. It records where each content it touched now lives.
class Disturber {
  public:
    explicit Disturber(fs::path root) : root_(std::move(root)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Disturber() { stop(); }

    void stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // Content -> name, for every file it added or renamed.
    std::map<std::string, std::string> placed;

  private:
    void run() {
        for (int round = 0; !stop_.load(); ++round) {
            const std::string added = numbered("new_", round, ".jpg");
            write_file(root_ / added, "added " + std::to_string(round));
            placed["added " + std::to_string(round)] = added;
            // Every seventh photo loses its JPEG to a rename, unless the engine took it first.
            const int victim = (round * 7) % photo_count;
            const std::string from = numbered("IMG_", victim, ".JPG");
            const std::string to = numbered("renamed_", victim, ".JPG");
            std::error_code error;
            if (!fs::exists(root_ / to)) {
                fs::rename(root_ / from, root_ / to, error);
                if (!error) {
                    placed["jpeg " + std::to_string(victim)] = to;
                }
            }
        }
    }

    fs::path root_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(EngineStress, SortsWhileAnotherProgramChangesTheFolderLoseNothing) {
    TempFolder folder;
    std::map<std::string, std::string> expected;  // content -> name at the end
    for (int i = 0; i < photo_count; ++i) {
        folder.write(numbered("IMG_", i, ".CR2"), "raw " + std::to_string(i));
        folder.write(numbered("IMG_", i, ".JPG"), "jpeg " + std::to_string(i));
        expected["raw " + std::to_string(i)] = numbered("IMG_", i, ".CR2");
        expected["jpeg " + std::to_string(i)] = numbered("IMG_", i, ".JPG");
    }
    const fs::path root = fs::canonical(folder.path());
    EngineHarness engine;
    const std::vector<std::uint64_t> ids = ids_of(engine.open(root));
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(photo_count));

    Disturber disturber(root);
    std::size_t moved_photos = 0;
    for (std::size_t start = 0; start < ids.size(); start += 25) {
        std::vector<std::uint64_t> chunk(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                         ids.begin() + static_cast<std::ptrdiff_t>(start + 25));
        const SortTarget target = (start / 25) % 2 == 0 ? SortTarget::Keep : SortTarget::Reject;
        EngineUpdate reply = engine.sort(target, chunk);
        if (reply.message == "Finish the recovery with Undo first.") {
            EXPECT_FALSE(engine.undo().message);
            reply = engine.sort(target, chunk);
        }
        moved_photos += reply.sorted_into != sorted_into_nothing ? 1 : 0;
    }
    disturber.stop();
    EXPECT_GT(moved_photos, 0U);
    for (const auto& [content, name] : disturber.placed) {
        expected[content] = name;
    }

    // Every content that ever existed is in the folder tree exactly once.
    std::multiset<std::string> all;
    for (const auto& [content, name] : expected) {
        all.insert(content);
    }
    EXPECT_EQ(content_set(root), all);

    // Undo takes every move back: no name the engine left was taken meanwhile.
    undo_everything(engine);
    std::map<std::string, std::string> found;
    for (const auto& [content, path] : contents_of(root)) {
        found[content] = path;
    }
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(fs::exists(root / "keep"));
    EXPECT_FALSE(fs::exists(root / "rejected"));
}

}  // namespace
}  // namespace kestrane::testing
