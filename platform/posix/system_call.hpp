// System calls of the POSIX implementation, made through the test seam. Any thread.
#pragma once

#include <errno.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/fault_injection.hpp"

namespace kestrane::platform::posix {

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
    const faults::Call seam_call{op, path.native(), target.native()};
    if (auto injected = faults::enter(seam_call)) {
        faults::leave(seam_call);
        errno = *injected;
        return -1;
    }
    auto result = std::forward<SystemCall>(call)();
    const int saved_errno = errno;
    faults::leave(seam_call);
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
