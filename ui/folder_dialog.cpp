/*
 * Runs an external folder picker on a detached thread and brings its single answer back to the
 * owner. `start` creates a fresh channel and a shared `OpenChild`, the thread runs the dialog,
 * checks its output and sends a `FolderChoice`, and `take_answer` collects it. `OpenChild` is the
 * only state both threads touch, and it outlives whichever of them ends first. Through it the
 * destructor can end a running dialog.
 */
#include "ui/folder_dialog.hpp"

#include <system_error>

#include "app/translation.hpp"
#include "platform/error.hpp"
#include "platform/thread.hpp"

namespace kestrane::ui {
namespace {

FolderChoice error_choice(std::string text) {
    return FolderChoice{FolderChoice::Kind::Error, {}, std::move(text)};
}

FolderChoice run_dialog(const DialogCommand& command, OpenChild& open_child) {
    auto child = platform::ChildProcess::start(command.program, command.arguments);
    if (!child) {
        return error_choice(child.error().text());
    }
    {
        // The id is stored and `closing` is read under one lock. The destructor therefore either
        // finds the id and ends the child itself, or has already set `closing` and the child is
        // ended here.
        std::lock_guard lock(open_child.mutex);
        open_child.id = child->id();
        if (open_child.closing) {
            platform::end_process(child->id());
        }
    }
    auto ended = child->wait_until_ended();
    {
        // Forgotten before the id is released, so it is never ended by mistake later.
        std::lock_guard lock(open_child.mutex);
        open_child.id.reset();
    }
    if (!ended) {
        return error_choice(ended.error().text());
    }
    auto outcome = child->reap();
    if (!outcome) {
        return error_choice(outcome.error().text());
    }
    return folder_choice_from(*outcome);
}

}  // namespace

std::optional<DialogCommand> find_folder_dialog() {
    if (auto zenity = platform::find_program("zenity")) {
        return DialogCommand{*zenity, {"--file-selection", "--directory"}};
    }
    if (auto kdialog = platform::find_program("kdialog")) {
        return DialogCommand{*kdialog, {"--getexistingdirectory"}};
    }
    return std::nullopt;
}

FolderChoice folder_choice_from(const platform::ProcessOutcome& outcome) {
    // An absent status also differs from 0, so a dialog ended by a signal counts as cancelled.
    if (outcome.exit_status != 0) {
        return {};
    }
    std::string text = outcome.output;
    // Only one line end is removed: "/a/b\n" becomes "/a/b", while "/a\n/b\n" keeps its inner line
    // end and is refused below.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // The bytes as the dialog wrote them: a folder name need not be valid UTF-8.
    std::filesystem::path folder(text);
    if (text.empty() || text.find('\n') != std::string::npos ||
        text.find('\0') != std::string::npos || !folder.is_absolute()) {
        return error_choice(platform::SysError{EINVAL}.text());
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // For an existing path that is no directory `error` stays clear, so ENOTDIR stands in as
        // the reason.
        return error_choice(platform::SysError{error ? error.value() : ENOTDIR}.text());
    }
    return FolderChoice{FolderChoice::Kind::Folder, std::move(folder), {}};
}

void pick_folder_dialog(Sender<FolderChoice> sender, std::shared_ptr<OpenChild> open_child,
                        std::function<void()> repaint) {
    const auto command = find_folder_dialog();
    FolderChoice answer =
        command ? run_dialog(*command, *open_child)
                : error_choice(std::string(translate(ui_is_french(), no_folder_dialog_text)));
    (void)sender.send(std::move(answer));
    sender.close();
    // Comes after the send, so the frame it wakes can find the answer.
    if (repaint) {
        repaint();
    }
}

FolderDialog::~FolderDialog() {
    if (!open_child_) {
        return;
    }
    std::lock_guard lock(open_child_->mutex);
    // Set even when no id is known, for a thread that has yet to start its child.
    open_child_->closing = true;
    if (open_child_->id) {
        platform::end_process(*open_child_->id);
    }
}

void FolderDialog::start(std::function<void()> repaint) {
    // `receiver_` doubles as the pending mark.
    if (receiver_) {
        return;
    }
    auto [sender, receiver] = unbounded_channel<FolderChoice>();
    auto open_child = std::make_shared<OpenChild>();
    // A second sender, since the first is moved into the thread's function and is lost if the
    // thread cannot start.
    Sender<FolderChoice> fallback = sender;
    auto started = platform::start_detached_thread(
        [sender = std::move(sender), open_child, repaint]() mutable {
            pick_folder_dialog(std::move(sender), open_child, repaint);
        });
    if (!started) {
        (void)fallback.send(error_choice(started.error().text()));
    }
    // Stored after a failed start too, so that the error reaches the caller through `take_answer`
    // like any other answer.
    receiver_ = std::move(receiver);
    open_child_ = std::move(open_child);
}

std::optional<FolderChoice> FolderDialog::take_answer() {
    if (!receiver_) {
        return std::nullopt;
    }
    auto answer = receiver_->try_receive();
    if (answer) {
        receiver_.reset();
        return std::move(*answer);
    }
    if (answer.error() == ReceiveError::closed) {
        // The thread ended without an answer: nothing will come.
        receiver_.reset();
    }
    return std::nullopt;
}

}  // namespace kestrane::ui
