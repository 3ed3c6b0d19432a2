// A real engine thread driven through its channels, as the user interface drives it, with a
// clock the test moves and helpers to see a folder tree's contents. Test thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "app/duplicates.hpp"
#include "app/engine.hpp"
#include "platform/thread.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane::testing {

// How the engine's exact-copy requests reach the real search thread: straight over the channels,
// or relayed by the test (`take_copy_request`, `search`, `pass_copy_result`), which can then act
// between the offer, the search and the engine's taking of the answer.
enum class CopySearch : std::uint8_t { relayed, direct };

class EngineHarness {
  public:
    // With `catalog_thread` the real catalog info thread answers the engine's batches; else
    // the test answers them through `take_batch` and `answer`.
    explicit EngineHarness(bool catalog_thread = false,
                           CopySearch copy_search = CopySearch::relayed);
    ~EngineHarness();
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    // Sends a command and returns its reply; partial snapshots sent before it are kept in
    // `snapshots`. Background updates that arrive first are skipped.
    EngineUpdate command(EngineCommand command);
    EngineUpdate open(const std::filesystem::path& folder);
    EngineUpdate refresh();
    EngineUpdate sort(SortTarget target, std::vector<std::uint64_t> ids);
    EngineUpdate undo();

    // Sends without waiting for the reply; `reply()` then takes the next one.
    void send(EngineCommand command);
    EngineUpdate reply();

    // The next update of any kind.
    EngineUpdate next_update();

    // The catalog info thread's side: the next batch the engine asked for, and an answer.
    PhotoInfoBatch take_batch();
    void answer(PhotoInfoResults results);

    // The relayed exact-copy search: the engine's next offer, the search thread's answer to a
    // request, and the hand-over of an answer to the engine.
    DuplicateSearchRequest take_copy_request();
    DuplicateSearchResult search(DuplicateSearchRequest request);
    void pass_copy_result(DuplicateSearchResult result);
    Receiver<DuplicateSearchRequest>& copy_requests() { return copy_requests_; }

    // Moves the clock the engine times its snapshots by.
    void advance_clock(std::chrono::nanoseconds by) { clock_->fetch_add(by.count()); }

    // Waits for one repaint request of the engine.
    bool repainted();

    // Closes the command channel; the engine then ends and closes the update channel.
    void close_commands() { commands_.close(); }
    Receiver<EngineUpdate>& updates() { return updates_; }

    std::vector<EngineUpdate> snapshots;
    std::uint64_t sent = 0;

  private:
    // Joined last, once every channel end below has closed: no worker outlives the harness, so
    // nothing it holds is still being torn down when the test program exits.
    std::vector<platform::ScopedThread> workers_;
    std::shared_ptr<std::atomic<std::int64_t>> clock_;
    Sender<EngineCommand> commands_;
    Receiver<EngineUpdate> updates_;
    Receiver<PhotoInfoBatch> info_requests_;
    Sender<PhotoInfoResults> info_results_;
    Receiver<DuplicateSearchRequest> copy_requests_;  // relayed: the engine's end of each
    Sender<DuplicateSearchResult> copy_results_;
    Sender<DuplicateSearchRequest> search_requests_;  // relayed: the search thread's ends
    Receiver<DuplicateSearchResult> search_results_;
    Receiver<int> repaints_;
};

// A folder with the photo "a" (a.CR2 and a.JPG) and the photo "b" (b.jpg), opened in an engine.
struct TwoPhotoFolder {
    TwoPhotoFolder();

    TempFolder folder;
    std::filesystem::path root;  // the folder's resolved path, as the engine reports it
    EngineHarness engine;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::multimap<std::string, std::string> original;  // contents_of(root) after opening
};

inline constexpr const char* recovery_text = "Finish the recovery with Undo first.";

// Takes back every step of the history; fails the test when one does not complete.
void undo_everything(EngineHarness& engine);

// The photo ids of a list or an update, in its order.
std::vector<std::uint64_t> ids_of(const std::vector<Photo>& photos);
std::vector<std::uint64_t> ids_of(const EngineUpdate& update);
// The id of the photo whose main file has this file name; fails the test when there is none.
std::uint64_t id_named(const EngineUpdate& update, const std::string& file_name);

// Every regular file under `folder` (sorting folders included) by content, with its path
// relative to `folder`: a multiset of contents shows nothing lost, duplicated or overwritten.
std::multimap<std::string, std::string> contents_of(const std::filesystem::path& folder);
// The contents alone.
std::multiset<std::string> content_set(const std::filesystem::path& folder);

}  // namespace kestrane::testing
