// The requests for decoded images and the priority queue that the UI thread fills and the
// decoder threads drain.
//
// `DecodeQueue` is shared by the UI thread and the decoder threads: push, reset_folder,
// retain_wanted and shutdown are the UI thread's; take_next is the decoders'. Every member
// takes the queue's one mutex; `ImageKey` and `DecodeRequest` are plain values.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace kestrane {

// The identity of an image: a photo file at a largest side (0: its native size; 256: the grid
// thumbnail). Paths compare component by component, so doubled separators make no difference.
struct ImageKey {
    std::filesystem::path path;
    std::uint32_t size = 0;

    friend bool operator<(const ImageKey& a, const ImageKey& b) {
        const int by_path = a.path.compare(b.path);
        return by_path != 0 ? by_path < 0 : a.size < b.size;
    }
    friend bool operator==(const ImageKey& a, const ImageKey& b) {
        return a.size == b.size && a.path.compare(b.path) == 0;
    }
};

// How urgent a request is; the greater is taken first.
namespace decode_priority {
inline constexpr std::uint8_t larger_size_before_thumbnail = 0;  // a visible cell's larger size
inline constexpr std::uint8_t nearby_row = 1;    // thumbnails of the rows beyond the visible ones
inline constexpr std::uint8_t visible_cell = 2;  // a visible cell's picture
inline constexpr std::uint8_t viewer = 3;
}  // namespace decode_priority

struct DecodeRequest {
    std::filesystem::path path;
    std::uint32_t size = 0;  // largest side, as in ImageKey
    std::uint64_t image_request_generation = 0;
    std::uint64_t sequence = 0;  // the queue's number for the push; the first push gets 1
    std::uint8_t priority = 0;
};

class DecodeQueue {
  public:
    DecodeQueue() = default;
    DecodeQueue(const DecodeQueue&) = delete;
    DecodeQueue& operator=(const DecodeQueue&) = delete;

    // Queues `key`, unless its generation is older than the queue's, the queue is shut down,
    // or the key is already queued at this priority or a higher one. A newer generation first
    // empties the queue. A higher priority re-queues the key behind every earlier request of
    // that priority. Wakes one waiting decoder. Answers the sequence of the key's queued
    // request after the push (new or kept), none when nothing is queued.
    std::optional<std::uint64_t> push(std::uint64_t generation, const ImageKey& key,
                                      std::uint8_t priority);

    // A folder was opened: forget every queued request and accept `generation` from now on.
    void reset_folder(std::uint64_t generation);

    // Withdraws every queued request that is not of `generation` or not in `wanted`.
    void retain_wanted(std::uint64_t generation, const std::set<ImageKey>& wanted);

    // Empties the queue for good and wakes every waiting decoder.
    void shutdown();

    // The most urgent queued request, waiting while there is none; none once shut down.
    [[nodiscard]] std::optional<DecodeRequest> take_next();

    // How many decoders wait in take_next now.
    [[nodiscard]] std::size_t waiting_decoders() const;

    // How many elements the heap holds, stale ones included.
    [[nodiscard]] std::size_t held_requests() const;

  private:
    struct Queued {
        std::uint64_t generation = 0;
        std::uint64_t sequence = 0;
        std::uint8_t priority = 0;
    };

    bool is_live(const DecodeRequest& request) const;
    void clear_requests();
    void compact_if_mostly_stale();

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable wakeup_;
    // A max-heap by urgency. An element is live while `requests_` holds its key with exactly
    // its generation, sequence and priority; the others are stale and are skipped when taken.
    std::vector<DecodeRequest> heap_;
    std::map<ImageKey, Queued> requests_;  // the live element of each queued key
    std::uint64_t image_request_generation_ = 0;
    std::uint64_t next_sequence_ = 0;  // the last sequence number given
    std::size_t waiting_ = 0;
    bool shutdown_ = false;
};

}  // namespace kestrane
