#include "platform/error.hpp"

#include <string.h>

namespace kestrane::platform {

std::string system_message(int code) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may be a static text and not the buffer.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    return message != nullptr ? std::string(message) : std::string("Unknown error");
}

std::string SysError::text() const {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

SysError last_error() {
    return SysError{errno};
}

}  // namespace kestrane::platform
