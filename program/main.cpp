// Entry point of kestrane: reads the command line and the saved window placement, opens the
// window and runs the application in it on the main thread until the window closes.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.hpp"
#include "program/app_icon.hpp"
#include "ui/app.hpp"
#include "ui/launch.hpp"
#include "ui/main_window.hpp"

namespace {

int run(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto options = kestrane::ui::parse_command_line(arguments);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 1;
    }
    if (auto source = kestrane::ui::saved_window_source(*options)) {
        options->window = kestrane::load_settings(*source).window;
    }
    auto icon = kestrane::ui::decode_window_icon({APP_ICON_PNG, APP_ICON_PNG_SIZE});
    if (!icon) {
        std::fprintf(stderr, "%s\n", icon.error().c_str());
        return 1;
    }
    kestrane::ui::WindowOptions window_options;
    window_options.vertical_sync = !options->benchmark;
    window_options.icon = std::move(*icon);
    auto window = kestrane::ui::MainWindow::open(window_options);
    if (!window) {
        std::fprintf(stderr, "Error: %s\n", window.error().c_str());
        return 1;
    }
    {
        auto app = kestrane::ui::create_app(**window, std::move(*options));
        (*window)->run(*app);
    }
    window->reset();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // Worker threads may still run (detached, never joined): the process ends here without
    // the destructors of static objects that they might still use.
    std::fflush(nullptr);
    std::_Exit(status);
}
