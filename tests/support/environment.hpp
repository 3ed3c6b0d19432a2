// Environment variables set for the length of a test, the old values put back at the end.
// Test thread only.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::testing {

class Environment {
  public:
    // A null value unsets the variable.
    explicit Environment(std::initializer_list<std::pair<const char*, const char*>> values);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace kestrane::testing
