// The callable with which the engine and other workers ask the user interface to draw a new
// frame soon. Any thread: copies share one callable, which must be safe to call from any thread.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace kestrane {

class RepaintCallback {
  public:
    RepaintCallback() = default;  // asks nothing of anyone
    explicit RepaintCallback(std::function<void()> request)
        : request_(std::make_shared<const std::function<void()>>(std::move(request))) {}

    // Cannot fail: a callback built without a callable does nothing.
    void operator()() const {
        if (request_ && *request_) {
            (*request_)();
        }
    }

  private:
    std::shared_ptr<const std::function<void()>> request_;
};

}  // namespace kestrane
