#include "app/decode_queue.hpp"

#include <algorithm>
#include <tuple>

namespace kestrane {
namespace {

// The heap's order: higher priority first, then first come, first served. Path and size only
// make the order total; every push takes a new sequence number, so they never decide.
bool less_urgent(const DecodeRequest& a, const DecodeRequest& b) {
    if (a.priority != b.priority) {
        return a.priority < b.priority;
    }
    if (a.sequence != b.sequence) {
        return a.sequence > b.sequence;
    }
    return ImageKey{a.path, a.size} < ImageKey{b.path, b.size};
}

}  // namespace

std::optional<std::uint64_t> DecodeQueue::push(std::uint64_t generation, const ImageKey& key,
                                               std::uint8_t priority) {
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(mutex_);
        if (generation < image_request_generation_ || shutdown_) {
            return std::nullopt;
        }
        if (generation > image_request_generation_) {
            image_request_generation_ = generation;
            clear_requests();
        }
        auto queued = requests_.find(key);
        if (queued != requests_.end() && queued->second.priority >= priority) {
            return queued->second.sequence;
        }
        sequence = ++next_sequence_;
        requests_[key] = Queued{generation, sequence, priority};
        heap_.push_back(DecodeRequest{key.path, key.size, generation, sequence, priority});
        std::push_heap(heap_.begin(), heap_.end(), less_urgent);
        compact_if_mostly_stale();
    }
    wakeup_.notify_one();
    return sequence;
}

void DecodeQueue::reset_folder(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    image_request_generation_ = generation;
    clear_requests();
}

void DecodeQueue::retain_wanted(std::uint64_t generation, const std::set<ImageKey>& wanted) {
    std::lock_guard lock(mutex_);
    std::erase_if(requests_, [&](const auto& entry) {
        return entry.second.generation != generation || !wanted.contains(entry.first);
    });
    compact_if_mostly_stale();
}

void DecodeQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shutdown_ = true;
        clear_requests();
    }
    wakeup_.notify_all();
}

std::optional<DecodeRequest> DecodeQueue::take_next() {
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!heap_.empty()) {
            std::pop_heap(heap_.begin(), heap_.end(), less_urgent);
            DecodeRequest request = std::move(heap_.back());
            heap_.pop_back();
            if (is_live(request)) {
                requests_.erase(ImageKey{request.path, request.size});
                return request;
            }
        }
        if (shutdown_) {
            return std::nullopt;
        }
        ++waiting_;
        wakeup_.wait(lock);
        --waiting_;
    }
}

std::size_t DecodeQueue::waiting_decoders() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::size_t DecodeQueue::held_requests() const {
    std::lock_guard lock(mutex_);
    return heap_.size();
}

bool DecodeQueue::is_live(const DecodeRequest& request) const {
    auto queued = requests_.find(ImageKey{request.path, request.size});
    return queued != requests_.end() &&
           std::tie(queued->second.generation, queued->second.sequence, queued->second.priority) ==
               std::tie(request.image_request_generation, request.sequence, request.priority);
}

void DecodeQueue::clear_requests() {
    requests_.clear();
    heap_.clear();
}

// While the user scrolls with every decoder busy, each frame withdraws and re-queues requests,
// and their stale elements would pile up in the heap until popped. Rebuilding the heap once
// the stale elements outnumber the live ones keeps it within twice the live requests at an
// amortised constant cost per push.
void DecodeQueue::compact_if_mostly_stale() {
    // Every live key has exactly one element in the heap; all others are stale.
    const std::size_t live = requests_.size();
    if (heap_.size() - live <= live) {
        return;
    }
    std::erase_if(heap_, [&](const DecodeRequest& request) { return !is_live(request); });
    std::make_heap(heap_.begin(), heap_.end(), less_urgent);
}

}  // namespace kestrane
