// Channels: multi-producer, single-consumer queues of plain records between threads.
//
// Any thread. A `Sender` may be copied and used from many threads; the one `Receiver` is
// move-only. A bounded channel of capacity n makes `send` wait, and `try_send` fail, while n
// messages are undelivered. The channel closes for the receiver when the last sender is gone
// (after the queued messages have been received), and for every sender when the receiver is
// gone; senders waiting on a full channel are then woken and fail.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kestrane {

enum class SendError { full, closed };
enum class ReceiveError { empty, timeout, closed };

// The texts a failed send shows the user.
inline std::string send_error_text(SendError error) {
    return error == SendError::full ? "sending on a full channel" : "sending on a closed channel";
}

namespace channel_detail {

template <class T>
struct State {
    explicit State(std::optional<std::size_t> limit) : capacity(limit) {}

    std::mutex mutex;  // guards everything below
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> queue;
    std::optional<std::size_t> capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;

    bool full() const { return capacity && queue.size() >= *capacity; }
};

}  // namespace channel_detail

template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) { add_sender(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { close(); }

    // Waits while the channel is full; fails only when the receiver is gone.
    std::expected<void, SendError> send(T message) {
        if (!state_) {
            return std::unexpected(SendError::closed);
        }
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
        return push(lock, std::move(message));
    }

    // Never waits: fails when the channel is full or the receiver is gone.
    std::expected<void, SendError> try_send(T message) {
        if (!state_) {
            return std::unexpected(SendError::closed);
        }
        std::unique_lock lock(state_->mutex);
        if (state_->receiver_alive && state_->full()) {
            return std::unexpected(SendError::full);
        }
        return push(lock, std::move(message));
    }

    // True while the receiver exists.
    bool connected() const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

    // Drops this sender's hold on the channel; the receiver sees the channel close once every
    // sender has done so.
    void close() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->readable.notify_all();
        state_.reset();
    }

  private:
    void add_sender() {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }

    std::expected<void, SendError> push(std::unique_lock<std::mutex>& lock, T&& message) {
        if (!state_->receiver_alive) {
            return std::unexpected(SendError::closed);
        }
        state_->queue.push_back(std::move(message));
        lock.unlock();
        state_->readable.notify_one();
        return {};
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for a message; none once every sender is gone and the queue is empty.
    std::optional<T> receive() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // Never waits: `empty` when nothing is queued, `closed` when nothing ever will be.
    std::expected<T, ReceiveError> try_receive() {
        if (!state_) {
            return std::unexpected(ReceiveError::closed);
        }
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? ReceiveError::closed
                                                        : ReceiveError::empty);
        }
        return *pop(lock);
    }

    // Waits at most `timeout` for a message.
    template <class Rep, class Period>
    std::expected<T, ReceiveError> receive_for(std::chrono::duration<Rep, Period> timeout) {
        if (!state_) {
            return std::unexpected(ReceiveError::closed);
        }
        std::unique_lock lock(state_->mutex);
        bool ready = state_->readable.wait_for(
            lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!ready) {
            return std::unexpected(ReceiveError::timeout);
        }
        if (state_->queue.empty()) {
            return std::unexpected(ReceiveError::closed);
        }
        return *pop(lock);
    }

    // Drops the receiving end: queued messages are discarded and every sender fails from now on.
    void close() {
        if (!state_) {
            return;
        }
        std::deque<T> discarded;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            discarded.swap(state_->queue);
        }
        state_->writable.notify_all();
        state_.reset();
    }

  private:
    std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) {
            return std::nullopt;
        }
        T message = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return message;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
struct Channel {
    Sender<T> sender;
    Receiver<T> receiver;
};

// A channel whose senders wait (or fail to try) while `capacity` messages are undelivered.
template <class T>
Channel<T> bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<channel_detail::State<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that never makes a sender wait.
template <class T>
Channel<T> unbounded_channel() {
    auto state = std::make_shared<channel_detail::State<T>>(std::nullopt);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kestrane
