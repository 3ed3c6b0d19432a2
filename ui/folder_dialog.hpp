// The folder dialog: the system's folder picker (zenity, else kdialog) run on a thread of its
// own, so the UI thread never waits; its one answer comes back over a channel.
//
// `FolderDialog` belongs to the UI thread. The dialog thread owns the child process and the
// sending end; the id of a child still open is shared behind a mutex so that the UI thread
// can end it when the program closes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "platform/process.hpp"

namespace kestrane::ui {

// The dialog's answer.
struct FolderChoice {
    enum class Kind { Folder, Cancelled, Error };
    Kind kind = Kind::Cancelled;
    std::filesystem::path folder;  // for Folder: absolute, a directory when it was chosen
    std::string error;             // for Error

    bool operator==(const FolderChoice&) const = default;
};

inline constexpr const char* no_folder_dialog_text =
    "No folder dialog found: install zenity, or drop a folder on the window.";

// A dialog program and the arguments that make it ask for one folder.
struct DialogCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// zenity when PATH has it, else kdialog, else none.
[[nodiscard]] std::optional<DialogCommand> find_folder_dialog();

// What a finished dialog answered: a zero exit status with the path of an existing directory
// on its one output line is that folder; a zero status with anything else is an error; any
// other status (cancel, a closed window, a signal) is cancelled.
[[nodiscard]] FolderChoice folder_choice_from(const platform::ProcessOutcome& outcome);

// The body of the dialog thread: runs the dialog (none found: the translated notice), sends
// its answer and asks for a repaint. The child's id is kept in `open_child` while it runs.
struct OpenChild {
    std::mutex mutex;  // guards both fields
    std::optional<long> id;
    bool closing = false;  // the program is closing: a child started now is ended at once
};
void pick_folder_dialog(Sender<FolderChoice> sender, std::shared_ptr<OpenChild> open_child,
                        std::function<void()> repaint);

class FolderDialog {
  public:
    FolderDialog() = default;
    FolderDialog(const FolderDialog&) = delete;
    FolderDialog& operator=(const FolderDialog&) = delete;
    // Ends a dialog that is still open: nobody will take its answer.
    ~FolderDialog();

    // Starts a dialog unless one is pending. `repaint` is called (on the dialog thread) once
    // the answer is sent. A thread that cannot start answers an error at once.
    void start(std::function<void()> repaint);

    [[nodiscard]] bool pending() const { return receiver_.has_value(); }

    // The answer, once it has come; a new dialog may start from then on.
    [[nodiscard]] std::optional<FolderChoice> take_answer();

  private:
    std::optional<Receiver<FolderChoice>> receiver_;
    std::shared_ptr<OpenChild> open_child_;
};

}  // namespace kestrane::ui
