// Opening a folder in the desktop's file manager: the program is started with the folder as
// its one argument (never through a shell) and a small waiter thread reaps it. UI thread for
// the launcher itself; the waiter threads only send a failure text back.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/channel.hpp"

namespace kestrane::ui {

class FileManagerLauncher {
  public:
    // `program` is looked up in PATH at each start.
    explicit FileManagerLauncher(std::string program = "xdg-open");

    // Starts the file manager on `folder`. A program that cannot be started gives the notice
    // text at once; a non-zero exit arrives later through `take_failure`, after `repaint`.
    [[nodiscard]] std::optional<std::string> open(const std::filesystem::path& folder,
                                                  std::function<void()> repaint);

    // The notice text of a file manager that ended with a failure, when one has.
    [[nodiscard]] std::optional<std::string> take_failure();

  private:
    std::string program_;
    Sender<std::string> failure_sender_;
    Receiver<std::string> failure_receiver_;
};

}  // namespace kestrane::ui
