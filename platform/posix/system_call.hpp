// System calls of the POSIX implementation, made through the test seam. Any thread.
#pragma once

#include <errno.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fault_injection.hpp"

namespace kestrane::platform::posix {

// One call of an operation at the seam, for operations made of several system calls:
// `injected()` is the errno the seam wants it to fail with; the seam hears of the call's end
// when this goes out of scope.
class SeamCall {
  public:
    SeamCall(faults::Op op, std::string_view path, std::string_view target = {})
        : call_{op, path, target}, injected_(faults::enter(call_)) {}
    ~SeamCall() { faults::leave(call_); }
    SeamCall(const SeamCall&) = delete;
    SeamCall& operator=(const SeamCall&) = delete;

    [[nodiscard]] const std::optional<int>& injected() const { return injected_; }

  private:
    faults::Call call_;
    std::optional<int> injected_;
};

// Runs `call` (a system call answering -1 with errno on failure) as the operation `op` on
// `path` (and `target`): an injected failure sets errno and answers -1 without making it. A
// path holding a NUL byte names no file, and would reach the system cut short: EINVAL.
template <class SystemCall>
auto through_seam(faults::Op op, const std::filesystem::path& path,
                  const std::filesystem::path& target, SystemCall&& call) -> decltype(call()) {
    if (path.native().find('\0') != std::string::npos ||
        target.native().find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    int saved_errno = 0;
    decltype(call()) result = -1;
    {
        const SeamCall seam_call(op, path.native(), target.native());
        if (seam_call.injected()) {
            saved_errno = *seam_call.injected();
        } else {
            result = std::forward<SystemCall>(call)();
            saved_errno = errno;
        }
    }  // the after-hook runs here and may change errno
    errno = saved_errno;
    return result;
}

template <class SystemCall>
auto through_seam(faults::Op op, const std::filesystem::path& path, SystemCall&& call)
    -> decltype(call()) {
    return through_seam(op, path, std::filesystem::path(), std::forward<SystemCall>(call));
}

// Repeats a call that a signal interrupted.
template <class SystemCall>
auto retry_interrupted(SystemCall&& call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace kestrane::platform::posix
