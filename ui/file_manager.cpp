/*
 * Starts a program on a folder and reports failure by two routes. What goes wrong before the child
 * runs is returned by `open` at once; what goes wrong afterwards is found by a waiter, sent
 * through the channel and picked up by `take_failure`. Both routes wrap the reason in the same
 * translated sentence.
 */
#include "ui/file_manager.hpp"

#include <cerrno>
#include <memory>
#include <vector>

#include "app/translation.hpp"
#include "platform/process.hpp"
#include "platform/thread.hpp"

namespace kestrane::ui {
namespace {

std::string open_failure(std::string_view error) {
    return translate_with_args("Could not open the folder: {error}", {{"error", error}});
}

// How an ended file manager failed, or none when it succeeded.
std::optional<std::string> exit_failure(platform::ChildProcess& child, const std::string& program) {
    // Waiting and reaping can fail separately, each with its own system error. An absent exit
    // status is tested before the status is read, since it means a signal ended the program.
    if (auto waited = child.wait_until_ended(); !waited) {
        return waited.error().text();
    }
    auto outcome = child.reap();
    if (!outcome) {
        return outcome.error().text();
    }
    if (!outcome->exit_status) {
        return program + " was stopped by a signal";
    }
    if (*outcome->exit_status != 0) {
        return program + " ended with status " + std::to_string(*outcome->exit_status);
    }
    return std::nullopt;
}

}  // namespace

FileManagerLauncher::FileManagerLauncher(std::string program) : program_(std::move(program)) {
    auto [sender, receiver] = unbounded_channel<std::string>();
    failure_sender_ = std::move(sender);
    failure_receiver_ = std::move(receiver);
}

std::optional<std::string> FileManagerLauncher::open(const std::filesystem::path& folder,
                                                     std::function<void()> repaint) {
    const auto program = platform::find_program(program_);
    if (!program) {
        return open_failure(platform::SysError{ENOENT}.text());
    }
    const std::vector<std::string> arguments{folder.native()};
    auto started = platform::ChildProcess::start(*program, arguments);
    if (!started) {
        return open_failure(started.error().text());
    }
    // Shared, because `waiter` goes to the thread but must still be able to reach the child if it
    // is called here instead.
    auto child = std::make_shared<platform::ChildProcess>(std::move(*started));
    auto waiter = [child, sender = failure_sender_, repaint = std::move(repaint),
                   name = program_]() mutable {
        // The text is sent before the repaint is asked for, so the frame that follows can find it.
        // A zero exit does neither.
        if (auto failure = exit_failure(*child, name)) {
            (void)sender.try_send(open_failure(*failure));
            repaint();
        }
    };
    if (auto thread = platform::start_detached_thread(waiter); !thread) {
        // Without a waiter the child is reaped here; the UI waits for it this once.
        waiter();
    }
    return std::nullopt;
}

std::optional<std::string> FileManagerLauncher::take_failure() {
    auto failure = failure_receiver_.try_receive();
    if (!failure) {
        return std::nullopt;
    }
    // Takes one text per call; further failures stay queued for later calls.
    return std::move(*failure);
}

}  // namespace kestrane::ui
