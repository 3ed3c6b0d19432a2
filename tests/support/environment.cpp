#include "tests/support/environment.hpp"

#include <stdlib.h>

namespace kestrane::testing {
namespace {

void set_variable(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<const char*, const char*>> values) {
    for (auto [name, value] : values) {
        const char* old = getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        set_variable(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Backwards, so that a variable named twice ends with its value from before the first.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        set_variable(it->first, it->second ? it->second->c_str() : nullptr);
    }
}

}  // namespace kestrane::testing
