// Starting other programs: always with an argument vector, never through a shell, so that no
// byte of a path can change what runs. Any thread; a `ChildProcess` belongs to the thread
// that waits for it, and `end_process` may be called from any other.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/error.hpp"

namespace kestrane::platform {

// The file of a program found in the folders of PATH, as the shell would run it; none when no
// folder holds an executable file of that name.
[[nodiscard]] std::optional<std::filesystem::path> find_program(const std::string& name);

struct ProcessOutcome {
    std::optional<int> exit_status;  // none when a signal ended it
    std::string output;              // everything it wrote to its standard output
};

// A started program whose standard output is read by its owner; its standard input is empty.
class ChildProcess {
  public:
    [[nodiscard]] static SysResult<ChildProcess> start(const std::filesystem::path& program,
                                                       std::span<const std::string> arguments);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // a child never waited for is ended and reaped

    // The id the system knows it by, valid until `reap`.
    [[nodiscard]] long id() const { return id_; }

    // Reads the output to its end and waits until the program has ended. The id stays
    // reserved (no other process can take it) until `reap`, so `end_process` cannot reach a
    // stranger in between.
    SysResult<void> wait_until_ended();

    // Releases the ended child and answers how it ended and what it wrote.
    SysResult<ProcessOutcome> reap();

  private:
    ChildProcess(long id, int output_fd) : id_(id), output_fd_(output_fd) {}
    long id_ = -1;
    int output_fd_ = -1;
    std::string output_;
};

// Asks the process `id` to end (SIGTERM). For children of this process whose id has not been
// released yet.
void end_process(long id);

}  // namespace kestrane::platform
