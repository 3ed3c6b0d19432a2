// Environment variables set for one test case. Test thread only, while no other thread reads
// the environment.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::testing {

// Sets each variable (nullptr: unsets it) and puts the old values back when it goes.
class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace kestrane::testing
