#include "platform/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "app/channel.hpp"
#include "platform/fault_injection.hpp"

namespace kestrane::platform {
namespace {

std::size_t current_stack_size() {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// glibc hands a new thread a cached stack of an ended thread when that one is large enough, so
// the size is only telling in a process whose threads have all had the program's stack size:
// each check runs in a fresh copy of the test program.
void expect_program_stack_in_fresh_process(std::size_t (*stack_of_started_thread)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(stack_of_started_thread() == thread_stack_size ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST(Thread, ScopedThreadRunsWithTheProgramStackAndJoins) {
    expect_program_stack_in_fresh_process([] {
        std::size_t seen_stack = 0;
        auto thread = ScopedThread::start([&] { seen_stack = current_stack_size(); });
        if (!thread) {
            return std::size_t{0};
        }
        thread->join();
        return seen_stack;
    });
}

TEST(Thread, DetachedThreadRunsWithTheProgramStack) {
    expect_program_stack_in_fresh_process([] {
        auto [sender, receiver] = bounded_channel<std::size_t>(1);
        if (!start_detached_thread([sender = std::move(sender)]() mutable {
                (void)sender.send(current_stack_size());
            })) {
            return std::size_t{0};
        }
        return receiver.receive().value_or(0);
    });
}

TEST(Thread, StartFailureIsReported) {
    faults::Scope seam;
    faults::fail(faults::Op::start_thread, EAGAIN);
    std::atomic<bool> ran{false};
    auto thread = ScopedThread::start([&] { ran = true; });
    ASSERT_FALSE(thread);
    EXPECT_EQ(thread.error().code, EAGAIN);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(ScopedThread::start([] {}));  // only the first call was to fail
}

TEST(ErrorText, HasTheSystemMessageAndTheCode) {
    EXPECT_EQ(SysError{ENOENT}.text(), "No such file or directory (os error 2)");
    EXPECT_EQ(SysError{EACCES}.text(), "Permission denied (os error 13)");
    EXPECT_TRUE(SysError{ENOENT}.is_not_found());
}

TEST(FaultSeam, CountsMatchingCallsAndRunsHooksOutsideTheSeam) {
    faults::Scope seam;
    int hook_runs = 0;
    faults::fail(faults::Op::unlink, EIO, 2, 2,
                 [](const faults::Call& call) { return call.path == "b"; });
    faults::before(faults::Op::unlink, [&](const faults::Call&) {
        ++hook_runs;
        EXPECT_FALSE(faults::armed());  // suspended while the hook runs
    });
    const auto call = [](std::string_view path) {
        return faults::enter({faults::Op::unlink, path, {}});
    };
    EXPECT_EQ(call("b"), std::nullopt);  // first matching call
    EXPECT_EQ(call("a"), std::nullopt);  // filtered out
    EXPECT_EQ(call("b"), EIO);           // second and third matching calls fail
    EXPECT_EQ(call("b"), EIO);
    EXPECT_EQ(call("b"), std::nullopt);
    EXPECT_EQ(hook_runs, 5);
    EXPECT_EQ(faults::calls(faults::Op::unlink), 5);
}

}  // namespace
}  // namespace kestrane::platform
