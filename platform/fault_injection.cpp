/*
 * Holds one process-wide plan of failures and hooks and applies it to platform calls. The planning
 * functions change the plan under its mutex and then set an atomic flag; enter() and leave(),
 * which surround an operation, return at once while that flag is clear. Otherwise enter() counts
 * the call, picks the errno value to inject and runs the before-hook, and leave() runs the
 * after-hook.
 */
#include "platform/fault_injection.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace kestrane::platform::faults {
namespace {

struct PlannedFailure {
    Op op;
    int error_code;
    int first;   // 1-based count of matching calls at which failures start
    int repeat;  // how many matching calls fail
    CallFilter filter;
    // Rises for every call that passes the operation and filter, even when another entry supplies
    // the error.
    int matched = 0;
};

constexpr std::size_t op_count = static_cast<std::size_t>(Op::count_);

struct Plan {
    std::mutex mutex;  // guards everything below
    std::vector<PlannedFailure> failures;
    std::array<Hook, op_count> before_hooks;
    std::array<Hook, op_count> after_hooks;
    std::array<int, op_count> call_counts{};
};

Plan& plan() {
    static Plan instance;
    return instance;
}

std::atomic<bool> plan_armed{false};
// Per thread, so a hook running on one thread does not suspend the seam for the others.
thread_local bool inside_hook = false;

std::size_t index_of(Op op) {
    return static_cast<std::size_t>(op);
}

void run_hook(const Hook& hook, const Call& call) {
    if (!hook) {
        return;
    }
    // A hook may throw (a test that makes an operation raise); the seam must work afterwards.
    struct Suspended {
        // Hooks cannot nest on a thread, since armed() is false from here on, so the destructor
        // can simply clear the flag.
        Suspended() { inside_hook = true; }
        ~Suspended() { inside_hook = false; }
        Suspended(const Suspended&) = delete;
        Suspended& operator=(const Suspended&) = delete;
    } suspended;
    hook(call);
}

}  // namespace

void fail(Op op, int error_code, int nth, int repeat, CallFilter filter) {
    std::lock_guard lock(plan().mutex);
    plan().failures.push_back(PlannedFailure{op, error_code, nth, repeat, std::move(filter)});
    plan_armed.store(true, std::memory_order_release);
}

void before(Op op, Hook hook) {
    std::lock_guard lock(plan().mutex);
    plan().before_hooks[index_of(op)] = std::move(hook);
    plan_armed.store(true, std::memory_order_release);
}

void after(Op op, Hook hook) {
    std::lock_guard lock(plan().mutex);
    plan().after_hooks[index_of(op)] = std::move(hook);
    plan_armed.store(true, std::memory_order_release);
}

void reset() {
    std::lock_guard lock(plan().mutex);
    plan().failures.clear();
    plan().before_hooks = {};
    plan().after_hooks = {};
    plan().call_counts = {};
    plan_armed.store(false, std::memory_order_release);
}

int calls(Op op) {
    std::lock_guard lock(plan().mutex);
    return plan().call_counts[index_of(op)];
}

bool armed() {
    return plan_armed.load(std::memory_order_acquire) && !inside_hook;
}

std::optional<int> enter(const Call& call) {
    if (!armed()) {
        return std::nullopt;
    }
    Hook hook;
    std::optional<int> injected;
    {
        // The hook is copied under the lock but run after its release, so it may call fail() or
        // reset() without deadlock. Filters run with the mutex held and must not call them.
        std::lock_guard lock(plan().mutex);
        ++plan().call_counts[index_of(call.op)];
        hook = plan().before_hooks[index_of(call.op)];
        for (PlannedFailure& failure : plan().failures) {
            if (failure.op != call.op || (failure.filter && !failure.filter(call))) {
                continue;
            }
            ++failure.matched;
            // With first 2 and repeat 3, matches 2, 3 and 4 fail and match 5 passes. When several
            // entries are due, the one planned earliest gives the error.
            if (!injected && failure.matched >= failure.first &&
                failure.matched < failure.first + failure.repeat) {
                injected = failure.error_code;
            }
        }
    }
    run_hook(hook, call);
    return injected;
}

void leave(const Call& call) {
    if (!armed()) {
        return;
    }
    Hook hook;
    {
        std::lock_guard lock(plan().mutex);
        hook = plan().after_hooks[index_of(call.op)];
    }
    run_hook(hook, call);
}

}  // namespace kestrane::platform::faults
