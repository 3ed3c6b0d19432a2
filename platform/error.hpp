// Operating-system errors as values. Any thread.
#pragma once

#include <cerrno>
#include <expected>
#include <string>

namespace kestrane::platform {

// An error reported by the operating system, kept as its errno value.
struct SysError {
    int code = 0;

    // "<system message> (os error N)", the form every system error takes in user texts.
    [[nodiscard]] std::string text() const;
    [[nodiscard]] bool is_not_found() const { return code == ENOENT; }
};

// The system's own message for an errno value, without the code.
[[nodiscard]] std::string system_message(int code);

// The current errno as a SysError.
[[nodiscard]] SysError last_error();

template <class T>
using SysResult = std::expected<T, SysError>;

}  // namespace kestrane::platform
