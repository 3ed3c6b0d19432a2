// The wake-up of the UI thread: any thread may ask for a new frame, the UI thread takes the
// request before it draws. Asking after the window system has ended does nothing.
#pragma once

#include <atomic>
#include <mutex>

namespace kestrane::ui {

class RepaintSignal {
  public:
    // Any thread: a frame is wanted as soon as possible; wakes the UI thread's wait.
    void request();

    // UI thread: whether a frame was asked for since the last call.
    [[nodiscard]] bool take();

    // UI thread, before the window system ends: later requests wake nothing.
    void end();

  private:
    std::mutex mutex_;  // held while waking, so that `end` cannot overtake a wake-up
    bool alive_ = true;
    std::atomic<bool> pending_{false};
};

}  // namespace kestrane::ui
