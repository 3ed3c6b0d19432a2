/*
 * Connects a test to a running engine thread by holding the far ends of its channels. `send`
 * counts the commands, and `reply` uses that count to tell the answer to the latest one from older
 * updates. Batches of photo info and exact-copy searches go either to real worker threads or
 * through the test, as the constructor's arguments decide. The destructor closes the commands and
 * waits for the engine to end before the channel ends are torn down. The functions at the end
 * compare photo lists and folder contents.
 */
#include "tests/support/engine_harness.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/catalog_info.hpp"
#include "app/duplicates.hpp"
#include "platform/thread.hpp"

#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {

namespace fs = std::filesystem;

// A generous bound, only so that a broken engine fails the test instead of hanging it.
constexpr auto give_up_after = std::chrono::seconds(60);

namespace {

// The next message; a failure of the test, and an empty message, when none comes.
template <class T>
T receive_or_fail(Receiver<T>& receiver, const char* what) {
    // Empty after the time limit. The function returns a value, which rules out ASSERT, so it
    // records the failure and hands back a default message.
    auto message = receiver.receive_for(give_up_after);
    if (!message) {
        ADD_FAILURE() << "no " << what;
        return {};
    }
    return std::move(*message);
}

// Both threads end after the engine, once their request channels are closed.
template <class Request, class Result>
void start_worker(std::vector<platform::ScopedThread>& workers, Receiver<Request> requests,
                  Sender<Result> results, void (*body)(Receiver<Request>, Sender<Result>)) {
    // The shared pointer lets the lambda be copied even if the channel ends cannot be. The body
    // moves them out, so it must run just once.
    auto ends = std::make_shared<std::pair<Receiver<Request>, Sender<Result>>>(std::move(requests),
                                                                               std::move(results));
    auto worker = platform::ScopedThread::start(
        [ends, body] { body(std::move(ends->first), std::move(ends->second)); });
    // A failed ASSERT leaves this function alone; the harness constructor goes on without the
    // worker.
    ASSERT_TRUE(worker);
    workers.push_back(std::move(*worker));
}

}  // namespace

EngineHarness::EngineHarness(bool catalog_thread, CopySearch copy_search)
    : clock_(std::make_shared<std::atomic<std::int64_t>>(0)) {
    // `send` does not wait for room, so this capacity bounds how many commands a test can queue
    // before the engine takes them. Updates have no bound, so the engine can go on sending while
    // the test reads nothing.
    auto commands = bounded_channel<EngineCommand>(32);
    auto updates = unbounded_channel<EngineUpdate>();
    auto requests = unbounded_channel<PhotoInfoBatch>();
    auto results = bounded_channel<PhotoInfoResults>(1);
    auto copy_requests = bounded_channel<DuplicateSearchRequest>(1);
    auto copy_results = bounded_channel<DuplicateSearchResult>(1);
    auto repaints = unbounded_channel<int>();
    commands_ = std::move(commands.sender);
    updates_ = std::move(updates.receiver);
    info_requests_ = std::move(requests.receiver);
    info_results_ = std::move(results.sender);
    repaints_ = std::move(repaints.receiver);
    // The values are matched by position. The clock lambda shares the atomic with `advance_clock`,
    // so the engine sees time move only when the test moves it, starting from 0.
    EngineStart start{
        std::move(commands.receiver),
        std::move(updates.sender),
        std::move(requests.sender),
        std::move(results.receiver),
        std::move(copy_results.receiver),
        std::move(copy_requests.sender),
        RepaintCallback([sender = repaints.sender]() mutable { (void)sender.send(1); }),
        [clock = clock_] { return std::chrono::nanoseconds(clock->load()); }};
    // EXPECT and not ASSERT, which cannot be used in a constructor.
    EXPECT_TRUE(start_engine_thread(std::move(start)));
    // This moves the test's ends of the info channels away, so `take_batch` and `answer` are for
    // harnesses without the catalog thread.
    if (catalog_thread) {
        start_worker(workers_, std::move(info_requests_), std::move(info_results_),
                     &catalog_info_worker);
    }
    // The engine and the search thread now share one pair of channels, and the members used for
    // relaying stay unconnected.
    if (copy_search == CopySearch::direct) {
        start_worker(workers_, std::move(copy_requests.receiver), std::move(copy_results.sender),
                     &run_duplicate_search);
        return;
    }
    // Here two pairs of channels meet in the test: a request comes from `take_copy_request`, goes
    // through `search`, and its answer returns with `pass_copy_result`.
    copy_requests_ = std::move(copy_requests.receiver);
    copy_results_ = std::move(copy_results.sender);
    auto search_requests = bounded_channel<DuplicateSearchRequest>(1);
    auto search_results = bounded_channel<DuplicateSearchResult>(1);
    search_requests_ = std::move(search_requests.sender);
    search_results_ = std::move(search_results.receiver);
    start_worker(workers_, std::move(search_requests.receiver), std::move(search_results.sender),
                 &run_duplicate_search);
}

EngineHarness::~EngineHarness() {
    commands_.close();
    // The engine ends at its next wait; its end closes the update channel.
    while (updates_.receive_for(give_up_after)) {
    }
}

// A full or closed channel fails the test and leaves `sent` as it was, so the count covers
// accepted commands only.
void EngineHarness::send(EngineCommand command) {
    ASSERT_TRUE(commands_.try_send(std::move(command)));
    ++sent;
}

EngineUpdate EngineHarness::next_update() {
    return receive_or_fail(updates_, "update from the engine");
}

// With `sent` at 3, an update of generation 2 is dropped, a listing is kept as a snapshot, and the
// first other update of generation 3 is returned. Listings are tested first and kept whatever
// their generation. After several sends this waits for the last command, skipping answers to
// earlier ones.
EngineUpdate EngineHarness::reply() {
    snapshots.clear();
    for (;;) {
        auto update = updates_.receive_for(give_up_after);
        if (!update) {
            ADD_FAILURE() << "no reply from the engine";
            return {};
        }
        if (update->listing) {
            snapshots.push_back(std::move(*update));
        } else if (update->generation >= sent) {
            return std::move(*update);
        }
        // else: a background update sent before this command was taken
    }
}

EngineUpdate EngineHarness::command(EngineCommand command) {
    send(std::move(command));
    return reply();
}

EngineUpdate EngineHarness::open(const fs::path& folder) {
    return command({EngineCommand::Open{folder}});
}

EngineUpdate EngineHarness::refresh() {
    return command({EngineCommand::Refresh{}});
}

EngineUpdate EngineHarness::sort(SortTarget target, std::vector<std::uint64_t> ids) {
    return command({EngineCommand::Sort{target, std::move(ids)}});
}

EngineUpdate EngineHarness::undo() {
    return command({EngineCommand::Undo{}});
}

PhotoInfoBatch EngineHarness::take_batch() {
    return receive_or_fail(info_requests_, "photo-info batch");
}

void EngineHarness::answer(PhotoInfoResults results) {
    ASSERT_TRUE(info_results_.send(std::move(results)));
}

DuplicateSearchRequest EngineHarness::take_copy_request() {
    return receive_or_fail(copy_requests_, "exact-copy request");
}

// Blocks the test until the search thread has answered; the engine sees nothing of it before
// `pass_copy_result`.
DuplicateSearchResult EngineHarness::search(DuplicateSearchRequest request) {
    EXPECT_TRUE(search_requests_.send(std::move(request)));
    return receive_or_fail(search_results_, "answer from the exact-copy search");
}

void EngineHarness::pass_copy_result(DuplicateSearchResult result) {
    ASSERT_TRUE(copy_results_.send(std::move(result)));
}

// Takes one request off the channel, so two repaints need two calls. False means that none came
// within the time limit.
bool EngineHarness::repainted() {
    return repaints_.receive_for(give_up_after).has_value();
}

// The photo "a" is looked up by its raw file, which has to be its main file. `original` is read
// after the opening, so it includes whatever the opening itself wrote.
TwoPhotoFolder::TwoPhotoFolder() {
    folder.write("a.CR2", "raw of a");
    folder.write("a.JPG", "jpeg of a");
    folder.write("b.jpg", "jpeg of b");
    root = fs::canonical(folder.path());
    EngineUpdate opened = engine.open(folder.path());
    a = id_named(opened, "a.CR2");
    b = id_named(opened, "b.jpg");
    original = contents_of(root);
}

// A step that completes carries no message, and an empty optional differs from the text, so the
// loop goes on. Another message ends it through the ASSERT, which also prevents an endless loop
// over a step that keeps failing.
void undo_everything(EngineHarness& engine) {
    for (EngineUpdate reply = engine.undo(); reply.message != "Nothing to undo";
         reply = engine.undo()) {
        ASSERT_FALSE(reply.message) << *reply.message;
    }
}

std::vector<std::uint64_t> ids_of(const std::vector<Photo>& photos) {
    std::vector<std::uint64_t> ids;
    for (const Photo& photo : photos) {
        ids.push_back(photo.id);
    }
    return ids;
}

std::vector<std::uint64_t> ids_of(const EngineUpdate& update) {
    return ids_of(update.photos);
}

std::uint64_t id_named(const EngineUpdate& update, const std::string& file_name) {
    for (const Photo& photo : update.photos) {
        if (photo.main_file().filename() == file_name) {
            return photo.id;
        }
    }
    ADD_FAILURE() << "no photo " << file_name;
    // The largest id stands for "not found", so the test can go on to its other checks.
    return ~std::uint64_t{0};
}

std::multimap<std::string, std::string> contents_of(const fs::path& folder) {
    std::multimap<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // `is_regular_file` follows links, so without the second test a link to a photo would
        // count as another copy of it.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            contents.emplace(read_file(entry.path()), fs::relative(entry.path(), folder));
        }
    }
    return contents;
}

std::multiset<std::string> content_set(const fs::path& folder) {
    std::multiset<std::string> contents;
    for (const auto& [content, path] : contents_of(folder)) {
        contents.insert(content);
    }
    return contents;
}

}  // namespace kestrane::testing
