// Threads with the program's 2 MiB stack reservation (std::thread cannot set a stack size).
// Any thread may start them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/error.hpp"

namespace kestrane::platform {

inline constexpr std::size_t thread_stack_size = 2 * 1024 * 1024;

// Starts `body` on a new detached thread: nothing joins it, and it ends when `body` returns.
SysResult<void> start_detached_thread(std::function<void()> body);

// A thread joined before its owner goes on: join() waits for it, and so does the destructor.
class ScopedThread {
  public:
    [[nodiscard]] static SysResult<ScopedThread> start(std::function<void()> body);

    ScopedThread(ScopedThread&&) noexcept;
    ScopedThread& operator=(ScopedThread&&) noexcept;
    ~ScopedThread();

    // Waits until the thread has ended; does nothing the second time.
    void join();

  private:
    struct Handle;
    explicit ScopedThread(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// The number of processors the program may run on (at least 1).
[[nodiscard]] unsigned processor_count();

}  // namespace kestrane::platform
