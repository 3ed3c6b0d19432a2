/*
 * Runs catalog_info_worker on a real thread and checks which batches it answers and when it ends.
 * Batches go in through an unbounded channel and answers come back through one that holds a single
 * result. MeasuringGate stops the worker inside its first file open, so a test can queue batches
 * or close a channel at a known moment instead of relying on timing. The gate must be set before
 * the thread starts, and each test closes a channel end before it joins, since that is what makes
 * the worker return.
 */
#include "app/catalog_info.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/fault_injection.hpp"
#include "platform/thread.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

namespace faults = platform::faults;

struct InfoThread {
    Sender<PhotoInfoBatch> requests;
    Receiver<PhotoInfoResults> results;
    platform::ScopedThread thread;
};

InfoThread start_info_thread() {
    auto [request_sender, request_receiver] = unbounded_channel<PhotoInfoBatch>();
    auto [result_sender, result_receiver] = bounded_channel<PhotoInfoResults>(1);
    // The channel ends sit behind shared pointers because captures of a lambda that is not mutable
    // are const: the ends could not be moved out of it directly, but can be through the pointer.
    auto thread = platform::ScopedThread::start(
        [requests = std::make_shared<Receiver<PhotoInfoBatch>>(std::move(request_receiver)),
         results = std::make_shared<Sender<PhotoInfoResults>>(std::move(result_sender))] {
            catalog_info_worker(std::move(*requests), std::move(*results));
        });
    EXPECT_TRUE(thread.has_value());
    return {std::move(request_sender), std::move(result_receiver), std::move(*thread)};
}

// The request id doubles as the photo's modification time. The tests expect it back as sort_time,
// which shows which batch an answer was measured from.
PhotoInfoBatch batch_of(const std::filesystem::path& file, std::uint64_t request_id) {
    Photo photo;
    photo.files = std::make_shared<std::vector<std::filesystem::path>>(
        std::vector<std::filesystem::path>{file});
    photo.modified = static_cast<std::int64_t>(request_id);
    return {{photo}, request_id};
}

// Holds the first file opened by the info thread until the test lets it go.
class MeasuringGate {
  public:
    // The hook captures this, so the gate has to outlive the opens it may see.
    MeasuringGate() {
        faults::before(faults::Op::open_file, [this](const faults::Call&) {
            // exchange returns the old value, so the first open finds false and blocks, while
            // later ones find true and pass straight through.
            if (!held_.exchange(true)) {
                (void)entered_.sender.send(true);
                (void)release_.receiver.receive();
            }
        });
    }
    void wait_until_measuring() { (void)entered_.receiver.receive(); }
    void release() { (void)release_.sender.send(true); }

  private:
    std::atomic<bool> held_{false};
    Channel<bool> entered_ = unbounded_channel<bool>();
    Channel<bool> release_ = unbounded_channel<bool>();
};

TEST(CatalogInfoThread, AnswersOnlyTheNewestQueuedBatch) {
    testing::TempFolder folder;
    // Written before the gate exists, so that the gate cannot catch this write.
    const auto file = folder.write("a.jpg", testing::encode_jpeg(30, 20));
    faults::Scope scope;
    MeasuringGate gate;
    InfoThread info = start_info_thread();
    ASSERT_TRUE(info.requests.send(batch_of(file, 4)));
    gate.wait_until_measuring();
    // These queue up while the worker is held in batch 4. Once released it answers 4, then goes
    // straight to 7.
    for (const std::uint64_t id : {5, 6, 7}) {
        ASSERT_TRUE(info.requests.send(batch_of(file, id)));
    }
    gate.release();
    const auto first = info.results.receive();
    const auto second = info.results.receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->request_id, 4U);
    ASSERT_EQ(first->infos.size(), 1U);
    EXPECT_EQ(first->infos[0].sort_time, 4);
    EXPECT_EQ(second->request_id, 7U);
    ASSERT_EQ(second->infos.size(), 1U);
    EXPECT_EQ(second->infos[0].sort_time, 7) << "the answer measured batch 7 itself";
    info.requests.close();
    info.thread.join();
    // The join guarantees that the worker is gone, so this receive finds a closed channel and
    // returns empty instead of waiting.
    EXPECT_FALSE(info.results.receive()) << "batches 5 and 6 are never answered";
}

TEST(CatalogInfoThread, EmptyBatchAndEndings) {
    testing::TempFolder folder;
    const auto file = folder.write("a.jpg", testing::encode_jpeg(30, 20));
    {
        InfoThread info = start_info_thread();
        // A batch without photos still gets an answer under its own id.
        ASSERT_TRUE(info.requests.send(PhotoInfoBatch{{}, 9}));
        const auto answer = info.results.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->request_id, 9U);
        EXPECT_TRUE(answer->infos.empty());
        info.requests.close();  // the engine ends while the thread waits: it ends at once
        info.thread.join();
    }
    faults::Scope scope;
    MeasuringGate gate;
    InfoThread info = start_info_thread();
    ASSERT_TRUE(info.requests.send(batch_of(file, 1)));
    gate.wait_until_measuring();
    info.results.close();  // the engine ends during a run: the answer fails and the thread ends
    gate.release();
    info.thread.join();
    // The worker owned the receiving end, so its return disconnects the sender.
    EXPECT_FALSE(info.requests.connected());
}

}  // namespace
}  // namespace kestrane
