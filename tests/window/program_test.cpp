// The program itself under Xvfb: `kestrane FOLDER` opens its window at the saved placement,
// and closing the window saves settings.json and ends the process cleanly.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

#include "app/settings.hpp"
#include "platform/process.hpp"
#include "tests/support/environment.hpp"
#include "tests/support/photo_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace kestrane {
namespace {

using DisplayHandle = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// Gives the process id that a window's client published on it, or nothing when the property is
// absent or has another shape. Callers can therefore ask about any window on the display.
std::optional<long> window_process(Display* display, ::Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit unit from offset 0. An absent property still counts as Success, which is
    // why the data pointer is tested too.
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<long> pid;
    if (count == 1 && format == 32) {
        // Xlib hands back format 32 items as C longs, eight bytes each on 64-bit Linux, so reading
        // through a 32-bit type would not match the array's layout.
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    XFree(data);
    return pid;
}

// Waits, on the display's own events, until the process maps its window.
::Window wait_for_window_of(Display* display, long pid) {
    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        // An empty optional never equals a number, so windows without a process id are passed
        // over.
        if (event.type == MapNotify && window_process(display, event.xmap.window) == pid) {
            return event.xmap.window;
        }
    }
}

// What the window manager sends when the user closes a window.
void ask_to_close(Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, whatever that client selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only fills the output buffer. The test next waits for the child without touching
    // the display, so without this flush the request could stay unsent.
    XFlush(display);
}

TEST(Program, OpensAtTheSavedPlacementAndSavesOnClose) {
    DisplayHandle display(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_NE(display, nullptr) << "the window suites run under Xvfb (scripts/test.sh)";
    // Selected before the child starts; a window mapped earlier than this would produce no event,
    // and the wait below would miss it.
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    // The round trip makes sure the server has handled the selection; False keeps queued events.
    XSync(display.get(), False);

    testing::TempFolder photos;
    photos.write("a.jpg", testing::encode_jpeg(64, 48));
    testing::TempFolder data;
    const auto settings_path =
        data.write("Kestrane/settings.json", R"({"window": {"position_pixels": [300.0, 200.0],
        "size": [1000.0, 700.0], "maximized": false}, "thumbnail_size": 320.0})");
    // Set before the child is started, so that the child inherits it and looks for its data below
    // the temporary folder.
    testing::ScopedEnvironment environment({{"LOCALAPPDATA", data.path().c_str()}});

    const std::vector<std::string> arguments{photos.path().native()};
    auto child = platform::ChildProcess::start(KESTRANE_PROGRAM_PATH, arguments);
    ASSERT_TRUE(child.has_value());
    const ::Window window = wait_for_window_of(display.get(), child->id());
    ask_to_close(display.get(), window);
    ASSERT_TRUE(child->wait_until_ended().has_value());
    auto outcome = child->reap();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->exit_status, 0);

    // Read only after the process has ended, so the file is no longer being written.
    const Settings saved = load_settings(settings_path);
    ASSERT_TRUE(saved.window.has_value());
    // The placement read back from the window in its last frame is the one it was given.
    EXPECT_EQ(saved.window->position_pixels, (std::array<float, 2>{300, 200}));
    EXPECT_EQ(saved.window->size, (std::array<float, 2>{1000, 700}));
    EXPECT_EQ(saved.thumbnail_size, 320);
    // The settings written above name no last folder, so finding one here shows that the program
    // saved the file itself.
    ASSERT_TRUE(saved.last_folder.has_value());
    // Both sides are made canonical because the temporary path may lead through a symbolic link.
    EXPECT_EQ(std::filesystem::canonical(*saved.last_folder),
              std::filesystem::canonical(photos.path()));
}

}  // namespace
}  // namespace kestrane
