#include "shell_extension/server_lifetime.hpp"

#include <atomic>
#include <cstdint>

namespace kestrane::shell {
namespace {

std::atomic<std::uint32_t> live_objects{0};
std::atomic<std::uint32_t> server_locks{0};

// Lowers a count by one but never below zero, even when several threads race to it.
void lower_to_zero_at_most(std::atomic<std::uint32_t>& count) {
    std::uint32_t current = count.load();
    while (current != 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

}  // namespace

void object_created() {
    live_objects.fetch_add(1);
}

void object_destroyed() {
    lower_to_zero_at_most(live_objects);
}

void lock_server(bool lock) {
    if (lock) {
        server_locks.fetch_add(1);
    } else {
        lower_to_zero_at_most(server_locks);
    }
}

bool can_unload() {
    return live_objects.load() == 0 && server_locks.load() == 0;
}

}  // namespace kestrane::shell
