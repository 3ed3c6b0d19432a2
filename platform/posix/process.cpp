/*
 * Finds programs in the search path and runs a child whose standard output is collected through a
 * pipe. After start, wait_until_ended gathers the output and waits but leaves the ended child
 * unreaped, so its process id cannot be reused until reap collects the exit status. That keeps the
 * id valid for end_process during this time. A child that was never reaped is terminated and
 * waited for by the destructor.
 */
#include "platform/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace kestrane::platform {
namespace {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat status {};
    // The type test is needed because folders commonly pass X_OK, where it means search
    // permission.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// posix_spawn file actions, released on every path.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    const char* search = std::getenv("PATH");
    std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        // With "/usr/bin::/bin" the loop sees "/usr/bin", an empty entry and "/bin". At the last
        // entry colon is npos, and substr takes the rest.
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry means the working folder; a program found there is not trusted.
        if (!folder.empty() && folder.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (is_executable_file(candidate)) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        folders.remove_prefix(colon + 1);
    }
}

SysResult<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                            std::span<const std::string> arguments) {
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile; a stray copy of
    // the write end would delay the end of the output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return std::unexpected(last_error());
    }
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 lacks the close-on-exec flag, so it stays open as the child's standard
    // output.
    posix_spawn_file_actions_adddup2(&files.actions, pipe_fds[1], STDOUT_FILENO);

    std::vector<std::string> owned{program.native()};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once owned is complete, since growing the vector could move the
    // strings.
    for (auto& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t child = -1;
    const int error =
        ::posix_spawn(&child, program.c_str(), &files.actions, nullptr, argv.data(), environ);
    ::close(pipe_fds[1]);
    // The parent's write end is closed by now; otherwise reading would never reach the end of the
    // output. posix_spawn returns its error code instead of setting errno.
    if (error != 0) {
        ::close(pipe_fds[0]);
        return std::unexpected(SysError{error});
    }
    return ChildProcess(child, pipe_fds[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(other.id_), output_fd_(other.output_fd_), output_(std::move(other.output_)) {
    other.id_ = -1;
    other.output_fd_ = -1;
}

ChildProcess::~ChildProcess() {
    if (output_fd_ >= 0) {
        ::close(output_fd_);
    }
    if (id_ > 0) {
        ::kill(static_cast<pid_t>(id_), SIGTERM);
        int status = 0;
        while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0 && errno == EINTR) {
        }
    }
}

SysResult<void> ChildProcess::wait_until_ended() {
    char buffer[4096];
    // The output is drained before the wait: a child that fills the pipe blocks until someone
    // reads, so waiting first could hang both sides.
    while (output_fd_ >= 0) {
        const ssize_t count = ::read(output_fd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ::close(output_fd_);
            output_fd_ = -1;
            break;
        }
        output_.append(buffer, static_cast<std::size_t>(count));
    }
    siginfo_t info{};
    // WNOWAIT leaves the exit status in place for reap.
    while (::waitid(P_PID, static_cast<id_t>(id_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
    return {};
}

SysResult<ProcessOutcome> ChildProcess::reap() {
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
    // The id may be reused from here on, so the destructor must no longer signal it.
    id_ = -1;
    ProcessOutcome outcome;
    // A child ended by a signal has no exit status, so the field keeps its initial value.
    if (WIFEXITED(status)) {
        outcome.exit_status = WEXITSTATUS(status);
    }
    outcome.output = std::move(output_);
    return outcome;
}

void end_process(long id) {
    // For kill, zero and negative ids mean process groups, not a single process.
    if (id > 0) {
        ::kill(static_cast<pid_t>(id), SIGTERM);
    }
}

}  // namespace kestrane::platform
