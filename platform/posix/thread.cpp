/*
 * Runs function objects on POSIX threads with a fixed stack size, and counts the usable
 * processors. Detached and joinable threads start through one helper, which hands the body over in
 * a heap object that the new thread deletes. Failures come back as values holding the error
 * number. For a joinable thread, the handle moves along with its ScopedThread and remembers
 * whether the join was made.
 */
#include "platform/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/fault_injection.hpp"

namespace kestrane::platform {
namespace {

void* run_body(void* raw) {
    // Ownership is taken before the call, so the body and its captures are destroyed on this
    // thread once it returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
    (*body)();
    return nullptr;
}

// Starts a thread with the program's stack size; the thread owns `body` once started.
SysResult<pthread_t> start_thread(std::function<void()> body, bool detached) {
    if (auto injected = faults::enter({faults::Op::start_thread, {}, {}})) {
        return std::unexpected(SysError{*injected});
    }
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) {
        return std::unexpected(SysError{error});
    }
    pthread_attr_setstacksize(&attributes, thread_stack_size);
    if (detached) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    }
    // The body lives on the heap because this function may return before the new thread reads it.
    // Until creation succeeds `owned` keeps it, so a failed start frees it here.
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_t thread{};
    int error = pthread_create(&thread, &attributes, run_body, owned.get());
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(SysError{error});
    }
    // The thread may already have run and deleted the body by now; release() only forgets the
    // pointer and never reads through it.
    owned.release();  // run_body owns it now
    return thread;
}

}  // namespace

SysResult<void> start_detached_thread(std::function<void()> body) {
    auto started = start_thread(std::move(body), true);
    if (!started) {
        return std::unexpected(started.error());
    }
    return {};
}

struct ScopedThread::Handle {
    pthread_t thread;
    bool joined = false;
};

ScopedThread::ScopedThread(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ScopedThread::ScopedThread(ScopedThread&&) noexcept = default;

ScopedThread& ScopedThread::operator=(ScopedThread&& other) noexcept {
    if (this != &other) {
        // The thread held so far is waited for first: destroying a Handle joins nothing by itself.
        join();
        handle_ = std::move(other.handle_);
    }
    return *this;
}

ScopedThread::~ScopedThread() {
    join();
}

SysResult<ScopedThread> ScopedThread::start(std::function<void()> body) {
    auto started = start_thread(std::move(body), false);
    if (!started) {
        return std::unexpected(started.error());
    }
    return ScopedThread(std::make_unique<Handle>(Handle{*started}));
}

void ScopedThread::join() {
    // A moved-from object has a null handle, so its join() and destructor do nothing. The flag
    // matters because joining the same pthread_t twice is undefined.
    if (handle_ && !handle_->joined) {
        pthread_join(handle_->thread, nullptr);
        handle_->joined = true;
    }
}

unsigned processor_count() {
    cpu_set_t set;
    // The affinity mask leaves out processors the caller may not use: bound to 4 of 16, it counts
    // 4. If the call fails, as when the system's mask is larger than cpu_set_t, the processors
    // online are counted instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1U;
}

}  // namespace kestrane::platform
